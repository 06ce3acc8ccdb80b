// The applier's host-integration steps; the work is in HostIntegration.
#include "updater/impl/HostIntegration.h"
#include "updater/impl/Updater.h"

namespace hm {

void Updater::installToPhotoshop(const PathHelper& paths) {
    installIntoAllPhotoshops(verbosity(), paths, photoshops());
}

void Updater::installToLightroom(const PathHelper& paths) {
    installLightroomPreset(verbosity(), paths);
}

void Updater::developerUninstall(const PathHelper& paths, bool keepAppDir) {
    hm::developerUninstall(verbosity(), paths, photoshops(), keepAppDir);
}

} // namespace hm
