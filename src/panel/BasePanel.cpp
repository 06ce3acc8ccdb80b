#include "panel/BasePanel.h"

#include "util/prefs/PrefsFile.h"
#include "plugin/host/ActionList.h"
#include "plugin/host/ActionReference.h"
#include "plugin/host/FilterToldMark.h"
#include "plugin/hostapi/HostCodes.h"
#include "util/Assert.h"
#include "util/log/Severities.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <string_view>
#include <system_error>

using namespace hm;

namespace {

namespace fs = std::filesystem;

// One settings row: its key, its member and the default a missing or non-integer value
// gets; the old INI key it was converted from.
struct SettingRow {
    const char* key;
    const char* oldKey;
    int32_t fallback;
};

// The table's order is the conversion's order; the layer option comes first.
constexpr SettingRow kLayerOptionRow{"panel.layeroption", "PanelLayerSetting", 0};
constexpr SettingRow kStartRow{"panel.startonstartup", "PanelStartup", 1};
constexpr SettingRow kConfigRow{"panel.configstate", "PanelConfig", 1};
constexpr SettingRow kXRow{"panel.xpos", "PanelXPos", 100};
constexpr SettingRow kYRow{"panel.ypos", "PanelYPos", 100};
constexpr SettingRow kFirstCloseRow{"panel.firstclose", "PanelFirstClose", 1};
constexpr SettingRow kFirstOpenRow{"panel.firstopen", "PanelFirstOpen", 1};
constexpr SettingRow kRows[] = {kLayerOptionRow, kStartRow, kConfigRow, kXRow, kYRow, kFirstCloseRow, kFirstOpenRow};

constexpr const char* kElementsLayerOptionKey = "panel.elements.layeroption";

int32_t read(const boost::property_tree::ptree& tree, const char* key, int32_t fallback)
{
    const auto text = tree.get_optional<std::string>(boost::property_tree::ptree::path_type(key, '.'));
    return text ? prefs::parseInt(*text, fallback) : fallback;
}

bool isObject(const boost::property_tree::ptree& node)
{
    return node.data().empty() && (node.empty() || !node.front().first.empty());
}

// Puts the value at the dotted key.  The file is outside input: where a value, a null or
// a list stands in the key's way, or an object where the value goes, the key's own shape
// replaces it, so that the tree can be written as JSON again.  Other members stay.
void put(boost::property_tree::ptree& tree, const char* key, int32_t value)
{
    boost::property_tree::ptree* node = &tree;
    std::string_view rest = key;
    while (true) {
        const auto dot = rest.find('.');
        const std::string name(rest.substr(0, dot));
        const auto found = node->find(name);
        node = found == node->not_found() ? &node->push_back({name, {}})->second : &found->second;
        if (dot == std::string_view::npos)
            break;
        if (!isObject(*node))
            *node = {};
        rest.remove_prefix(dot + 1);
    }
    *node = boost::property_tree::ptree(prefs::formatInt(value));
}

// Why the panel's settings could not be saved at the unload, told when the panel opens
// ("" when nothing stands in the way): a file this user may not read, something that is
// no file under its name, a file or folder that takes no write (read-only, immutable).
std::string settingsProblem(const fs::path& path)
{
    if (std::string unreadable = prefs::unreadableFileSentence(path); !unreadable.empty())
        return unreadable;
    const auto cannotKeep = [&](const std::string& why) {
        return "The settings file \"" + path.string() + "\" " + why +
               ", so the panel's settings (the layer choice, its place and size) cannot be kept. " +
               "Remove what stands under that name, or give your user the right to write it.";
    };
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(path, ec);
    if (fs::exists(link)) {
        const fs::file_status target = fs::status(path, ec);
        if (!fs::exists(target))
            return cannotKeep("is a link that leads nowhere");
        if (fs::is_directory(target))
            return cannotKeep("is a folder");
        if (!fs::is_regular_file(target))
            return cannotKeep("is no regular file");
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return cannotKeep(std::string("cannot be written (") + std::strerror(errno) + ")");
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (fs::is_directory(folder, ec) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0)
        return cannotKeep("is in a folder that takes no new file (" + std::string(std::strerror(errno)) + ")");
    return {};
}

} // namespace

BasePanel::BasePanel(SPBasicSuite* basic_)
    : basic(basic_),
      descriptorSuite(basic_),
      listSuite(basic_),
      controlSuite(basic_),
      referenceSuite(basic_)
{
    HM_LOG(PLUGIN_INFO, "BasePanel::ctor (basics:", logging::formatPointer(basic), ")");
    const fs::path userDir = PathHelper::toPath(paths.hmUserDir);
    std::error_code ec;
    const auto status = fs::status(userDir, ec);
    if (ec || !fs::exists(status)) {
        // Without the folder the panel still works; only its settings cannot be kept.
        fs::create_directories(userDir, ec);
        if (ec)
            HM_LOG(PLUGIN_WARNING, "BasePanel::ctor cannot create \"", userDir.string(), "\": ", ec.message());
    }
}

BasePanel::~BasePanel()
{
    HM_LOG(PLUGIN_INFO, "BasePanel::dtor");
}

void BasePanel::finishConstruction()
{
    HM_LOG(PLUGIN_INFO, "BasePanel::finishConstruction", logging::formatPointer(this));
    HM_ASSERT(constructed_);
    doFinishConstruction();
    if (basic) {
        HM_LOG(PLUGIN_INFO, "BasePanel::finishConstruction with basics ", logging::formatPointer(basic),
               " show=", startOnStartup);
        if (startOnStartup)
            showPanel();
        else
            hidePanel();
        // Once per panel: every save of this session would fail the same way.
        if (!settingsProblem_.empty())
            tellUser(settingsProblem_);
        if (!damagedPrefs_.empty())
            tellUser(damagedPrefs_);
        finished = true;
        HM_LOG(PLUGIN_INFO, "BasePanel::finishConstruction finished ", logging::formatPointer(this));
    } else {
        HM_LOG(PLUGIN_INFO, "BasePanel::finishConstruction without basics");
        finished = true;
    }
}

// --- settings -------------------------------------------------------------------------

std::string BasePanel::layerOptionKey() const
{
    return isElements ? kElementsLayerOptionKey : kLayerOptionRow.key;
}

void BasePanel::readJsonFromPrefs()
{
    HM_LOG(PLUGIN_INFO, "BasePanel::readJsonFromPrefs");
    const fs::path prefsPath = PathHelper::toPath(paths.prefsFile);
    std::error_code ec;
    settingsProblem_ = settingsProblem(prefsPath);
    if (fs::exists(fs::status(prefsPath, ec))) {
        boost::property_tree::ptree file;
        if (!prefs::readTree(prefsPath, file) && settingsProblem_.empty())
            keepDamagedPrefs(prefsPath);
        keepOwnMember(file);
    } else if (fs::is_regular_file(fs::status(PathHelper::toPath(paths.settingsFile), ec))) {
        // An old settings file that is not a regular file is passed over as a missing one.
        convertOldSettings();
    } else {
        settings.clear();
    }
}

void BasePanel::keepDamagedPrefs(const fs::path& prefsPath)
{
    // Kept aside now, so the user hears of it once, as the panel opens, not after the
    // first save has silently put the defaults in its place.
    try {
        if (prefs::updateTree(prefsPath, [](boost::property_tree::ptree&) {}))
            damagedPrefs_ = "The settings file \"" + prefsPath.string() + "\" could not be read. It was kept as \"" +
                            prefsPath.string() + ".bak\", and the panel starts with its default settings.";
    } catch (const std::exception& e) {
        // Told now, as a kept file would be; the unload's save then fails without a second box.
        HM_LOG(PLUGIN_WARNING, "BasePanel::keepDamagedPrefs: ", e.what());
        settingsProblem_ = "The settings file \"" + prefsPath.string() + "\" could not be read, and it could not be " +
                           "kept as \"" + prefsPath.string() + ".bak\" (" + e.what() +
                           "). The panel starts with its default settings and leaves the file as it is; move the " +
                           "file away to have the panel keep its settings again.";
    }
}

void BasePanel::keepOwnMember(const boost::property_tree::ptree& file)
{
    // The other programs' members are written back from the file under its lock, never
    // from here: only the panel's own member is kept.
    settings.clear();
    if (const auto own = file.get_child_optional("panel"))
        settings.put_child("panel", *own);
}

void BasePanel::convertOldSettings()
{
    HM_LOG(PLUGIN_INFO, "BasePanel::convertOldSettings");
    const boost::property_tree::ptree old = prefs::readIni(PathHelper::toPath(paths.settingsFile));
    settings.clear();
    for (const SettingRow& row : kRows) {
        const auto text = old.get_optional<std::string>(boost::property_tree::ptree::path_type(row.oldKey, '.'));
        put(settings, row.key, text ? prefs::parseInt(*text, row.fallback) : row.fallback);
    }
    // The converted settings serve this session whether or not they can be kept: a file
    // that takes no write now fails the save at the unload, not the panel's opening.
    try {
        writeJsonToPrefs();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        HM_LOG(PLUGIN_WARNING, "BasePanel::convertOldSettings: ", e.what());
        std::cerr << "BasePanel: could not keep the converted settings: " << e.what() << std::endl;
        if (settingsProblem_.empty())
            settingsProblem_ = "Orvane Panel could not save the settings it took over from \"" +
                               PathHelper::narrow(paths.settingsFile) + "\" (the layer choice, its place and size): " +
                               endSentence(e.what()) +
                               "\n\nThe panel uses them until the host closes, and then tries again.";
    }
}

void BasePanel::loadSavedSettings()
{
    HM_LOG(PLUGIN_INFO, "BasePanel::loadSavedSettings (start)");
    readJsonFromPrefs();
    // The option indexes the combo box and picks the preparation: keep it an entry.
    layerOption = std::clamp(read(settings, layerOptionKey().c_str(), kLayerOptionRow.fallback), 0,
                             layerOptionCount() - 1);
    startOnStartup = read(settings, kStartRow.key, kStartRow.fallback) != 0;
    configState = read(settings, kConfigRow.key, kConfigRow.fallback) != 0;
    ypos = read(settings, kYRow.key, kYRow.fallback);
    xpos = read(settings, kXRow.key, kXRow.fallback);
    firstClose = read(settings, kFirstCloseRow.key, kFirstCloseRow.fallback) != 0;
    firstOpen = read(settings, kFirstOpenRow.key, kFirstOpenRow.fallback) != 0;
    HM_LOG(PLUGIN_INFO, "BasePanel::loadSavedSettings (done)");
}

void BasePanel::keepPositionOnHost(int32_t hostWidth, int32_t hostHeight, int32_t width, int32_t height)
{
    if (hostWidth <= 0 || hostHeight <= 0)
        return;
    // Enough of the panel to grab it: its whole top bar's height, a button's width.
    constexpr int32_t kReach = 40;
    const auto keep = [&](int32_t pos, int32_t size, int32_t host) {
        const int32_t reach = std::min(kReach, std::min(size, host));
        return std::clamp(pos, reach - size, host - reach);
    };
    xpos = keep(xpos, width, hostWidth);
    ypos = keep(ypos, height, hostHeight);
}

void BasePanel::saveSettings()
{
    HM_LOG(PLUGIN_INFO, "BasePanel::saveSettings (start)");
    // The keys go into the file as it is under the lock, read once for the save, so
    // entries written by others since the load survive.
    try {
        prefs::updateTree(PathHelper::toPath(paths.prefsFile), [&](boost::property_tree::ptree& current) {
            put(current, layerOptionKey().c_str(), layerOption);
            put(current, kStartRow.key, startOnStartup);
            put(current, kConfigRow.key, configState);
            put(current, kXRow.key, xpos);
            put(current, kYRow.key, ypos);
            put(current, kFirstCloseRow.key, firstClose);
            put(current, kFirstOpenRow.key, firstOpen);
            keepOwnMember(current);
        });
    } catch (const std::exception& e) {
        // Told once: a problem the opening panel found and told needs no second box.
        if (settingsProblem_.empty())
            tellUser("Orvane Panel could not save its settings (the layer choice, its place and size): " +
                     endSentence(e.what()) + "\n\nThe panel opens with the settings it had before.");
        throw;
    }
    HM_LOG(PLUGIN_INFO, "BasePanel::saveSettings (done)");
}

void BasePanel::writeJsonToPrefs()
{
    // Only the "panel" member is the panel's: every other one is taken from the file as
    // it is now, so what the editor or the installer wrote since the read survives.
    prefs::updateTree(PathHelper::toPath(paths.prefsFile), [&](boost::property_tree::ptree& current) {
        const auto own = settings.get_child_optional("panel");
        current.put_child("panel", own ? *own : boost::property_tree::ptree());
        keepOwnMember(current);
    });
}

std::string BasePanel::endSentence(const std::string& reason)
{
    return !reason.empty() && reason.back() == '.' ? reason : reason + ".";
}

bool BasePanel::isPhotoshopElements(const std::string& title)
{
    const auto cut = title.find_last_of("/\\");
    const std::string last = cut == std::string::npos ? title : title.substr(cut + 1);
    std::string lower = last;
    // ASCII only, whatever the host's locale.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower.find("elements") != std::string::npos) {
        HM_LOG(PLUGIN_INFO, "final element of path \"", title, "\" is \"", last, "\" which matches the search expression");
        return true;
    }
    HM_LOG(PLUGIN_INFO, "path \"", title, "\" does not match the search expression");
    return false;
}

