// hm-bench io --in FILE --out FILE [--repeat N] [--baseline]: reads a JPEG, PNG or TIFF
// file the way the editor does (a FileReader preflighted in a run context on a worker of
// a fork-join pool of one worker per processor) and writes it
// with the writer of the output's extension, N times each; the figures are medians.
// It also times the first touch of a fresh image buffer of the input's size, from the
// pixel pool and from plain malloc (4 KiB pages).
// --baseline also times libjpeg on its own for JPEG files: decoding into a reused strip
// (as djpeg does), decoding into a fresh buffer of the image's size, and encoding the
// image at the writer's settings to /dev/null (as cjpeg does); and, where the djpeg and
// cjpeg programs are installed, runs them on the same file (djpeg to a PPM file, cjpeg
// of that at the writer's quality), with the ratio of read + write to their sum.
// hm-bench io --make WxH --out FILE [--bits 16] writes a synthetic photograph-like
// picture of that size, for timing big files.  Both print the written file's size.

#include "Bench.h"

#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "tincture/JPEGWriter.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/PNGWriter.h"
#include "tincture/TIFFWriter.h"
#include "tincture/nodes/FileReader.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/RecursiveAction.h"
#include "util/fj/Submission.h"

#include <boost/make_shared.hpp>

#include <jpeglib.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace hm::bench {

