// The standalone editor end to end: the built program run as a subprocess, offscreen,
// in a home of its own, driven from outside through HM_TEST_ACTIONS.  Whatever way the
// run ends, the image file is either the accepted render or byte for byte what it was,
// and the folder gains no entry.
#include "SolidAssets.h"
#include "ThumbnailLibraryFixture.h"
#include "tincture/JPEGWriter.h"
#include "tincture/io/IoFixtures.h"
#include "tincture/stylet/StyletFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace hm {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

struct Outcome {
    int exitCode = -1;  // 128 + the signal for a killed program
    std::string err;
    std::string out;
};

// Where the program runs and what it may write.
struct Child {
    std::string folder;  // its working folder, when not empty
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

class StandaloneTest : public ::testing::Test {
protected:
    StandaloneTest()
    {
        const fs::path assets = fs::path(home.dir) / "opt/Hollowmere/Support Files/assets";
        fs::create_directories(assets);
        test::writeSolidAssets(assets);
        test::writeBadgeAssets(assets.string());
        const fs::path stylets = fs::path(home.dir) / "share/Hollowmere/Stylets";
        fs::create_directories(stylets);
        test::writeText((stylets / "looks.stylet").string(),
                        test::styletFile({test::stylet("basics", "basics",
                                                       test::numberKnob("brightness", "Brightness", -1, 1, -100, 100, 0),
                                                       test::copyChain()),
                                          test::stylet("inv", "Inv", "",
                                                       "<in id=\"in\"/><invert id=\"i\" source=\"in\"/>"
                                                       "<out source=\"i\"/>")}));
        test::writeText(files.path("inverted.ovs"), "recipe for photoshop\ninv:Inv\n\\shown\n\n");
    }

    // Runs the program with args and HM_TEST_ACTIONS = actions (unset when empty); a
    // run still going after a minute is killed and fails the test.
    Outcome run(const std::vector<std::string>& args, const std::string& actions = {}, const Child& child = {})
    {
        return finish(start(args, actions, child));
    }