// --- launch -----------------------------------------------------------------------------

namespace {

int32_t goInHistoryState(void* panel)
{
    return static_cast<BasePanel*>(panel)->go();
}

// 'Ntfy' and the like, for the log.
std::string fourCCText(uint32_t code)
{
    std::string text = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return text + "'";
}

constexpr const char* kReadModeStep = "read the document's mode";

// What a user reads after a launch the host refused before it began.
constexpr const char* kNotStarted =
    "\n\nThe document was not changed. Click the button again; if the host keeps refusing, restart it.";

// The knobs as the basics stylet names them, so that the filter finds them.
constexpr const char* kBasicsKnobs[] = {"brightnessamount", "constrastamount", "warmamount"};

} // namespace

HostWindow BasePanel::hostMainWindow() const
{
    UIHooksSuite hooks(basic);
    HostWindow window = nullptr;
    // A refused call leaves no window to measure or own the panel: it stands on its own.
    if (const HostSPErr refused = hooks->MainWindow(&window); refused != 0) {
        HM_LOG(PLUGIN_WARNING, "BasePanel::hostMainWindow refused: ", refused);
        return nullptr;
    }
    return window;
}

int16_t BasePanel::play(DescriptorEventID event, const ActionDescriptor& descriptor, int32_t options)
{
    PIActionDescriptor result = nullptr;
    const int16_t r = controlSuite->Play(&result, event, descriptor.handle(), options);
    ActionDescriptor adopted(descriptorSuite.procs, result);
    return r;
}

