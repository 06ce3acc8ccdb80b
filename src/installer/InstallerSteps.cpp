/*
 * Carries out an installation in small moves on one thread: tick() runs the current step through
 * runStep(), which does its work or polls a worker. The downloader is released before the applier
 * is made, and the applier stays until Finish, because the helper and link steps are its methods
 * too. Worker status feeds the progress bar and, through applying_, the texts of a failure or a
 * late cancel. Errors travel as exceptions up to tick(), which shows them and goes to Idle;
 * cancel() returns its text instead.
 */
#include "installer/InstallerSteps.h"

#include "downloader/impl/FetchFailure.h"
#include "updater/impl/Extraction.h"
#include "util/PathHelper.h"
#include "util/log/Severities.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <sstream>
#include <stdexcept>

namespace hm {

namespace {

// The bar's range: a hundred units for each step up to InstallToLightroom.
constexpr int kProgressMaximum = 800;

// The classic locale keeps the decimal point a point whatever the global locale is; the stream's
// default six digits turn 1.0 / 3 into 0.333333.
std::string number(double v) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << v;
    return os.str();
}

// "all 3 packages were installed", "1 of 3 packages was installed", "the package was
// not installed".
std::string installedText(int installed, int total) {
    const std::string noun = total == 1 ? " package" : " packages";
    // Tested before the zero case, so that a count past its total still reads as everything;
    // cancel() asks only with a total above 0.
    if (installed >= total)
        return total == 1 ? "the package was installed" : "all " + std::to_string(total) + noun + " were installed";
    if (installed <= 0)
        return total == 1 ? "the package was not installed" : "none of the " + std::to_string(total) + noun + " was installed";
    return std::to_string(installed) + " of " + std::to_string(total) + noun + (installed == 1 ? " was" : " were")
           + " installed";
}

// The text with a capital first letter.
std::string sentence(std::string text) {
    // Plain ASCII arithmetic without a locale: a text that starts with a digit, a capital or a
    // non-ASCII byte comes back as it was.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

} // namespace

InstallerSteps::InstallerSteps(Workers& workers, View& view, const PathHelper& paths, Server server, int verbosity)
    : workers_(workers), view_(view), paths_(paths), server_(std::move(server)), verbosity_(verbosity) {}

InstallerSteps::~InstallerSteps() {
    updater_.reset();
    downloader_.reset();
}

// Only arms the machine: the first tick() makes the downloader. Clearing stopAsked_ lets a cancel
// of the new run send its own stop.
void InstallerSteps::start() {
    failed_ = false;
    stopAsked_ = false;
    errorText_.clear();
    linkFailure_.clear();
    step_ = SetupDownloader;
}

void InstallerSteps::pause() {
    if (downloader_)
        downloader_->hold(true);
    if (updater_)
        updater_->hold(true);
}

void InstallerSteps::resume() {
    if (downloader_)
        downloader_->hold(false);
    if (updater_)
        updater_->hold(false);
}

// Made for repeated calls: the first sends stop(), later ones only ask finished(). In
// StartUpdating the applier exists but has no run yet, so that step answers true at once.
bool InstallerSteps::stopForCancel() {
    const bool ask = !stopAsked_;
    stopAsked_ = true;
    if (step_ == WaitForDownloader && downloader_) {
        if (ask)
            downloader_->stop();
        return downloader_->finished();
    }
    if (step_ == WaitForUpdater && updater_) {
        if (ask)
            updater_->stop();
        return updater_->finished();
    }
    return true;
}

std::string InstallerSteps::cancel() {
    // Kept aside because the wording below depends on it, while step_ goes to Idle at once, so
    // that a timer still pending gets false from tick().
    const Step was = step_;
    failed_ = true;
    step_ = Idle;
    note("cancelled at step " + std::to_string(was), -1);
    const std::string rest = " Run the installer again to install the rest.";
    std::string told;
    if (was == WaitForUpdater && updater_) {
        if (!stopAsked_)
            updater_->stop();
        std::string failure;
        try {
            // The error that ended the run is kept as text, since a cancel must still return its
            // sentence.
            updater_->wait();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "the applier ended with an unknown error";
        }
        if (!failure.empty())
            note("cancel: the applier ended with " + failure, -1);
        // Read after the join, when the run is over. With 1 of 3 installed the text says "1 of 3
        // packages was installed, and Orvane was not linked".
        const Progress p = updater_->status();
        const int installed = updater_->installedCount();
        std::string what;
        if (p.text == kNothingToUpdate)
            what = "nothing needed installing, but";
        else if (p.total <= 0)
            what = "nothing was installed, and";
        else
            what = installedText(installed, p.total) + (installed >= p.total ? ", but" : ", and");
        told = "Installation cancelled: " + what + " Orvane was not linked into Photoshop and Lightroom.";
        // A run that failed at a package tells that one; one that stopped or ended before
        // a package, what it left behind (rows it marked FAILED, records it could not open).
        const bool atPackage = p.total > 0 && p.text != "cancelled" && p.text != "done" && p.text != kNothingToUpdate;
        if (!failure.empty())
            told += (atPackage ? " The next package failed: " + failure : " " + sentence(failure))
                    + (failure.back() == '.' ? "" : ".");
    } else {
        // The applier's last status says whether it had anything to install.
        const std::string installed =
            applying_ == kNothingToUpdate ? "nothing needed installing" : "every package was installed";
        // The step is the one still to run: at InstallToPhotoshop no link has been tried; at
        // InstallToLightroom the Photoshop link has, and linkFailure_ tells whether it worked.
        if (was == SetupHelpers || was == InstallToPhotoshop)
            told = "Installation cancelled: " + installed + ", but Orvane was not linked into Photoshop and Lightroom.";
        else if (was == InstallToLightroom || was == Finish)
            told = "Installation cancelled: " + installed
                   + (linkFailure_.empty() ? " and Orvane was linked into Photoshop, but not into Lightroom."
                                           : ", but Orvane was not linked into Lightroom. " + linkFailure_
                                                 + (linkFailure_.back() == '.' ? "" : "."));
        else
            told = "Installation cancelled: nothing was installed.";
    }
    updater_.reset();
    downloader_.reset();
    note(told, -1);
    // Step numbers rise with the run: up to StartUpdating (4) no package has been applied, so the
    // advice is to install Orvane, after it to install the rest.
    return told + (was <= StartUpdating ? " Run the installer again to install Orvane." : rest);
}

// The log always, Qt's warning channel above a verbosity.
void InstallerSteps::note(const std::string& text, int warnAbove) const {
    HM_LOG(UTIL_NOTICE, text);
    // With warnAbove -1 a verbosity of 0 already warns, with 1 it takes 2. The "%s" keeps a
    // percent sign in the text from being read as a format.
    if (verbosity_ > warnAbove)
        qWarning("%s", text.c_str());
}

bool InstallerSteps::tick() {
    if (step_ == Idle)
        return false;
    note("TICK! " + std::to_string(step_), 1);
    // Taken before the step runs: the Lightroom step sets step_ to Finish, and a test afterwards
    // would end the timer before Finish had its own tick.
    const bool finishing = step_ == Finish;
    try {
        runStep();
    } catch (const OutOfSpace& e) {
        // The archive's own name in the download folder means nothing to the user; the
        // package being applied does.
        failed_ = true;
        errorText_ = noRoomText(applying_.empty() ? e.name : applying_, e.bytesNeeded, e.bytesFree, e.folder);
        note("Installer caught exception " + errorText_, -1);
    } catch (const std::exception& e) {
        note(std::string("Installer caught exception ") + e.what(), -1);
        failed_ = true;
        errorText_ = e.what();
    } catch (...) {
        note("Installer caught unknown exception", -1);
        failed_ = true;
        errorText_ = "unknown exception";
    }
    // The handlers above meet here. Idle makes later ticks return false until start() is called
    // again.
    if (failed_) {
        note("Installer caught " + errorText_, -1);
        view_.showFailure(errorText_);
        updater_.reset();
        downloader_.reset();
        step_ = Idle;
        return false;
    }
    return !finishing;
}

void InstallerSteps::runStep() {
    switch (step_) {
    case Idle:
        return;
    case SetupDownloader:
        note("setup downloader: " + server_.host + " " + server_.pathPrefix, 0);
        downloader_ = workers_.makeDownloader(server_, verbosity_);
        note("start downloader", 0);
        downloader_->spawn(paths_);
        view_.setHeadline("Downloading Files");
        view_.showProgress();
        step_ = WaitForDownloader;
        return;
    case WaitForDownloader:
        updateProgress(downloader_->status());
        if (!downloader_->finished()) {
            note("wait for downloader to finish", 0);
            return;
        }
        note("downloader finished", 0);
        // The thread has finished, so this is not a long wait; a download error is rethrown here,
        // before an applier is made.
        downloader_->wait();
        downloader_.reset();
        note("setup updater", 0);
        updater_ = workers_.makeUpdater(verbosity_);
        note("start updater", 0);
        step_ = StartUpdating;
        return;
    case StartUpdating:
        view_.setHeadline("Installing Files");
        note("cleanup old installations", 0);
        // Counted as done when it begins: step 4 gives (3 + 1) * 100, so the bar stands at 400,
        // where WaitForUpdater goes on up to 500.
        done();
        updater_->cleanupOldInstallations(paths_);
        updater_->startUpdatingEverything(paths_);
        step_ = WaitForUpdater;
        return;
    case WaitForUpdater: {
        const Progress p = updater_->status();
        applying_ = p.text;
        updateProgress(p);
        if (!updater_->finished()) {
            note("wait for updater to finish", 0);
            return;
        }
        note("updater finished", 0);
        // Raises the applier's error before any link is made. The applier itself is kept, as the
        // next three steps call it.
        updater_->wait();
        step_ = SetupHelpers;
        return;
    }
    case SetupHelpers:
        note("setup helpers", 0);
        done();
        updater_->setupHelpers(paths_);
        step_ = InstallToPhotoshop;
        return;
    case InstallToPhotoshop:
        view_.setHeadline("Linking into Photoshop");
        note("install to photoshop", 0);
        done();
        // A link that fails does not keep the preset from being written: the step fails
        // after the next.
        step_ = InstallToLightroom;
        try {
            updater_->installToPhotoshop(paths_);
        } catch (const std::exception& e) {
            linkFailure_ = e.what();
            note("install to photoshop failed: " + linkFailure_, -1);
        }
        return;
    case InstallToLightroom:
        view_.setHeadline("Linking into Lightroom");
        note("install to lightroom", 0);
        done();
        try {
            updater_->installToLightroom(paths_);
        } catch (const std::exception& e) {
            // A lone Lightroom failure is rethrown unchanged, so that tick() still sees its type;
            // after a failed Photoshop link the two texts become one.
            if (linkFailure_.empty())
                throw;
            throw std::runtime_error(linkFailure_ + " " + e.what());
        }
        // Lightroom worked, but the kept Photoshop failure now fails the run before Finish is set.
        if (!linkFailure_.empty())
            throw std::runtime_error(linkFailure_);
        step_ = Finish;
        return;
    case Finish:
        note("finish", 0);
        done();
        updater_.reset();
        view_.finish();
        return;
    }
}

void InstallerSteps::updateProgress(const Progress& p) {
    // Without a total the bar stays where it is, and the division below is avoided.
    if (p.total <= 0)
        return;
    // A count past its total stays within its step's hundred.
    const double fraction = std::clamp(static_cast<double>(p.current) / p.total, 0.0, 1.0);
    // WaitForDownloader (3) at 2 of 4 packages gives base 2, fraction 0.5 and the value 250; at 1
    // of 3 the cast cuts 233.33 to 233.
    const int base = static_cast<int>(step_) - 1;
    if (verbosity_ > 1)
        qWarning("update progress %d + %s", base, number(fraction).c_str());
    HM_LOG(UTIL_NOTICE, "update progress ", base, " ", fraction);
    const double value = (base + fraction) * 100;
    // The finish step's 900 lies above the range.
    if (value <= kProgressMaximum)
        view_.setProgress(static_cast<int>(value));
}

} // namespace hm
