#pragma once
// The pixels of the test host's document as a filter plug-in meets them: the filter
// record's sizes, planes and mode follow the image, and the record's advanceState
// hands out the areas the plug-in asked for, as the host would.
//
// advanceState reads the requested input and output rectangles (32-bit when the
// plug-in switched 32-bit coordinates on, else the 16-bit ones), the planes and the
// padding, and makes a buffer for each non-empty request: the rectangle's columns and
// rows, the planes interleaved, rows packed (row bytes = columns x planes x sample
// bytes).  Samples inside the document are the document's (16-bit ones as 0..32768);
// columns past the document's right edge, and a guard block after the buffer's end,
// hold kSentinel bytes.  An empty request clears the pointer.  The output buffer starts
// as a copy of the input.
//
// After the call, result() is the document's pixels taken from the output buffer
// (the input where no output was asked for), and sentinelIntact() tells whether the
// plug-in wrote only inside the document.
//
// One at a time per process; made, used and destroyed on the host's thread.

#include "hosttest/fakehost/FakeHost.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hm::fake {

class FakeFilterDocument {
public:
    static constexpr std::uint8_t kSentinel = 0xA5;
    static constexpr std::size_t kGuardBytes = 256;
    // The host's image modes of documents the filter does not take.
    static constexpr std::int16_t kGreyMode = 1;
    static constexpr std::int16_t kRGB96Mode = 15;

    // samples: width x height pixels of three interleaved samples, 8-bit (depth 8) or
    // 16-bit in 0..32768 (depth 16), rows packed.
    FakeFilterDocument(FakeHost& host, std::int32_t width, std::int32_t height, std::int32_t depth,
                       std::vector<std::uint8_t> samples);
    ~FakeFilterDocument();
    FakeFilterDocument(const FakeFilterDocument&) = delete;
    FakeFilterDocument& operator=(const FakeFilterDocument&) = delete;

    // The host's record, sized and described for this document, advanceState ours;
    // tests may change any field afterwards.
    HostFilterRecord* record();

    // Before a call: makes the host's memory for an input and an output buffer of
    // columns x rows of three planes and touches it, as a host's own memory is warm when a filter runs; a
    // later request that fits uses it instead of fresh pages.
    void reserveHostMemory(std::int32_t columns, std::int32_t rows);

    // The nth advanceState (from 1) answers code and hands out no buffer; code 0 means
    // it answers success but still gives none.
    void refuseAdvance(int nth, HostErr code) { refusals_[nth] = code; }

    int advanceCalls() const { return advanceCalls_; }
    // One line per advanceState: "in (top,left,bottom,right) planes lo-hi padding p;
    // out ..." with "none" for an empty request.
    const std::vector<std::string>& requests() const { return requests_; }
    bool outputRequested() const { return outputRequested_; }
    bool sentinelIntact() const;
    std::vector<std::uint8_t> result() const;

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t depth() const { return depth_; }

    HostErr advance();

private:
    struct Area {
        // The host's memory for this buffer, kept from request to request; left
        // uninitialised when made, as fill writes every byte it hands out.
        std::unique_ptr<std::uint8_t[]> memory;
        std::size_t capacity = 0;
        std::size_t total = 0; // handed out now, with the guard block; 0 for none
        HostRect32 rect{};
        int lo = 0;
        int planes = 0;
        std::int32_t rowBytes = 0;
        bool empty() const { return total == 0; }
        std::uint8_t* data() const { return total != 0 ? memory.get() : nullptr; }
        // Hands out nothing; the memory stays the host's.
        void clear();
        void reserve(std::size_t bytes);
    };
    bool fill(Area& area, const HostRect32& r, int lo, int hi, const std::vector<std::uint8_t>& source);
    std::string describeRequest(const char* which, const HostRect32& r, int lo, int hi, int padding) const;
    bool areaIntact(const Area& area) const;

    FakeHost& host_;
    HostFilterRecord* record_ = nullptr;
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t depth_;
    std::vector<std::uint8_t> samples_;
    Area in_;
    Area out_;
    std::map<int, HostErr> refusals_;
    int advanceCalls_ = 0;
    bool outputRequested_ = false;
    std::vector<std::string> requests_;
};

} // namespace hm::fake