void BasePanel::playChecked(DescriptorEventID event, const ActionDescriptor& descriptor, int32_t options,
                            const char* what)
{
    checkHostResult(play(event, descriptor, options), what);
}

void BasePanel::suspendHistoryAndGo()
{
    HM_LOG(PLUGIN_INFO, "suspendHistoryAndGo");
    launched_ = false;
    launchResult_ = 0;
    int32_t r = 0;
    try {
        ActionReference document(referenceSuite.procs);
        document.PutEnumerated(HOST_CLASS_DOCUMENT, HOST_ENUM_ORDINAL, HOST_ENUM_TARGET);
        ZStringSuite zstring(basic);
        HostZString name = nullptr;
        const HostSPErr made = zstring->MakeFromCString("Orvane", 7, &name);
        if (made == 0)
            r = controlSuite->SuspendHistory(document.handle(), &goInHistoryState, this, name);
        if (name)
            zstring->Release(name);
        if (made != 0)
            throw PSWrapperError("ZString::MakeFromCString", made);
    } catch (const PSWrapperError& e) {
        std::cerr << "BasePanel: caught PSWrapperError " << e.what() << std::endl;
        tellUser("Orvane could not start: " + hostRefusedText(e) + "." + kNotStarted);
        return;
    }
    // A launch that ran has told the user itself; its result comes back through here.
    if (r == 0 || (launched_ && r == launchResult_))
        return;
    std::cerr << "BasePanel: SuspendHistory answered " << r << std::endl;
    tellUser(launched_ ? "The host could not keep what Orvane did as one history state (" + hostResultText(r) + ")."
                       : "Orvane could not start: the host refused to open a history state for it (" +
                             hostResultText(r) + ")." + kNotStarted);
}

