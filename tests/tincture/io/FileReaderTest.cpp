/*
 * Runs a file-reading graph node by hand against a context, and at the end inside a graph under
 * the engine. The hand-run tests write files into a scratch folder, give the node its id, call
 * preflight, and then ask the context for the image and memento held for that node. One test
 * instead calls load on a FileReaderContext of its own. Refusals are checked by the text that
 * messageOf returns for the failing call.
 */
#include "MessageOf.h"
#include "tincture/Engine.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/PNGWriter.h"
#include "tincture/io/IoFixtures.h"
#include "tincture/nodes/FileReader.h"
#include "tincture/nodes/FileReaderContext.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "tincture/nodes/filter/Copy.h"
#include "util/PathHelper.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace hm::test {

namespace {

// Members are built in the order declared and destroyed in reverse, so pool has to stay above ctx,
// which is constructed from *pool.
struct FileReaderTest : ::testing::Test {
    boost::shared_ptr<MallocBufferAllocator> pool = makeMallocBufferAllocator();
    ScratchFolder scratch;
    GraphRunnerContextPtr ctx{new GraphRunnerContext(*pool)};

    // A 300 x 200 picture in the format of the name's extension.
    std::string picture(const std::string& name, const std::string& format)
    {
        ImagePtr image = makeGradientRGB8(*pool, 300, 200);
        const std::string path = scratch.path(name);
        // The bytes follow format alone and the name is not looked at, so a test can store real
        // JPEG data as "photo.jpe" or with no extension. Any format other than "jpeg" or "png"
        // gives a TIFF.
        if (format == "jpeg")
            writeBytes(path, encodeJPEG(300, 200, samples8(*image)));
        else if (format == "png")
            writeBytes(path, encodePNG(300, 200, samples8(*image)));
        else
            writeRawTIFF(path, 300, 200, samples8(*image));
        return path;
    }
};

} // namespace

TEST_F(FileReaderTest, TheExtensionPicksTheReaderInAnyLetterCase)
{
    const struct {
        const char* name;
        const char* format;
    } cases[] = {{"IMG.JPG", "jpeg"}, {"img.Jpeg", "jpeg"}, {"a.PNG", "png"}, {"b.tif", "tiff"}, {"c.TIFF", "tiff"}};
    for (const auto& k : cases) {
        auto node = boost::make_shared<FileReader>(picture(k.name, k.format));
        // The nodes of all five cases share one context, so the image and memento are asked for by
        // node.
        ctx->establishNodeId(*node);
        node->preflight(*ctx);
        ASSERT_TRUE(ctx->getImage(*node)) << k.name;
        EXPECT_EQ(node->bounds(*ctx), (Rect{0, 0, 300, 200})) << k.name;
        EXPECT_EQ(node->colorMode(*ctx), ColorModeRGB8()) << k.name;
        // any_cast needs the exact stored type and throws on any other, so this also checks that
        // preflight left a shared_ptr to a FileReaderContext.
        auto memento = boost::any_cast<boost::shared_ptr<FileReaderContext>>(ctx->memento(*node));
        EXPECT_TRUE(memento->isLoaded());
    }
}

TEST_F(FileReaderTest, OtherNamesAndMissingFilesFail)
{
    // Both files hold valid JPEG data, which leaves the name as the sole reason for refusing them.
    const std::string existing = picture("photo.jpe", "jpeg");
    picture("noextension", "jpeg");
    // A file of another type is a user's mistake: the plain reason, no assertion text.
    const struct {
        std::string path;
        const char* message;
        // True compares the whole message, so added text fails the test; false looks for a
        // fragment. The missing .jpe row has a wrong extension as well as no file, and expects the
        // missing file to be the one reported.
        bool whole;
    } cases[] = {
        {existing,
         "unknown file type .jpe: pictures named .jpg, .jpeg, .png, .tif or .tiff are read; give the file the "
         "extension of its type",
         true},
        {scratch.path("noextension"),
         "unknown file type (the name has no extension): pictures named .jpg, .jpeg, .png, .tif or .tiff are read; "
         "give the file the extension of its type",
         true},
        {scratch.path("missing.jpe"), "No such file or directory", false},
        {scratch.path("missing.jpg"), "No such file or directory", false},
    };
    for (const auto& k : cases) {
        auto node = boost::make_shared<FileReader>(k.path);
        ctx->establishNodeId(*node);
        const std::string message = messageOf([&] { node->preflight(*ctx); });
        if (k.whole)
            EXPECT_EQ(message, k.message) << k.path;
        else
            EXPECT_NE(message.find(k.message), std::string::npos) << k.path;
        // A refused file must leave nothing behind for its node, neither an image nor a memento.
        EXPECT_FALSE(ctx->getImage(*node)) << k.path;
        EXPECT_TRUE(ctx->memento(*node).empty()) << k.path;
    }
}