namespace {

// libjpeg alone, for comparison with the reader: into a strip of 32 rows reused for the
// whole image, or into a fresh buffer laid out as the reader's image (whose pages the
// decoder touches for the first time, as the reader's do).
double libDecodeMs(const std::string& path, PixelPool& pool, bool fullImage)
{
    const auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        throw std::runtime_error("cannot open " + path);
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const JDIMENSION width = cinfo.output_width, height = cinfo.output_height;
    const std::size_t stride = std::size_t(width) * 3;
    const std::size_t rows = fullImage ? height : 32;
    auto* buffer = static_cast<std::uint8_t*>(pool.allocate(stride * rows, 0));
    JSAMPROW pointers[32];
    while (cinfo.output_scanline < height) {
        const JDIMENSION y = cinfo.output_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(32, height - y);
        for (JDIMENSION i = 0; i < n; ++i)
            pointers[i] = buffer + stride * (fullImage ? y + i : i);
        jpeg_read_scanlines(&cinfo, pointers, n);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    pool.deallocate(buffer, stride * rows);
    return msSince(start);
}

// libjpeg alone encoding an RGB8 image with the writer's settings, to /dev/null.
double libEncodeMs(const Image& image)
{
    const auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen("/dev/null", "wb");
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(image.bounds().width());
    cinfo.image_height = JDIMENSION(image.bounds().height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = image.pixelAt(0, std::int32_t(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
    return msSince(start);
}

// Writes every byte of a fresh buffer of `bytes` once, as a decoder does.
double firstTouchMs(std::size_t bytes, PixelPool* pool)
{
    void* p = pool ? pool->allocate(bytes, 0) : std::malloc(bytes);
    if (p == nullptr)
        throw std::bad_alloc();
    const auto start = std::chrono::steady_clock::now();
    std::memset(p, 0x5A, bytes);
    const double ms = msSince(start);
    if (pool)
        pool->deallocate(p, bytes);
    else
        std::free(p);
    return ms;
}

// The program's run time, or a negative number when it cannot be run.
double runMs(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return msSince(start);
}

// A reader's preflight as a pool task, as a render runs it.
class Preflight : public util::fj::RecursiveAction {
public:
    Preflight(const FileReader& reader, GraphRunnerContext& ctx) : reader_(reader), ctx_(ctx) {}

protected:
    void compute() override { reader_.preflight(ctx_); }

private:
    const FileReader& reader_;
    GraphRunnerContext& ctx_;
};

bool isJPEG(const std::string& path)
{
    const std::string ext = lowerExtension(path);
    return ext == ".jpg" || ext == ".jpeg";
}

int ioBench(const Args& args)
{
    auto pool = makeMallocBufferAllocator();
    const std::string out = option(args, "--out", "");
    const std::string make = option(args, "--make", "");
    if (out.empty())
        throw std::runtime_error("usage: io --in FILE --out FILE [--repeat N] [--baseline] | io --make WxH --out FILE [--bits 16]");
    if (!make.empty()) {
        const auto [width, height] = pictureSize(make, "--make");
        ImagePtr picture = syntheticPicture(*pool, width, height, option(args, "--bits", "8") == "16");
        const auto start = std::chrono::steady_clock::now();
        FullSizeRender::makeFileWriter(out)->write(picture);
        print("write_ms", msSince(start), "ms");
        print("file_bytes", double(std::filesystem::file_size(out)), "B");
        print("pixels", double(width) * height, "px");
        return 0;
    }

    const std::string in = option(args, "--in", "");
    const int repeat = positiveCount(option(args, "--repeat", "1"), "--repeat");
    const bool baseline = std::find(args.begin(), args.end(), "--baseline") != args.end();
    const bool jpegToJPEG = isJPEG(in) && isJPEG(out);
    const std::string ppm = out + ".bench.ppm";
    const std::string cjpegOut = out + ".bench.jpg";
    std::vector<double> reads, writes, djpeg, cjpeg, touchPool, touchMalloc;
    bool programs = baseline && jpegToJPEG;
    ImagePtr image;
    auto workers = boost::make_shared<util::fj::ForkJoinPool>(0);
    workers->startWorkers();
    struct Stop {
        util::fj::ForkJoinPool& pool;
        ~Stop() { pool.terminate(); }
    } stop{*workers};
    // Rounds interleave, so that load from elsewhere falls on every figure alike.
    for (int i = 0; i < repeat; ++i) {
        image.reset();
        GraphRunnerContextPtr ctx(new GraphRunnerContext(*pool));
        auto reader = boost::make_shared<FileReader>(in);
        ctx->establishNodeId(*reader);
        auto start = std::chrono::steady_clock::now();
        workers->submit(boost::make_shared<Preflight>(*reader, *ctx))->awaitInvoke();
        reads.push_back(msSince(start));
        image = ctx->getImage(*reader);
        start = std::chrono::steady_clock::now();
        FullSizeRender::makeFileWriter(out)->write(image);
        writes.push_back(msSince(start));
        const std::size_t bytes = std::size_t(image->bounds().width()) * image->bounds().height() *
                                  image->colorMode().bytesPerPixel;
        touchPool.push_back(firstTouchMs(bytes, pool.get()));
        touchMalloc.push_back(firstTouchMs(bytes, nullptr));
        if (programs) {
            djpeg.push_back(runMs({"djpeg", "-outfile", ppm, in}));
            cjpeg.push_back(runMs({"cjpeg", "-quality", "95", "-outfile", cjpegOut, ppm}));
            programs = djpeg.back() >= 0 && cjpeg.back() >= 0;
        }
    }
    std::filesystem::remove(ppm);
    std::filesystem::remove(cjpegOut);
    print("read_ms", median(reads), "ms");
    print("write_ms", median(writes), "ms");
    print("file_bytes", double(std::filesystem::file_size(out)), "B");
    print("first_touch_pool_ms", median(touchPool), "ms");
    print("first_touch_malloc_ms", median(touchMalloc), "ms");
    if (programs) {
        print("djpeg_ms", median(djpeg), "ms");
        print("cjpeg_ms", median(cjpeg), "ms");
        print("read_write_per_djpeg_cjpeg", (median(reads) + median(writes)) / (median(djpeg) + median(cjpeg)), "x");
    } else if (baseline && jpegToJPEG) {
        std::fprintf(stderr, "hm-bench io: djpeg and cjpeg could not be run; no ratio\n");
    }
    std::vector<double> libStream, libFull, libEncode;
    if (baseline && isJPEG(in)) {
        for (int i = 0; i < repeat; ++i) {
            libStream.push_back(libDecodeMs(in, *pool, false));
            libFull.push_back(libDecodeMs(in, *pool, true));
        }
        print("lib_decode_strip_ms", median(libStream), "ms");
        print("lib_decode_full_ms", median(libFull), "ms");
    }
    if (baseline && isJPEG(out) && image->colorMode() == ColorModeRGB8()) {
        for (int i = 0; i < repeat; ++i)
            libEncode.push_back(libEncodeMs(*image));
        print("lib_encode_ms", median(libEncode), "ms");
    }
    print("pixels", double(image->bounds().width()) * double(image->bounds().height()), "px");
    return 0;
}

const Register registerIo("io", ioBench);

} // namespace

} // namespace hm::bench