int32_t BasePanel::go()
{
    launched_ = true;
    launchResult_ = launch();
    return launchResult_;
}

int32_t BasePanel::launch()
{
    newLayerMade_ = false;
    // What the launch is doing, for the user when a step fails, and what then becomes of
    // a layer it made: removed again, except the filtered one (the user accepted it) and
    // one whose removal is what failed.
    std::string step = kReadModeStep;
    LayerFate fate = LayerFate::Remove;
    try {
        const int32_t option = layerOption;
        bool smart = false;
        bool newLayer = false;
        if (canUseDocument()) {
            if (isElements) {
                newLayer = option == 0;
            } else {
                smart = option == 0;
                newLayer = option == 1;
            }
        }
        const bool prepared = smart || newLayer;
        if (prepared) {
            step = "make the layer \"Orvane\" from the visible layers";
            mergeVisible(true);
            if (smart) {
                step = "turn the layer \"Orvane\" into a smart object";
                convertToSmartObject();
            }
        }
        step = "start the filter";
        ps::FilterToldMark::clear();
        const int32_t r = runFilter();
        // The host answers alike when it would not run the filter and when the filter
        // failed: unless the filter told the user (or the user cancelled), the panel does.
        if (r != 0 && r != HOST_USER_CANCELED && !ps::FilterToldMark::isSet()) {
            step = "run the filter";
            // The filter answers so for a picture it does not take.
            failLaunch(step,
                       r == HOST_BAD_MODE ? "the host answered error " + std::to_string(r) +
                                                ": Orvane works on RGB pictures of 8 or 16 bits per channel only. "
                                                "Change the picture's mode and click again"
                                          : "the host answered " + hostResultText(r),
                       fate);
            return r;
        }
        if (r != 0 && prepared) {
            step = "remove the layer \"Orvane\" after the filter ended";
            fate = LayerFate::LeftAsIs;
            removeNewLayer();
            newLayerMade_ = false;
        }
        if (r == 0 && prepared) {
            step = "add the mask to the filtered layer \"Orvane\"";
            fate = LayerFate::Kept;
            makeLayerMask(false);
        }
        return r;
    } catch (const PSWrapperError& e) {
        std::cerr << "BasePanel: caught PSWrapperError " << e.what() << std::endl;
        std::string reason = hostRefusedText(e);
        // The host refuses to describe the document when there is none.
        if (step == kReadModeStep)
            reason += ": no picture is open, or the host would not describe it. Open a picture and click again";
        failLaunch(step, reason, fate);
        return HOST_PANEL_REFUSED;
    } catch (const std::exception& e) {
        std::cerr << "BasePanel: caught unknown exception" << std::endl;
        failLaunch(step, e.what(), fate);
        return HOST_PANEL_FAILED;
    } catch (...) {
        std::cerr << "BasePanel: caught unknown exception" << std::endl;
        failLaunch(step, "an unknown error", fate);
        return HOST_PANEL_FAILED;
    }
}