    // The program started as run starts it; finish waits for its end.
    pid_t start(const std::vector<std::string>& args, const std::string& actions, const Child& child = {})
    {
        const std::string errFile = home.path("stderr.txt");
        const std::string outFile = home.path("stdout.txt");
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            dup2(::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            if (!child.folder.empty() && ::chdir(child.folder.c_str()) != 0)
                _exit(126);
            const rlimit limit{child.fileSizeLimit, child.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            setenv("HM_HOME", home.dir.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("XDG_RUNTIME_DIR", home.dir.c_str(), 1);
            if (actions.empty())
                unsetenv("HM_TEST_ACTIONS");
            else
                setenv("HM_TEST_ACTIONS", actions.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(HM_ORVANE_EXE)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(HM_ORVANE_EXE, argv.data());
            _exit(127);
        }
        return pid;
    }

    Outcome finish(pid_t pid)
    {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the program did not end within a minute";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Outcome o;
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        o.err = errorsSoFar();
        const Bytes out = test::readBytes(home.path("stdout.txt"));
        o.out.assign(out.begin(), out.end());
        return o;
    }

    std::string errorsSoFar()
    {
        const std::string file = home.path("stderr.txt");
        if (!fs::exists(file))  // the program has not started yet
            return {};
        const Bytes err = test::readBytes(file);
        return std::string(err.begin(), err.end());
    }

    // Returns once the running program has written line to its standard error; fails
    // the test when it ends first or has not written it after a minute.
    void awaitLine(pid_t pid, const std::string& line)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (errorsSoFar().find(line) == std::string::npos) {
            siginfo_t ended{};
            if (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid) {
                ADD_FAILURE() << "the program ended before it wrote \"" << line << "\"";
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the program did not write \"" << line << "\" within a minute";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A smooth JPEG, 96 x 64 unless told, with a comment and an Exif segment, as a camera
    // leaves them.
    std::string writePhoto(const std::string& name, int width = 96, int height = 64)
    {
        Bytes rgb;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                rgb.insert(rgb.end(), {std::uint8_t(x * 2 + 30), std::uint8_t(y * 3 + 20), std::uint8_t(120 + x - y)});
        test::RawJPEG options;
        options.markers = {kComment, kExif};
        const std::string path = files.path(name);
        test::writeBytes(path, test::encodeJPEG(width, height, rgb, options));
        return path;
    }

    static inline const JPEGMarker kComment{0xFE, {'s', 'h', 'o', 't', ' ', '7'}};
    static inline const JPEGMarker kExif{0xE1, {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8}};

    test::ScratchFolder home;
    test::ScratchFolder files;
    const boost::shared_ptr<MallocBufferAllocator> pixels = makeMallocBufferAllocator();
};

TEST_F(StandaloneTest, AnythingButOneNonEmptyArgumentIsAUsageError)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{""}, std::vector<std::string>{"a.jpg", "b.jpg"}}) {
        SCOPED_TRACE(args.size());
        const Outcome o = run(args);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.err, std::string("usage: ") + HM_ORVANE_EXE + " filename\n");
    }
}

TEST_F(StandaloneTest, ABrokenImageEndsTheRunWithItsReason)
{
    Bytes cut = test::readBytes(writePhoto("photo.jpg"));
    cut.resize(cut.size() / 2);
    test::writeBytes(files.path("cut.jpg"), cut);
    const Outcome o = run({files.path("cut.jpg")});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("caught image " + files.path("cut.jpg") + ": "), std::string::npos) << o.err;
    EXPECT_EQ(test::readBytes(files.path("cut.jpg")), cut);
}

// Finish writes the inverted picture over the file, keeping its comment and Exif.
TEST_F(StandaloneTest, FinishWritesTheRecipeOverTheFileAndKeepsItsSegments)
{
    const std::string photo = writePhoto("photo.jpg");
    const ImagePtr before = test::readJPEGFile(photo, *pixels);
    const std::vector<std::string> entries = files.entries();

    const Outcome o = run({photo}, "recipe=" + files.path("inverted.ovs") + " accept-after-preview");
    ASSERT_EQ(o.exitCode, 0) << o.err;

    const ImagePtr after = test::readJPEGFile(photo, *pixels);
    const std::vector<std::uint8_t> a = test::samples8(*before), b = test::samples8(*after);
    ASSERT_EQ(a.size(), b.size());
    long off = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        off += std::abs(int(b[i]) - (255 - int(a[i])));
    EXPECT_LT(double(off) / double(a.size()), 2.0);
    std::vector<std::pair<int, Bytes>> kept;
    for (const JPEGMarker& m : readJPEGMarkers(photo))
        kept.emplace_back(m.code, m.data);
    EXPECT_NE(std::find(kept.begin(), kept.end(), std::pair<int, Bytes>(kComment.code, kComment.data)), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), std::pair<int, Bytes>(kExif.code, kExif.data)), kept.end());
    EXPECT_EQ(files.entries(), entries);
}

// A camera's previews of the picture, listed in its multi-picture index, go with the index
// as Finish writes the picture over the file.
TEST_F(StandaloneTest, FinishDropsTheCamerasPreviewsOfThePicture)
{
    const std::string photo = writePhoto("camera.jpg");
    const Bytes preview = test::encodeJPEG(8, 8, Bytes(192, 90));
    test::writeBytes(photo, test::multiPictureJPEG(test::readBytes(photo), {{0x010002, preview}}));

    const Outcome o = run({photo}, "recipe=" + files.path("inverted.ovs") + " accept-after-preview");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const std::vector<JPEGMarker> markers = readJPEGMarkers(photo);
    EXPECT_EQ(std::count_if(markers.begin(), markers.end(), [](const JPEGMarker& m) { return m.code == 0xE2; }), 0);
    EXPECT_EQ(std::count_if(markers.begin(), markers.end(), [](const JPEGMarker& m) { return m.data == kExif.data; }), 1);
    const Bytes written = test::readBytes(photo);
    EXPECT_EQ(Bytes(written.end() - 2, written.end()), (Bytes{0xFF, 0xD9}));
}

