#include "installer/InstallerSteps.h"

#include "downloader/impl/FetchFailure.h"
#include "updater/impl/Extraction.h"
#include "util/PathHelper.h"
#include "util/log/Severities.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <sstream>

namespace hm {

namespace {

// The bar's range: a hundred units for each step up to InstallToLightroom.
constexpr int kProgressMaximum = 800;

std::string number(double v) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << v;
    return os.str();
}

} // namespace

InstallerSteps::InstallerSteps(Workers& workers, View& view, const PathHelper& paths, Server server, int verbosity)
    : workers_(workers), view_(view), paths_(paths), server_(std::move(server)), verbosity_(verbosity) {}

InstallerSteps::~InstallerSteps() {
    updater_.reset();
    downloader_.reset();
}

void InstallerSteps::start() {
    failed_ = false;
    errorText_.clear();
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

std::string InstallerSteps::cancel() {
    const Step was = step_;
    failed_ = true;
    step_ = Idle;
    note("cancelled at step " + std::to_string(was), -1);
    const std::string rest = " Run the installer again to install the rest.";
    std::string told;
    if (was == WaitForUpdater && updater_) {
        updater_->stop();
        std::string failure;
        try {
            updater_->wait();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "the applier ended with an unknown error";
        }
        if (!failure.empty())
            note("cancel: the applier ended with " + failure, -1);
        // A stopped applier stands before the package it did not start; a failed one at the
        // package that failed, which is not installed.
        const Progress p = updater_->status();
        const int installed = p.text == "cancelled" ? std::max(0, p.current)
                              : !failure.empty()    ? std::max(0, p.current - 1)
                                                    : p.total;
        if (!failure.empty())
            told = "Installation cancelled: " + std::to_string(installed) + " of " + std::to_string(p.total)
                   + " packages were installed, and Orvane was not linked into Photoshop and Lightroom. The next"
                     " package failed: " + failure + (failure.back() == '.' ? "" : ".");
        else if (installed >= p.total)
            told = "Installation cancelled: all " + std::to_string(p.total)
                   + " packages were installed, but Orvane was not linked into Photoshop and Lightroom.";
        else
            told = "Installation cancelled: " + std::to_string(installed) + " of " + std::to_string(p.total)
                   + " packages were installed, and Orvane was not linked into Photoshop and Lightroom.";
    } else if (was == SetupHelpers || was == InstallToPhotoshop) {
        told = "Installation cancelled: every package was installed, but Orvane was not linked into Photoshop and"
               " Lightroom.";
    } else if (was == InstallToLightroom || was == Finish) {
        told = "Installation cancelled: every package was installed and Orvane was linked into Photoshop, but not"
               " into Lightroom.";
    } else {
        told = "Installation cancelled: nothing was installed.";
    }
    updater_.reset();
    downloader_.reset();
    note(told, -1);
    return told + (was <= StartUpdating ? " Run the installer again to install Orvane." : rest);
}

// The log always, Qt's warning channel above a verbosity.
void InstallerSteps::note(const std::string& text, int warnAbove) const {
    HM_LOG(UTIL_NOTICE, text);
    if (verbosity_ > warnAbove)
        qWarning("%s", text.c_str());
}

bool InstallerSteps::tick() {
    if (step_ == Idle)
        return false;
    note("TICK! " + std::to_string(step_), 1);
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
        downloader_->wait();
        downloader_.reset();
        note("setup updater", 0);
        updater_ = workers_.makeUpdater(verbosity_);
        note("start updater", 0);
        step_ = StartUpdating;
        return;
    case StartUpdating:
        note("cleanup old installations", 0);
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
        note("install to photoshop", 0);
        done();
        updater_->installToPhotoshop(paths_);
        step_ = InstallToLightroom;
        return;
    case InstallToLightroom:
        note("install to lightroom", 0);
        done();
        updater_->installToLightroom(paths_);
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
    if (p.total <= 0)
        return;
    // A count past its total stays within its step's hundred.
    const double fraction = std::clamp(static_cast<double>(p.current) / p.total, 0.0, 1.0);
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