void BasePanel::failLaunch(const std::string& step, const std::string& reason, LayerFate fate)
{
    std::string text = "Orvane could not " + step + ": " + endSentence(reason);
    if (!newLayerMade_) {
        text += "\n\nThe document was not changed.";
    } else if (fate == LayerFate::Kept) {
        text += "\n\nThe filtered layer \"Orvane\" is kept without its mask.";
    } else if (fate == LayerFate::LeftAsIs) {
        text += "\n\nDelete the layer \"Orvane\" by hand.";
    } else {
        try {
            removeNewLayer();
            newLayerMade_ = false;
            text += "\n\nThe layer \"Orvane\" made for it was removed again.";
        } catch (const std::exception& e) {
            std::cerr << "BasePanel: could not remove the new layer: " << e.what() << std::endl;
            text += "\n\nThe layer \"Orvane\" made for it could not be removed (" + std::string(e.what()) +
                    "): delete it by hand.";
        }
    }
    tellUser(text);
}

void BasePanel::tellUser(const std::string& text)
{
    // The launch never throws into the host's history state: a box that cannot be shown
    // leaves the line on the error stream.
    try {
        showLaunchError(text);
    } catch (const std::exception& e) {
        std::cerr << "BasePanel: could not show the message: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "BasePanel: could not show the message" << std::endl;
    }
}

