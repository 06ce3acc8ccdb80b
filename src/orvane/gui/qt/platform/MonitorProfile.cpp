#include "orvane/gui/qt/platform/MonitorProfile.h"

#include "util/log/Severities.h"
#include "util/readWholeFile.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#ifdef HM_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace hm {

using logging::formatPointer;

namespace {

// Display profiles are kilobytes; the largest tables keep well under this.
constexpr std::size_t kMaxMonitorProfileBytes = std::size_t(16) << 20;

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

// Why the preview cannot be shown through profile, empty when it can: a grey or Lab
// profile, or one the colour library cannot link, would leave the preview untransformed
// with no word but the library's.
std::string unusableForMonitor(cmsHPROFILE profile, const std::string& path)
{
    if (cmsGetColorSpace(profile) != cmsSigRgbData)
        return "\"" + path + "\" is a profile for " + (cmsGetColorSpace(profile) == cmsSigGrayData ? "grey" : "non-RGB") +
               " colours, not for a monitor";
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM trial = cmsCreateTransform(srgb, TYPE_RGB_8, profile, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(srgb);
    if (!trial)
        return "\"" + path + "\" is a damaged profile: colours cannot be turned into it";
    cmsDeleteTransform(trial);
    return {};
}

// The profile of the file named by HM_MONITOR_ICC, read through the checked open (a
// FIFO or device is refused, not waited on); null, said once a path, when it is not used.
cmsHPROFILE namedProfile(const std::string& path)
{
    std::string reason;
    cmsHPROFILE profile = nullptr;
    try {
        const std::string bytes = util::readWholeFile(path, kMaxMonitorProfileBytes);
        profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        if (!profile)
            reason = "\"" + path + "\" is not an ICC profile";
        else if (!(reason = unusableForMonitor(profile, path)).empty()) {
            cmsCloseProfile(profile);
            profile = nullptr;
        }
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (profile)
        return profile;
    static std::string told;
    const std::string sentence = "The monitor profile named by HM_MONITOR_ICC is not used (" + reason +
                                 "); the preview shows sRGB colours. Name an ICC profile file, or unset it.";
    HM_LOG(GUI_WARNING, sentence);
    if (told != path) {
        told = path;
        std::fprintf(stderr, "%s\n", sentence.c_str());
    }
    return nullptr;
}

} // namespace

cmsHPROFILE getMonitorICCProfile()
{
    HM_LOG(GUI_NOTICE, "getMonitorICCProfile");
    cmsHPROFILE profile = nullptr;
    const char* path = std::getenv("HM_MONITOR_ICC");
    if (path && *path) {
        HM_LOG(GUI_NOTICE, "getMonitorICCProfile path ", path);
        profile = namedProfile(path);
    }
#ifdef HM_HAVE_XCB
    else if (const std::vector<std::uint8_t> bytes = x11RootProfile(); !bytes.empty()) {
        HM_LOG(GUI_NOTICE, "getMonitorICCProfile _ICC_PROFILE ", bytes.size(), " bytes");
        profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        if (!profile) {
            HM_LOG(GUI_WARNING, "Couldn't open ICC profile _ICC_PROFILE, using default sRGB");
        } else if (const std::string reason = unusableForMonitor(profile, "_ICC_PROFILE"); !reason.empty()) {
            HM_LOG(GUI_WARNING, reason, ", using default sRGB");
            cmsCloseProfile(profile);
            profile = nullptr;
        }
    }
#endif
    if (!profile)
        profile = cmsCreate_sRGBProfile();
    HM_LOG(GUI_NOTICE, "getMonitorICCProfile returning ", formatPointer(profile));
    return profile;
}

} // namespace hm
