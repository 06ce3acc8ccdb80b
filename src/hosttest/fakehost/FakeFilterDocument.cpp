/*
 * Plays the host's side of a filter call over an image held in memory. The constructor makes the
 * host's filter record describe the image, and each advanceState from the plug-in then lands in
 * advance(), which cuts the requested rectangles out of the samples into an input and an output
 * buffer. The samples themselves are never changed: the plug-in's work stays in the output buffer
 * until result() lays it over a copy. Bytes outside the image are filled with a sentinel that
 * sentinelIntact() looks for afterwards. A file-level pointer links the record's plain function
 * pointer to the one live document.
 */
#include "hosttest/fakehost/FakeFilterDocument.h"

#include "plugin/hostapi/HostCodes.h"
#include "util/Assert.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>

namespace hm::fake {

namespace {

// The record's callback has no context argument, so it finds its document here. The constructor
// sets the pointer and the destructor clears it.
FakeFilterDocument* theDocument = nullptr;

HostErr advanceState() { return theDocument != nullptr ? theDocument->advance() : HostErr(HOST_PARAM_ERR); }

// Far beyond any test document: a request this large is refused as the host would.
constexpr std::uint64_t kLargestBuffer = std::uint64_t(1) << 32;

// body(y0, y1) over the rows [top, bottom) in bands on the machine's cores, as a host
// hands a large buffer over; a small buffer, or a thread that cannot be had, leaves
// the rest to this thread.  Every thread started is joined.
template <class Body>
void forRowBands(std::int64_t top, std::int64_t bottom, std::uint64_t rowBytes, const Body& body)
{
    // At least 8 MiB per band: a 40 MiB buffer of many rows on 16 cores gives 5 bands, while 7 MiB
    // gives 0, which the clamp raises to 1, so no thread is started.
    constexpr std::uint64_t kBandBytes = std::uint64_t(8) << 20;
    const std::int64_t rows = bottom - top;
    // hardware_concurrency may answer 0 when the count is unknown.
    const auto cores = std::int64_t(std::max(1u, std::thread::hardware_concurrency()));
    // Needs at least one row, or the clamp's upper bound would fall below its lower one; fill
    // returns on an empty rectangle before it gets here.
    const std::int64_t bands = std::clamp<std::int64_t>(std::int64_t(rowBytes * std::uint64_t(rows) / kBandBytes), 1,
                                                        std::min(cores, rows));
    const std::int64_t perBand = (rows + bands - 1) / bands;
    std::vector<std::thread> threads;
    std::int64_t y = top;
    try {
        for (std::int64_t b = 1; b < bands; ++b) {
            // y is captured by value because the loop moves it on; body may be a reference because
            // the threads are joined before this function returns.
            threads.emplace_back([&body, y, perBand] { body(y, y + perBand); });
            // Moves on only once the thread exists: when starting it throws, y still marks the
            // first row not handed out, and the call after the loop begins there.
            y += perBand;
        }
    } catch (const std::system_error&) {
    }
    body(y, bottom);
    for (std::thread& t : threads)
        t.join();
}

} // namespace

FakeFilterDocument::FakeFilterDocument(FakeHost& host, std::int32_t width, std::int32_t height, std::int32_t depth,
                                       std::vector<std::uint8_t> samples)
    : host_(host), width_(width), height_(height), depth_(depth), samples_(std::move(samples))
{
    HM_ASSERT(theDocument == nullptr);
    HM_ASSERT(width > 0 && height > 0 && (depth == 8 || depth == 16));
    // fill and result index the samples without checking again, so the size must match exactly: 4
    // x 2 pixels at 16 bits need 4 * 2 * 3 * 2 = 48 bytes.
    HM_ASSERT(samples_.size() == std::size_t(width) * std::size_t(height) * 3 * std::size_t(depth / 8));
    theDocument = this;
    // Taken once: the host's own accessor sets the fields from its layer document.
    record_ = host_.filterRecord();
    record_->planes = 3;
    record_->imageMode = depth_ == 16 ? 11 : 3;
    record_->depth = depth_;
    // The pixels are RGB, but the record tells the host's document as it stands: a grey
    // one has one plane, a 32-bit one the host's 96-bit RGB mode.
    if (host_.document) {
        // Any mode but RGB is told as grey, and this test comes first, so a 32-bit grey document
        // gets kGreyMode and not kRGB96Mode.
        if (host_.document->mode != HOST_MODE_RGB) {
            record_->planes = 1;
            record_->imageMode = kGreyMode;
        } else if (host_.document->depth == 32) {
            record_->imageMode = kRGB96Mode;
        }
    }
    // Height comes before width. The 16-bit fields can hold sizes up to 32767; the 32-bit ones
    // below carry larger documents.
    record_->imageSize = {std::int16_t(height_), std::int16_t(width_)};
    record_->filterRect = {0, 0, std::int16_t(height_), std::int16_t(width_)};
    if (record_->bigDocumentData != nullptr) {
        record_->bigDocumentData->imageSize32 = {height_, width_};
        record_->bigDocumentData->filterRect32 = {0, 0, height_, width_};
    }
    record_->advanceState = advanceState;
}

FakeFilterDocument::~FakeFilterDocument()
{
    // The record belongs to the host and outlives this object, so it must not keep pointers into
    // buffers that are about to be freed. The host must therefore be destroyed after the document.
    record_->inData = record_->outData = nullptr;
    record_->advanceState = nullptr;
    theDocument = nullptr;
}

HostFilterRecord* FakeFilterDocument::record() { return record_; }

// Prints the planes and padding as asked, before any check, so refused and invalid requests show
// up in requests() too.
std::string FakeFilterDocument::describeRequest(const char* which, const HostRect32& r, int lo, int hi,
                                                int padding) const
{
    std::ostringstream text;
    text << which << " ";
    if (r.bottom <= r.top || r.right <= r.left)
        text << "none";
    else
        text << "(" << r.top << "," << r.left << "," << r.bottom << "," << r.right << ") planes " << lo << "-" << hi
             << " padding " << padding;
    return text.str();
}

// Keeps memory and capacity for the next request; total at 0 is what makes data() answer null.
void FakeFilterDocument::Area::clear()
{
    total = 0;
    rect = {};
    lo = planes = 0;
    rowBytes = 0;
}

void FakeFilterDocument::Area::reserve(std::size_t bytes)
{
    if (bytes <= capacity)
        return;
    // Frees the old block before making the larger one, so the two never take up space together.
    // The old contents are lost.
    memory.reset();
    memory.reset(new std::uint8_t[bytes]);
    capacity = bytes;
}

// Zeroes the buffers without clearing their areas, so it belongs before the first advanceState:
// afterwards, a repeated request would be answered with the zeroed buffer.
void FakeFilterDocument::reserveHostMemory(std::int32_t columns, std::int32_t rows)
{
    HM_ASSERT(columns > 0 && rows > 0);
    const std::size_t bytes = std::size_t(columns) * std::size_t(rows) * 3 * std::size_t(depth_ / 8) + kGuardBytes;
    for (Area* area : {&in_, &out_}) {
        area->reserve(bytes);
        std::memset(area->memory.get(), 0, area->capacity);
    }
}

// True with an empty area for an empty rectangle, false with an empty area for bad planes or too
// large a size. A request that differs from the last is cut afresh from source, so anything the
// plug-in wrote into the earlier output buffer is dropped.
bool FakeFilterDocument::fill(Area& area, const HostRect32& r, int lo, int hi, const std::vector<std::uint8_t>& source)
{
    // The same request again keeps the buffer the plug-in already holds.
    if (!area.empty() && area.rect.top == r.top && area.rect.left == r.left && area.rect.bottom == r.bottom &&
        area.rect.right == r.right && area.lo == lo && area.planes == hi - lo + 1)
        return true;
    area.clear();
    if (r.bottom <= r.top || r.right <= r.left)
        return true;
    if (lo < 0 || hi > 2 || hi < lo)
        return false;
    const int planes = hi - lo + 1;
    const std::size_t sampleBytes = std::size_t(depth_ / 8);
    const std::size_t pixelBytes = std::size_t(planes) * sampleBytes;
    // Widened before subtracting, so that extreme 32-bit coordinates cannot overflow.
    const std::uint64_t columns = std::uint64_t(std::int64_t(r.right) - r.left);
    const std::uint64_t rows = std::uint64_t(std::int64_t(r.bottom) - r.top);
    const std::uint64_t rowBytes = columns * std::uint64_t(planes) * sampleBytes;
    // The record's row bytes are a signed 32-bit field. Once the first test has passed, the
    // product in the second fits 64 bits.
    if (rowBytes > std::uint64_t(INT32_MAX) || rowBytes * rows > kLargestBuffer)
        return false;
    area.rect = r;
    area.lo = lo;
    area.planes = planes;
    area.rowBytes = std::int32_t(rowBytes);
    area.reserve(std::size_t(rowBytes * rows) + kGuardBytes);
    area.total = std::size_t(rowBytes * rows) + kGuardBytes;

    // The document's columns of each row, the sentinel around them.
    const std::int64_t x0 = std::clamp<std::int64_t>(0, r.left, r.right);
    // Clamped against x0, so the inside part is never negative. With width 100, columns -2 to 104
    // and three 8-bit planes, a row is 6 sentinel bytes, 300 copied and 12 sentinel bytes.
    const std::int64_t x1 = std::clamp<std::int64_t>(width_, x0, r.right);
    const std::size_t before = std::size_t(x0 - r.left) * pixelBytes;
    const std::size_t inside = std::size_t(x1 - x0) * pixelBytes;
    const std::size_t sourcePixel = 3 * sampleBytes;
    forRowBands(r.top, r.bottom, rowBytes, [&](std::int64_t y0, std::int64_t y1) {
        for (std::int64_t y = y0; y < y1; ++y) {
            std::uint8_t* row = area.data() + std::size_t(y - r.top) * std::size_t(rowBytes);
            // The test on inside also keeps the source offset below from being worked out with an
            // x0 that lies outside the image.
            if (y < 0 || y >= height_ || inside == 0) {
                std::memset(row, kSentinel, std::size_t(rowBytes));
                continue;
            }
            std::memset(row, kSentinel, before);
            const std::uint8_t* from = source.data() +
                                       (std::size_t(y) * std::size_t(width_) + std::size_t(x0)) * sourcePixel +
                                       std::size_t(lo) * sampleBytes;
            std::uint8_t* to = row + before;
            // Three planes mean lo is 0, so the row is one contiguous copy; fewer planes are
            // picked out pixel by pixel.
            if (planes == 3) {
                std::memcpy(to, from, inside);
            } else {
                for (std::int64_t x = x0; x < x1; ++x, from += sourcePixel, to += pixelBytes)
                    std::memcpy(to, from, pixelBytes);
            }
            std::memset(row + before + inside, kSentinel, std::size_t(rowBytes) - before - inside);
        }
    });
    std::memset(area.data() + area.total - kGuardBytes, kSentinel, kGuardBytes);
    return true;
}

// The call is counted and logged first, then a planned refusal applies, then both areas are
// filled. The record gets its new pointers only when both fills succeeded.
HostErr FakeFilterDocument::advance()
{
    ++advanceCalls_;
    HostFilterRecord* r = record_;
    const bool big = r->bigDocumentData != nullptr && r->bigDocumentData->PluginUsing32BitCoordinates != 0;
    const HostRect32 inRect =
        big ? r->bigDocumentData->inRect32 : HostRect32{r->inRect.top, r->inRect.left, r->inRect.bottom, r->inRect.right};
    const HostRect32 outRect = big ? r->bigDocumentData->outRect32
                                   : HostRect32{r->outRect.top, r->outRect.left, r->outRect.bottom, r->outRect.right};
    requests_.push_back(describeRequest("in", inRect, r->inLoPlane, r->inHiPlane, r->inputPadding) + "; " +
                        describeRequest("out", outRect, r->outLoPlane, r->outHiPlane, r->outputPadding));
    if (auto it = refusals_.find(advanceCalls_); it != refusals_.end()) {
        r->inData = r->outData = nullptr;
        // Emptying the areas makes a later identical request cut fresh buffers instead of finding
        // the old ones.
        in_.clear();
        out_.clear();
        return it->second;
    }
    if (!fill(in_, inRect, r->inLoPlane, r->inHiPlane, samples_))
        return HOST_PARAM_ERR;
    const bool wantsOutput = outRect.bottom > outRect.top && outRect.right > outRect.left;
    if (!fill(out_, outRect, r->outLoPlane, r->outHiPlane, samples_))
        return HOST_PARAM_ERR;
    outputRequested_ = outputRequested_ || wantsOutput;
    r->inData = in_.data();
    r->inRowBytes = in_.rowBytes;
    r->outData = out_.data();
    r->outRowBytes = out_.rowBytes;
    return 0;
}

// Pixels inside the document may hold anything and are skipped; the rest of the rectangle and the
// guard block must still be kSentinel. A stray write of that same byte value goes unnoticed.
bool FakeFilterDocument::areaIntact(const Area& area) const
{
    if (area.empty())
        return true;
    const std::size_t sampleBytes = std::size_t(depth_ / 8);
    const std::size_t pixelBytes = std::size_t(area.planes) * sampleBytes;
    const std::int64_t rows = std::int64_t(area.rect.bottom) - area.rect.top;
    const std::int64_t columns = std::int64_t(area.rect.right) - area.rect.left;
    for (std::int64_t y = 0; y < rows; ++y)
        for (std::int64_t x = 0; x < columns; ++x) {
            const std::int64_t docX = area.rect.left + x;
            const std::int64_t docY = area.rect.top + y;
            if (docX >= 0 && docX < width_ && docY >= 0 && docY < height_)
                continue;
            const std::uint8_t* p = area.data() + std::size_t(y) * std::size_t(area.rowBytes) + std::size_t(x) * pixelBytes;
            for (std::size_t b = 0; b < pixelBytes; ++b)
                if (p[b] != kSentinel)
                    return false;
        }
    return std::all_of(area.data() + area.total - kGuardBytes, area.data() + area.total,
                       [](std::uint8_t b) { return b == kSentinel; });
}

bool FakeFilterDocument::sentinelIntact() const { return areaIntact(in_) && areaIntact(out_); }

// Only the latest output buffer counts, and only with all three planes; otherwise the samples come
// back unchanged. The loops are cut to the image, so rows -2 to 10 of an 8-row document copy rows
// 0 to 7.
std::vector<std::uint8_t> FakeFilterDocument::result() const
{
    std::vector<std::uint8_t> pixels = samples_;
    if (out_.empty() || out_.planes != 3)
        return pixels;
    const std::size_t pixelBytes = 3 * std::size_t(depth_ / 8);
    for (std::int64_t y = std::max<std::int64_t>(out_.rect.top, 0); y < std::min<std::int64_t>(out_.rect.bottom, height_); ++y)
        for (std::int64_t x = std::max<std::int64_t>(out_.rect.left, 0); x < std::min<std::int64_t>(out_.rect.right, width_); ++x)
            std::memcpy(pixels.data() + (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * pixelBytes,
                        out_.data() + std::size_t(y - out_.rect.top) * std::size_t(out_.rowBytes) +
                            std::size_t(x - out_.rect.left) * pixelBytes,
                        pixelBytes);
    return pixels;
}

} // namespace hm::fake