bool BasePanel::canUseDocument()
{
    HM_LOG(PLUGIN_INFO, "BasePanel::canUseDocument (start)");
    ActionReference document(referenceSuite.procs);
    document.PutEnumerated(HOST_CLASS_DOCUMENT, HOST_ENUM_ORDINAL, HOST_ENUM_TARGET);
    PIActionDescriptor got = nullptr;
    // A refused Get says nothing about the document: taking it for an unusable one would
    // run the filter over the user's own layer.
    const int16_t asked = controlSuite->Get(&got, document.handle());
    const ActionDescriptor info(descriptorSuite.procs, got);
    checkHostResult(asked, "ActionControl::Get of the document");
    if (!got || !info.HasKey(HOST_KEY_DEPTH) || !info.HasKey(HOST_KEY_MODE)) {
        HM_LOG(PLUGIN_INFO, "BasePanel::canUseDocument - no keyDepth nor keyMode");
        return false;
    }
    const int32_t depth = info.GetInteger(HOST_KEY_DEPTH);
    if (depth != 8 && depth != 16) {
        HM_LOG(PLUGIN_INFO, "BasePanel::canUseDocument - bad bit depth ", depth);
        return false;
    }
    const DescriptorEnumID mode = info.GetEnumerated(HOST_KEY_MODE).second;
    if (mode != HOST_MODE_RGB && mode != HOST_MODE_RGB_FLOAT) {
        HM_LOG(PLUGIN_INFO, "BasePanel::canUseDocument - not RGBColor ", fourCCText(mode));
        return false;
    }
    return true;
}

void BasePanel::mergeVisible(bool newLayer)
{
    ActionDescriptor descriptor(descriptorSuite.procs);
    if (newLayer) {
        makeNewLayer();
        descriptor.PutBoolean(HOST_KEY_DUPLICATE, true);
    }
    playChecked(HOST_EVENT_MERGE_VISIBLE, descriptor, HOST_PLAY_DIALOG, "mergeVisible");
}

