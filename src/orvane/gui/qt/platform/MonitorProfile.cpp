#include "orvane/gui/qt/platform/MonitorProfile.h"

#include "util/log/Severities.h"

#include <QGuiApplication>

#include <cstdlib>
#include <string>
#include <vector>

#ifdef HM_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace hm {

using logging::formatPointer;

namespace {

#ifdef HM_HAVE_XCB
// The bytes of the root window's _ICC_PROFILE property; empty off X11 or without one.
std::vector<std::uint8_t> x11RootProfile()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return {};
    static const char kName[] = "_ICC_PROFILE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
    if (!atom)
        return {};
    std::vector<std::uint8_t> bytes;
    if (atom->atom != XCB_ATOM_NONE) {
        // The whole property, however long: its length is the profile's own.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_ANY, 0, UINT32_MAX / 4),
            nullptr);
        if (reply) {
            const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
            const int length = xcb_get_property_value_length(reply);
            if (reply->format == 8 && length > 0)
                bytes.assign(data, data + length);
            std::free(reply);
        }
    }
    std::free(atom);
    return bytes;
}
#endif

} // namespace

cmsHPROFILE getMonitorICCProfile()
{
    HM_LOG(GUI_NOTICE, "getMonitorICCProfile");
    cmsHPROFILE profile = nullptr;
    const char* path = std::getenv("HM_MONITOR_ICC");
    if (path && *path) {
        HM_LOG(GUI_NOTICE, "getMonitorICCProfile path ", path);
        profile = cmsOpenProfileFromFile(path, "r");
        if (!profile)
            HM_LOG(GUI_WARNING, "Couldn't open ICC profile ", path, ", using default sRGB");
    }
#ifdef HM_HAVE_XCB
    else if (const std::vector<std::uint8_t> bytes = x11RootProfile(); !bytes.empty()) {
        HM_LOG(GUI_NOTICE, "getMonitorICCProfile _ICC_PROFILE ", bytes.size(), " bytes");
        profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        if (!profile)
            HM_LOG(GUI_WARNING, "Couldn't open ICC profile _ICC_PROFILE, using default sRGB");
    }
#endif
    if (!profile)
        profile = cmsCreate_sRGBProfile();
    HM_LOG(GUI_NOTICE, "getMonitorICCProfile returning ", formatPointer(profile));
    return profile;
}

} // namespace hm