// Finish on a transparent picture changes its colours and keeps its alpha as it was.
TEST_F(StandaloneTest, FinishKeepsTheAlphaOfAPicture)
{
    Bytes rgba;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(x * 2), std::uint8_t(y * 3), 90, std::uint8_t(x < 48 ? 0 : x + y)});
    const std::string path = files.path("cutout.png");
    test::writeBytes(path, test::encodePNG(96, 64, rgba, test::pngLayout(6, 8)));
    const ImagePtr before = test::readPNGFile(path, *pixels);

    const Outcome o = run({path}, "recipe=" + files.path("inverted.ovs") + " accept-after-preview");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const ImagePtr after = test::readPNGFile(path, *pixels);
    EXPECT_EQ(test::alphaSamples(*after), test::alphaSamples(*before));
    std::vector<std::uint8_t> inverted = test::samples8(*before);
    for (std::uint8_t& v : inverted)
        v = std::uint8_t(255 - v);
    EXPECT_EQ(test::samples8(*after), inverted);
}

// What the editor cannot read, or could not write back, is told at start in a sentence
// about the file, before any work is done on it; the file stays as it was.
TEST_F(StandaloneTest, AFileThatCannotBeEditedIsRefusedAtStart)
{
    test::writeTIFFPages(files.path("pages.tif"), 2);
    fs::create_directory(files.path("folder.jpg"));
    const test::FifoWithWriter fifo(files.path("pipe.jpg"));
    test::writeBytes(files.path("png.jpg"), test::encodePNG(2, 1, Bytes(6, 1)));
    Bytes twoPictures = test::encodeJPEG(8, 8, Bytes(192, 90));
    const Bytes second = test::encodeJPEG(8, 8, Bytes(192, 30));
    twoPictures.insert(twoPictures.end(), second.begin(), second.end());
    test::writeBytes(files.path("two.jpg"), twoPictures);
    test::writeBytes(files.path("gain.jpg"), test::multiPictureJPEG(test::encodeJPEG(8, 8, Bytes(192, 90)),
                                                                    {{0x010001, second}, {0x000000, second}}));
    // Two frames, the default image the first: the animation control, then its frame's.
    Bytes frames = test::pngChunk("acTL", {0, 0, 0, 2, 0, 0, 0, 0});
    const Bytes frame = test::pngChunk("fcTL", {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 10,
                                                0, 0});
    frames.insert(frames.end(), frame.begin(), frame.end());
    test::writeBytes(files.path("frames.png"), test::withPNGChunks(test::encodePNG(2, 1, Bytes(6, 1)), "IDAT", frames));
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"pages.tif", "cannot write over \"" + files.path("pages.tif") + "\": it holds 2 pages"},
        {"two.jpg", "cannot write over \"" + files.path("two.jpg") + "\": it holds more data after its picture"},
        {"gain.jpg", "cannot write over \"" + files.path("gain.jpg") + "\": it holds 2 pictures"},
        {"frames.png", "cannot write over \"" + files.path("frames.png") + "\": it is animated, it holds 2 frames"},
        // A picture that does not open is told as every broken one is, "caught image F: ".
        {"folder.jpg",
         "caught image " + files.path("folder.jpg") + ": cannot open \"" + files.path("folder.jpg") +
             "\": not a regular file"},
        {"pipe.jpg",
         "caught image " + files.path("pipe.jpg") + ": cannot open \"" + files.path("pipe.jpg") +
             "\": not a regular file"},
        {"png.jpg", "\"" + files.path("png.jpg") + "\" is a PNG file, not a JPEG file as its name says"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = files.path(k.name);
        const Bytes before = fs::is_regular_file(path) ? test::readBytes(path) : Bytes();
        const Outcome o = run({path});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find(k.message), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("ASSERT"), std::string::npos) << o.err;
        if (fs::is_regular_file(path)) {
            EXPECT_EQ(test::readBytes(path), before);
        }
    }
}