void BasePanel::makeNewLayer()
{
    ActionReference layer(referenceSuite.procs);
    layer.PutClass(HOST_CLASS_LAYER);
    ActionDescriptor descriptor(descriptorSuite.procs);
    descriptor.PutReference(HOST_KEY_TARGET, layer);
    ActionDescriptor content(descriptorSuite.procs);
    content.PutString(HOST_KEY_NAME, "Orvane");
    descriptor.PutObject(HOST_KEY_USING, HOST_CLASS_LAYER, content);
    playChecked(HOST_EVENT_MAKE, descriptor, HOST_PLAY_NO_DIALOG, "makeNewLayer");
    newLayerMade_ = true;
}

void BasePanel::convertToSmartObject()
{
    const DescriptorTypeID event = controlSuite.stringIDToTypeID("newPlacedLayer");
    const ActionDescriptor descriptor(descriptorSuite.procs);
    playChecked(event, descriptor, HOST_PLAY_NO_DIALOG, "convertToSmartObject");
}

int16_t BasePanel::runFilter()
{
    ActionDescriptor descriptor(descriptorSuite.procs);
    resetToBasics(descriptor);
    return play(HM_EVENT_FILTER, descriptor, HOST_PLAY_DIALOG);
}

void BasePanel::makeLayerMask(bool hideAll)
{
    ActionReference mask(referenceSuite.procs);
    mask.PutEnumerated(HOST_CLASS_CHANNEL, HOST_CLASS_CHANNEL, HOST_ENUM_MASK);
    ActionDescriptor descriptor(descriptorSuite.procs);
    descriptor.PutClass(HOST_KEY_NEW, HOST_CLASS_CHANNEL);
    descriptor.PutReference(HOST_KEY_AT, mask);
    descriptor.PutEnumerated(HOST_KEY_USING, HOST_ENUM_USER_MASK, hideAll ? HOST_ENUM_HIDE_ALL : HOST_ENUM_REVEAL_ALL);
    playChecked(HOST_EVENT_MAKE, descriptor, HOST_PLAY_NO_DIALOG, "makeLayerMask");
}

void BasePanel::removeNewLayer()
{
    ActionReference layer(referenceSuite.procs);
    layer.PutEnumerated(HOST_CLASS_LAYER, HOST_ENUM_ORDINAL, HOST_ENUM_TARGET);
    ActionDescriptor descriptor(descriptorSuite.procs);
    descriptor.PutReference(HOST_KEY_TARGET, layer);
    playChecked(HOST_EVENT_DELETE, descriptor, HOST_PLAY_NO_DIALOG, "removeNewLayer");
}

void BasePanel::resetToBasics(ActionDescriptor& target)
{
    HM_LOG(PLUGIN_INFO, "BasePanel::resetToBasics");
    // A put copies its value: every owner here frees its own handle.
    ActionList knobs(listSuite.procs);
    for (const char* name : kBasicsKnobs) {
        ActionDescriptor knob(descriptorSuite.procs);
        knob.PutString(HM_KEY_KNOB_NAME, name);
        knob.PutFloat(HM_KEY_KNOB_VALUE, 0.0);
        knobs.PutObject(HM_CLASS_RECIPE, knob);
    }
    ActionDescriptor stylet(descriptorSuite.procs);
    stylet.PutString(HM_KEY_STYLET_NAME, "basics");
    stylet.PutString(HM_KEY_STYLET_EXPANDED, "\\expanded");
    stylet.PutString(HM_KEY_STYLET_SHOWN, "\\shown");
    stylet.PutList(HM_KEY_LIST, knobs);
    ActionList stylets(listSuite.procs);
    stylets.PutObject(HM_CLASS_RECIPE, stylet);
    ActionDescriptor recipe(descriptorSuite.procs);
    recipe.PutList(HM_KEY_LIST, stylets);

    checkHostResult(descriptorSuite->Clear(target.handle()), "ActionDescriptor::Clear");
    target.PutString(HM_KEY_STYLET_TEXT_FIRST, "basics");
    // Where the filter's reader looks for the recipe, so it opens with basics at zero.
    target.PutObject(HM_KEY_RECIPE, HM_CLASS_RECIPE, recipe);
}
