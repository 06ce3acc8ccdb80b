#pragma once
// The installer's real workers: the Downloader and the Updater behind the steps'
// interfaces.  GUI thread only, as the steps.  The applier's clean-up of old
// installations runs on a thread, before the apply and with it: its failure is the
// apply's, raised by wait().

#include "installer/InstallerSteps.h"

namespace hm {

class InstallerWorkers : public InstallerSteps::Workers {
public:
    std::unique_ptr<InstallerSteps::DownloadWorker> makeDownloader(const InstallerSteps::Server& server,
                                                                   int verbosity) override;
    std::unique_ptr<InstallerSteps::ApplyWorker> makeUpdater(int verbosity) override;
};

} // namespace hm