// The one argument is the editor's, also when Qt would take it for one of its options.
TEST_F(StandaloneTest, AFileNamedLikeAQtOptionIsEdited)
{
    writePhoto("-style=photo.jpg");
    writePhoto("-reverse.jpg");
    writePhoto("-reverse");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* err;
    } cases[] = {
        {{"-style=photo.jpg"}, 0, ""},
        {{"--", "-reverse.jpg"}, 0, ""},
        {{"-reverse"}, 1,
         "caught image -reverse: unknown file type (the name has no extension): pictures named .jpg, .jpeg, .png, "
         ".tif or .tiff are read; give the file the extension of its type\n"},
    };
    for (const auto& c : cases) {
        const std::string file = c.args.back();
        SCOPED_TRACE(file);
        const Bytes original = test::readBytes(files.path(file));
        Child child;
        child.folder = files.dir;
        const Outcome o = run(c.args, "recipe=" + files.path("inverted.ovs") + " accept-after-preview", child);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        EXPECT_EQ(test::readBytes(files.path(file)) != original, c.exitCode == 0);
    }
}

// Every way that ends without a complete render leaves the file as it was and the
// folder without a new entry.
TEST_F(StandaloneTest, WhatEndsWithoutACompleteRenderLeavesTheFileAsItWas)
{
    const struct {
        const char* file;
        const char* actions;
        bool readOnly;
        bool sizeLimit;  // the process may write files of half the photo's size
        int exitCode;
        const char* err;
        const char* reason;
    } cases[] = {
        {"cancelled in the editor.jpg", "cancel", false, false, 0, "", ""},
        {"cancelled in the progress window.jpg", "cancel-render", false, false, 0, "", ""},
        // Its notice at the start is held open while the editor accepts under it.
        {"read-only.jpg", "hold-notices accept-after-preview", true, false, 1, "Cannot save ", ""},
        {"killed while writing.jpg", "kill-while-writing", false, false, 128 + SIGKILL, "", ""},
        {"over the size limit.jpg", "accept-after-preview", false, true, 1, "Cannot save ",
         ": the file size limit is reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string photo = writePhoto(c.file);
        if (c.readOnly)
            fs::permissions(photo, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const Bytes original = test::readBytes(photo);
        const std::vector<std::string> entries = files.entries();
        Child child;
        if (c.sizeLimit)
            child.fileSizeLimit = original.size() / 2;

        const Outcome o = run({photo}, "recipe=" + files.path("inverted.ovs") + " " + c.actions, child);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        if (*c.err) {
            const std::string line = c.err + photo + ": ";
            EXPECT_NE(o.err.find(line), std::string::npos) << o.err;
            EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
            EXPECT_NE(o.err.find(". Nothing was changed.\n"), std::string::npos) << o.err;
        }
        EXPECT_EQ(test::readBytes(photo), original);
        EXPECT_EQ(files.entries(), entries);
    }
}

// Memory that runs out once the picture is read, for the window's own copy of it or for
// the picture Finish renders into, ends the run in one sentence naming the picture.
TEST_F(StandaloneTest, MemoryThatRunsOutAfterTheReadIsToldNamingThePicture)
{
    const struct {
        const char* file;
        int width;
        int height;
        const char* before;  // the line up to the file's name
        const char* after;
    } cases[] = {
        // Smaller than the pane: its preview is as large as the picture.
        {"small.jpg", 96, 64, "caught image ", ": memory ran out: the work needed "},
        {"large.jpg", 2400, 1600, "Cannot save ", ": the render stopped: memory ran out: the work needed "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string photo = writePhoto(c.file, c.width, c.height);
        const Bytes original = test::readBytes(photo);
        const Outcome o = run({photo}, "refuse-picture-memory accept-after-preview");
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find(c.before + photo + c.after), std::string::npos) << o.err;
        EXPECT_EQ(test::readBytes(photo), original);
    }
}

// Finish writes over the file that was opened and no other.  A link re-pointed, or the
// file replaced or rewritten by another program while the editor is open, is told and
// nothing is written: each file is byte for byte what it was, the other program's save
// kept, and the recipe is in the history.  Unchanged, the file or the link is written.
TEST_F(StandaloneTest, FinishWritesOverTheFileThatWasOpenedOnly)
{
    const auto repoint = [](const std::string& link, const std::string& other) {
        fs::remove(link);
        fs::create_symlink(other, link);
    };
    const auto replace = [](const std::string& opened, const std::string& other) {
        fs::copy_file(other, opened + ".new");
        fs::rename(opened + ".new", opened);
    };
    const auto rewrite = [](const std::string& opened, const std::string& other) {
        test::writeBytes(opened, test::readBytes(other));
    };
    const auto leave = [](const std::string&, const std::string&) {};
    const struct {
        const char* name;
        bool throughLink;
        std::function<void(const std::string& opened, const std::string& other)> change;
        bool refused;
    } cases[] = {
        {"a link re-pointed", true, repoint, true},
        {"a file replaced", false, replace, true},
        {"a file rewritten in place", false, rewrite, true},
        {"an unchanged link", true, leave, false},
        {"an unchanged file", false, leave, false},
    };
    Bytes grey(96 * 64 * 3, 128);
    const Bytes otherPicture = test::encodeJPEG(96, 64, grey);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string photo = writePhoto(std::string(c.name) + ".jpg");
        const std::string other = files.path(std::string(c.name) + " other.jpg");
        test::writeBytes(other, otherPicture);
        const std::string link = files.path(std::string(c.name) + " link.jpg");
        if (c.throughLink)
            fs::create_symlink(photo, link);
        const std::string opened = c.throughLink ? link : photo;
        const Bytes original = test::readBytes(photo);
        // A name of its own: the line awaited may still be the last run's.
        const std::string go = home.path("go-" + std::to_string(&c - cases));

        const pid_t pid = start({opened}, "recipe=" + files.path("inverted.ovs") + " finish-when=" + go);
        awaitLine(pid, "waiting for " + go);
        c.change(opened, other);
        const Bytes changed = test::readBytes(photo);
        const std::vector<std::string> entries = files.entries();
        test::writeText(go, "");
        const Outcome o = finish(pid);

        EXPECT_EQ(files.entries(), entries);
        EXPECT_EQ(test::readBytes(other), otherPicture);
        if (c.throughLink) {
            EXPECT_TRUE(fs::is_symlink(link));
        }
        if (!c.refused) {
            EXPECT_EQ(o.exitCode, 0) << o.err;
            EXPECT_NE(test::readBytes(photo), original);
            continue;
        }
        EXPECT_EQ(o.exitCode, 1) << o.err;
        EXPECT_NE(o.err.find("Cannot save " + opened +
                             ": the file was changed or replaced by another program since it was opened, so "
                             "Finish did not overwrite it (your recipe is in the history). Nothing was changed.\n"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(test::readBytes(photo), changed);
        EXPECT_EQ(test::readBytes(opened), otherPicture);
        const Bytes history = test::readBytes(home.path("data/Hollowmere/histories.txt"));
        EXPECT_NE(std::string(history.begin(), history.end()).find("inv:Inv"), std::string::npos);
    }
}

// A picture removed while it is edited is not written again, and Finish says it was
// removed rather than changed.
TEST_F(StandaloneTest, FinishDoesNotBringBackARemovedFile)
{
    const std::string photo = writePhoto("removed.jpg");
    const std::string go = home.path("go-removed");
    const pid_t pid = start({photo}, "recipe=" + files.path("inverted.ovs") + " finish-when=" + go);
    awaitLine(pid, "waiting for " + go);
    fs::remove(photo);
    const std::vector<std::string> entries = files.entries();
    test::writeText(go, "");
    const Outcome o = finish(pid);

    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_NE(o.err.find("Cannot save " + photo +
                         ": the file was removed by another program since it was opened, so Finish did not write "
                         "it again (your recipe is in the history). Nothing was changed.\n"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(photo));
    EXPECT_EQ(files.entries(), entries);
}

// A first start (no recipe or history yet) and its cancelled work are normal use:
// nothing reaches the terminal's standard output, and no cancel is reported as a fault.
TEST_F(StandaloneTest, AFirstStartPrintsNothing)
{
    const std::string photo = writePhoto("first.jpg");
    const Outcome o = run({photo}, "cancel");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.find("finished exceptionally"), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_directory(fs::path(home.dir) / "data/Hollowmere/Recipes"));
}

// A home that lacks the shipped stylets or pictures is a broken installation: the run
// ends with a sentence naming the folder, not with an internal assertion.
TEST_F(StandaloneTest, ABrokenInstallationNamesWhatIsMissing)
{
    const fs::path stylets = fs::path(home.dir) / "share/Hollowmere/Stylets";
    const fs::path assets = fs::path(home.dir) / "opt/Hollowmere/Support Files/assets";
    const struct {
        const char* what;
        fs::path removed;
        std::string said;
    } cases[] = {
        {"no stylets", stylets, "no \"basics\" stylet in \"" + stylets.string() + "\""},
        {"no pictures", assets, "The picture folder \"" + assets.string() + "\" is missing or incomplete"},
    };
    const std::string photo = writePhoto("photo.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path aside = c.removed.string() + ".aside";
        fs::rename(c.removed, aside);
        const Outcome o = run({photo});
        fs::rename(aside, c.removed);
        EXPECT_EQ(o.exitCode, 1) << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("ASSERT"), std::string::npos) << o.err;
    }
}

// A Finish while the start-up notice is still open closes the editor inside the notice's
// loop, before the run's own loop starts: the run still ends, and it renders what the
// editor shows (the basics it started with), never the recipe that did not read.
TEST_F(StandaloneTest, AnEditorThatClosesUnderItsStartUpNoticeEndsTheRun)
{
    const std::string photo = writePhoto("closed under its notice.jpg");
    test::writeText(files.path("missing.ovs"), "recipe for photoshop\nmissing:Missing\n\\shown\n\n");

    const Outcome o = run({photo}, "recipe=" + files.path("missing.ovs") + " hold-notices accept-after-preview");
    EXPECT_NE(o.err.find("notice: Sorry! The recipe to start with could not be read"), std::string::npos) << o.err;
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err.find("caught buffer did not contain a stylet"), std::string::npos) << o.err;
}

// A picture that Finish cannot write over is told when it opens, before any work on it.
TEST_F(StandaloneTest, AReadOnlyPictureIsToldWhenItOpens)
{
    const std::string photo = writePhoto("read only.jpg");
    const Bytes original = test::readBytes(photo);
    ASSERT_EQ(::chmod(photo.c_str(), 0444), 0);

    const Outcome o = run({photo}, "hold-notices cancel");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find("notice: Sorry! Orvane cannot save into this picture (cannot write \"" + photo +
                         "\": the file is read-only"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(test::readBytes(photo), original);

    // A picture it can write over opens without a word.
    ASSERT_EQ(::chmod(photo.c_str(), 0644), 0);
    EXPECT_EQ(run({photo}, "hold-notices cancel").err.find("notice:"), std::string::npos);
}

} // namespace
} // namespace hm