// What a user may hand the editor instead of a picture gets a sentence about the file:
// never an assertion text or a source position, and never a wait on a FIFO.
TEST_F(FileReaderTest, FilesThatAreNoPictureOfTheirNameAreToldPlainly)
{
    std::filesystem::create_directory(scratch.path("folder.jpg"));
    // A named local lasts until the end of the test; a temporary would be gone before the loop
    // reads the pipe.
    const FifoWithWriter fifo(scratch.path("pipe.jpg"));
    // Six bytes are the 2 x 1 pixels at three samples each. The picture itself is valid, so the
    // mismatch with the name is what gets reported.
    writeBytes(scratch.path("png.jpg"), encodePNG(2, 1, Bytes(6, 1)));
    writeBytes(scratch.path("jpeg.tif"), encodeJPEG(2, 1, Bytes(6, 1)));
    writeBytes(scratch.path("empty.jpg"), {});
    writeBytes(scratch.path("garbage.tif"), Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    // The directory must come before the 768 sample bytes for a cut at 40 to fall inside it; were
    // it at the end, the cut would remove it whole.
    Bytes cut = tiffWithLeadingDirectory(16, 16, Bytes(16 * 16 * 3, 9));
    cut.resize(40);  // inside the directory
    writeBytes(scratch.path("cut.tif"), cut);
    RawJPEG cmyk;
    cmyk.components = 4;
    cmyk.space = JCS_CMYK;
    writeBytes(scratch.path("cmyk.jpg"), encodeJPEG(8, 8, Bytes(8 * 8 * 4, 50), cmyk));
    const struct {
        const char* name;
        // Fragments that begin with a quote mark start at the closing quote of the path; the two
        // for things that are not regular files expect no quote there.
        const char* message;
    } cases[] = {
        {"folder.jpg", ": not a regular file"},
        {"pipe.jpg", ": not a regular file"},
        {"png.jpg", "\" is a PNG file, not a JPEG file as its name says"},
        {"jpeg.tif", "\" is a JPEG file, not a TIFF file as its name says"},
        {"empty.jpg", "\" is empty"},
        {"garbage.tif", "\": not a TIFF file, or a damaged one"},
        {"cut.tif", "\": not a TIFF file, or a damaged one"},
        {"cmyk.jpg", "\": the file is CMYK without an ICC profile"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto node = boost::make_shared<FileReader>(scratch.path(k.name));
        ctx->establishNodeId(*node);
        const std::string message = messageOf([&] { node->preflight(*ctx); });
        EXPECT_NE(message.find(scratch.path(k.name)), std::string::npos) << message;
        EXPECT_NE(message.find(k.message), std::string::npos) << message;
        // The message includes the scratch path, so that path must not contain one of these
        // strings itself.
        for (const char* internal : {"ASSERT", "PANIC", ".cpp", "src/"})
            EXPECT_EQ(message.find(internal), std::string::npos) << message;
    }
}

TEST_F(FileReaderTest, LoadingTwiceDecodesOnce)
{
    auto node = boost::make_shared<FileReader>(picture("x.png", "png"));
    ctx->establishNodeId(*node);
    // Built directly so that load can be called twice on one object. It is given raw pointers to
    // the node and the context; being declared after node, it is destroyed first.
    FileReaderContext reading(PathHelper::widen(node->path), node.get(), ctx.get());
    EXPECT_FALSE(reading.isLoaded());
    reading.load();
    // The comparison below is of pointers, not pixels: a second decode would give equal samples in
    // another image. Holding first also keeps its address from being reused.
    const ImagePtr first = ctx->getImage(*node);
    reading.load();  // a second registration would fail
    EXPECT_EQ(ctx->getImage(*node), first);
    EXPECT_TRUE(reading.isLoaded());
}

TEST_F(FileReaderTest, TilesNeedNoSources)
{
    const std::string path = picture("tiles.tif", "tiff");
    auto node = boost::make_shared<FileReader>(path);
    // Tiles are keyed by this number and a tile index, whereas id() further down is the file's
    // path.
    const std::uint16_t number = ctx->establishNodeId(*node);
    node->preflight(*ctx);
    const TileDependencyGraph tiles = node->identifySourceTiles(*ctx);
    // The two tiles, 0 and 1, go with the 300 x 200 size set in picture().
    ASSERT_EQ(tiles.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(tiles.contains(TileId(number, i)));
        EXPECT_TRUE(tiles.at(TileId(number, i)).sources().empty());
    }

    std::ostringstream printed, edges;
    node->print(printed);
    node->printDotEdges(edges);
    EXPECT_EQ(printed.str(), "FileReader(\"" + path + "\")");
    EXPECT_EQ(edges.str(), "");
    EXPECT_EQ(node->id(), path);
    EXPECT_EQ(node->typeName(), "FileReader");
    EXPECT_EQ(node->dotId(), path);
    EXPECT_EQ(node->dotLabel(), path);
    // clone() is cast down from a base pointer, and the cast gives null if the copy is of another
    // type, hence the assertion before its path is read.
    auto clone = boost::dynamic_pointer_cast<FileReader>(node->clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->path, path);
}

// A graph over a reader, run by the engine: the file's pixels reach the result, and a
// file that cannot be read fails the job with the reader's message.
TEST_F(FileReaderTest, TheEngineRunsAGraphOverAReader)
{
    auto engine = boost::make_shared<Engine>(pool, 2);
    ImagePtr expected = makeGradientRGB8(*pool, 600, 300);
    const std::string good = scratch.path("good.png");
    // PNG is lossless, so the samples can be compared exactly after the round trip.
    PNGWriter(good).write(expected);
    const std::string bad = scratch.path("bad.png");
    // The full eight-byte PNG signature and two more bytes: the file passes as a PNG by its start,
    // then ends inside the first chunk's four-byte length, so the error comes from PNG decoding.
    writeBytes(bad, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});

    // Builds a fresh graph, task and context per call on the shared engine. The result is fetched
    // after waitUntilIdle, since submit hands the work over; for a bad file the failure leaves
    // this lambda as an exception, which messageOf turns into text.
    auto run = [&](const std::string& path) {
        auto root = boost::make_shared<Copy>("copy", makeFileReader(path));
        auto task = boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>("File Reader", root),
                                                        engine->newGraphRunnerContext());
        engine->submit(task);
        engine->waitUntilIdle();
        return task->getResultImage();
    };
    ImagePtr result = run(good);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bounds(), expected->bounds());
    EXPECT_EQ(samples8(*result), samples8(*expected));
    EXPECT_NE(messageOf([&] { run(bad); }).find("PNG error reading"), std::string::npos);
    engine->shutdownNow();
}

} // namespace hm::test
