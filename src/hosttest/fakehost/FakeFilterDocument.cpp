#include "hosttest/fakehost/FakeFilterDocument.h"

#include "plugin/hostapi/HostCodes.h"
#include "util/Assert.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace hm::fake {

namespace {

FakeFilterDocument* theDocument = nullptr;

HostErr advanceState() { return theDocument != nullptr ? theDocument->advance() : HostErr(HOST_PARAM_ERR); }

// Far beyond any test document: a request this large is refused as the host would.
constexpr std::uint64_t kLargestBuffer = std::uint64_t(1) << 32;

} // namespace

FakeFilterDocument::FakeFilterDocument(FakeHost& host, std::int32_t width, std::int32_t height, std::int32_t depth,
                                       std::vector<std::uint8_t> samples)
    : host_(host), width_(width), height_(height), depth_(depth), samples_(std::move(samples))
{
    HM_ASSERT(theDocument == nullptr);
    HM_ASSERT(width > 0 && height > 0 && (depth == 8 || depth == 16));
    HM_ASSERT(samples_.size() == std::size_t(width) * std::size_t(height) * 3 * std::size_t(depth / 8));
    theDocument = this;
    // Taken once: the host's own accessor sets the fields from its layer document.
    record_ = host_.filterRecord();
    record_->planes = 3;
    record_->imageMode = depth_ == 16 ? 11 : 3;
    record_->depth = depth_;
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
    record_->inData = record_->outData = nullptr;
    record_->advanceState = nullptr;
    theDocument = nullptr;
}

HostFilterRecord* FakeFilterDocument::record() { return record_; }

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

bool FakeFilterDocument::fill(Area& area, const HostRect32& r, int lo, int hi, const std::vector<std::uint8_t>& source)
{
    // The same request again keeps the buffer the plug-in already holds.
    if (!area.bytes.empty() && area.rect.top == r.top && area.rect.left == r.left && area.rect.bottom == r.bottom &&
        area.rect.right == r.right && area.lo == lo && area.planes == hi - lo + 1)
        return true;
    area = Area{};
    if (r.bottom <= r.top || r.right <= r.left)
        return true;
    if (lo < 0 || hi > 2 || hi < lo)
        return false;
    const int planes = hi - lo + 1;
    const std::size_t sampleBytes = std::size_t(depth_ / 8);
    const std::uint64_t columns = std::uint64_t(std::int64_t(r.right) - r.left);
    const std::uint64_t rows = std::uint64_t(std::int64_t(r.bottom) - r.top);
    const std::uint64_t rowBytes = columns * std::uint64_t(planes) * sampleBytes;
    if (rowBytes > std::uint64_t(INT32_MAX) || rowBytes * rows > kLargestBuffer)
        return false;
    area.rect = r;
    area.lo = lo;
    area.planes = planes;
    area.rowBytes = std::int32_t(rowBytes);
    area.bytes.assign(std::size_t(rowBytes * rows) + kGuardBytes, kSentinel);
    for (std::int64_t y = std::max<std::int64_t>(r.top, 0); y < std::min<std::int64_t>(r.bottom, height_); ++y)
        for (std::int64_t x = std::max<std::int64_t>(r.left, 0); x < std::min<std::int64_t>(r.right, width_); ++x) {
            const std::uint8_t* from = source.data() + (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 3 * sampleBytes;
            std::uint8_t* to = area.bytes.data() + std::size_t(y - r.top) * std::size_t(rowBytes) +
                               std::size_t(x - r.left) * std::size_t(planes) * sampleBytes;
            std::memcpy(to, from + std::size_t(lo) * sampleBytes, std::size_t(planes) * sampleBytes);
        }
    return true;
}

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
        in_ = out_ = Area{};
        return it->second;
    }
    if (!fill(in_, inRect, r->inLoPlane, r->inHiPlane, samples_))
        return HOST_PARAM_ERR;
    const bool wantsOutput = outRect.bottom > outRect.top && outRect.right > outRect.left;
    if (!fill(out_, outRect, r->outLoPlane, r->outHiPlane, samples_))
        return HOST_PARAM_ERR;
    outputRequested_ = outputRequested_ || wantsOutput;
    r->inData = in_.bytes.empty() ? nullptr : in_.bytes.data();
    r->inRowBytes = in_.rowBytes;
    r->outData = out_.bytes.empty() ? nullptr : out_.bytes.data();
    r->outRowBytes = out_.rowBytes;
    return 0;
}

bool FakeFilterDocument::areaIntact(const Area& area) const
{
    if (area.bytes.empty())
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
            const std::uint8_t* p = area.bytes.data() + std::size_t(y) * std::size_t(area.rowBytes) + std::size_t(x) * pixelBytes;
            for (std::size_t b = 0; b < pixelBytes; ++b)
                if (p[b] != kSentinel)
                    return false;
        }
    return std::all_of(area.bytes.end() - std::ptrdiff_t(kGuardBytes), area.bytes.end(),
                       [](std::uint8_t b) { return b == kSentinel; });
}

bool FakeFilterDocument::sentinelIntact() const { return areaIntact(in_) && areaIntact(out_); }

std::vector<std::uint8_t> FakeFilterDocument::result() const
{
    std::vector<std::uint8_t> pixels = samples_;
    if (out_.bytes.empty() || out_.planes != 3)
        return pixels;
    const std::size_t pixelBytes = 3 * std::size_t(depth_ / 8);
    for (std::int64_t y = std::max<std::int64_t>(out_.rect.top, 0); y < std::min<std::int64_t>(out_.rect.bottom, height_); ++y)
        for (std::int64_t x = std::max<std::int64_t>(out_.rect.left, 0); x < std::min<std::int64_t>(out_.rect.right, width_); ++x)
            std::memcpy(pixels.data() + (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * pixelBytes,
                        out_.bytes.data() + std::size_t(y - out_.rect.top) * std::size_t(out_.rowBytes) +
                            std::size_t(x - out_.rect.left) * pixelBytes,
                        pixelBytes);
    return pixels;
}

} // namespace hm::fake
