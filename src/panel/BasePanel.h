#pragma once
// The launcher panel without its window: the host suites it holds, its seven settings
// (kept in hm.prefs in the user's product folder) and the launch of the filter on the
// current document.  WindowsPanel makes it concrete.
//
// Everything runs on the host's main thread (the entry, the notification callback and
// the window procedure); nothing here takes a lock.

#include "plugin/host/ActionControlSuite.h"
#include "plugin/host/ActionDescriptor.h"
#include "plugin/host/HostSuites.h"
#include "util/PathHelper.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

class BasePanel {
public:
    // Acquires the descriptor, list, control and reference suites (a missing one throws
    // hm::PSWrapperError) and creates the user's product folder when it is missing; a
    // folder that cannot be made is logged, and only the saves then fail.
    explicit BasePanel(SPBasicSuite* basic);
    virtual ~BasePanel();

    BasePanel(const BasePanel&) = delete;
    BasePanel& operator=(const BasePanel&) = delete;

    virtual void showPanel() = 0;
    virtual void hidePanel() = 0;
    virtual void resizeForConfig(bool large) = 0;
    virtual void doFinishConstruction() = 0;
    // Tells the user, in a box over the panel, why a launch failed.
    virtual void showLaunchError(const std::string& text) = 0;

    // Called once, right after the concrete constructor: throws the assertion on
    // constructed_ when the window was never made; otherwise shows or hides the window
    // as startOnStartup says.
    void finishConstruction();
    bool constructed() const { return constructed_; }

    // Settings.  readJsonFromPrefs replaces the settings tree with the "panel" member of
    // hm.prefs, the only one kept (an older settings.ini is converted once; a file that
    // does not parse, is larger than a settings file or holds more values reads as empty).  writeJsonToPrefs replaces only the "panel" member,
    // saveSettings only the seven keys, in the file as it is under the preferences lock
    // (read once per save), so entries others wrote survive; both throw when the file
    // cannot be written, leaving the old one.
    void readJsonFromPrefs();
    void loadSavedSettings();
    void saveSettings();
    void convertOldSettings();
    void writeJsonToPrefs();
    // The host is the light variant when the last element of its start-up title (split
    // at "/" and "\") contains "elements" in any letter case.
    static bool isPhotoshopElements(const std::string& title);
    // A reason as the end of a sentence: with its own full stop, or one added.
    static std::string endSentence(const std::string& reason);

    // The launch: one history state named after the product, inside which go() prepares
    // a layer, plays the filter's event with the basics recipe and masks or removes the
    // layer.  go() answers the filter's result, "!IMP" for a refused step, "fbar" for
    // any other error; it never throws.  A failed step removes the layer it made (not
    // the filtered one when only its mask failed) and tells the user in a box what
    // failed, as suspendHistoryAndGo does when the history state cannot be opened.
    void suspendHistoryAndGo();
    int32_t go();
    bool canUseDocument();
    void mergeVisible(bool newLayer);
    void makeNewLayer();
    void convertToSmartObject();
    void makeLayerMask(bool hideAll);
    void removeNewLayer();
    int16_t runFilter();
    void resetToBasics(hm::ActionDescriptor& target);

    int32_t getLayerOption() const { return layerOption; }
    void setLayerOption(int32_t v) { layerOption = v; }
    std::pair<int32_t, int32_t> getPosition() const { return {xpos, ypos}; }
    void setPosition(int32_t x, int32_t y) { xpos = x, ypos = y; }
    // Moves a stored position so that a part of a width x height panel stays on a host
    // window of hostWidth x hostHeight, where the user can reach it; an empty host size
    // (one the host did not tell) leaves the position.
    void keepPositionOnHost(int32_t hostWidth, int32_t hostHeight, int32_t width, int32_t height);
    bool getConfigState() const { return configState; }
    void setConfigState(bool v) { configState = v; }
    bool getFirstClose() const { return firstClose; }
    void setFirstClose(bool v) { firstClose = v; }
    bool getFirstOpen() const { return firstOpen; }
    void setFirstOpen(bool v) { firstOpen = v; }
    bool getStartOnStartup() const { return startOnStartup; }
    void setStartOnStartup(bool v) { startOnStartup = v; }

protected:
    // The host's main application window, asked of the UI hooks suite.
    HostWindow hostMainWindow() const;
    // Entries of the layer option's combo box: three, two in the light variant.
    int32_t layerOptionCount() const { return isElements ? 2 : 3; }

    SPBasicSuite* basic;
    hm::ActionDescriptorSuite descriptorSuite;
    hm::ActionListSuite listSuite;
    hm::ActionControlSuite controlSuite;
    hm::ActionReferenceSuite referenceSuite;
    boost::property_tree::ptree settings;
    hm::PathHelper paths;
    bool constructed_ = false;
    bool finished = false;

    int32_t layerOption = 0;
    bool startOnStartup = true;
    int32_t xpos = 100;
    int32_t ypos = 100;
    bool configState = true;
    bool firstClose = false;
    bool firstOpen = false;
    bool isElements = false;

private:
    // settings becomes the "panel" member of file alone.
    void keepOwnMember(const boost::property_tree::ptree& file);
    // A present hm.prefs that does not read is kept as hm.prefs.bak, and told.
    void keepDamagedPrefs(const std::filesystem::path& prefsPath);

    enum class LayerFate { Remove, Kept, LeftAsIs };
    int32_t launch();
    void failLaunch(const std::string& step, const std::string& reason, LayerFate fate);
    void tellUser(const std::string& text);

    // What the user is told when hm.prefs cannot be read or kept; "" otherwise.
    std::string settingsProblem_;
    // That a damaged hm.prefs was kept aside; "" otherwise.
    std::string damagedPrefs_;
    bool newLayerMade_ = false; // by this launch, and not removed since
    bool launched_ = false;     // the history state ran go()
    int32_t launchResult_ = 0;

    std::string layerOptionKey() const;
    // Plays one event; the result descriptor is freed.  Answers the host's result.
    int16_t play(DescriptorEventID event, const hm::ActionDescriptor& descriptor, int32_t options);
    // Plays one event that must succeed: a refusal raises PSWrapperError(what, result).
    void playChecked(DescriptorEventID event, const hm::ActionDescriptor& descriptor, int32_t options,
                     const char* what);
};
