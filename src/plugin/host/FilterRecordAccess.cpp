/*
 * Reads and sets the fields of the host's filter record in place, keeping no state of its own.
 * Rectangles and the image size live in two sets of fields, 16-bit ones in the record and 32-bit
 * ones in the big-document block, and using32BitCoordinates picks the set on each call. The title
 * and ICC profile come back as copies, and the dump gathers the same fields into log text.
 */
#include "plugin/host/EnhancedFilterRecord.h"

#include "plugin/hostapi/HostCodes.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace hm::ps {

namespace {

// Keeps the low 16 bits of each coordinate: 300 stays 300, but 40000 becomes -25536, so larger
// documents need the 32-bit fields.
HostRect16 narrow(const HostRect32& r)
{
    return {std::int16_t(r.top), std::int16_t(r.left), std::int16_t(r.bottom), std::int16_t(r.right)};
}

HostRect32 widen(const HostRect16& r) { return {r.top, r.left, r.bottom, r.right}; }

// Prints horizontal before vertical, unlike the field order: top 10, left 20, bottom 30, right 40
// gives "(20,10-40,30)".
std::string rectText(const HostRect32& r)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%ld,%ld-%ld,%ld)", long(r.left), long(r.top), long(r.right), long(r.bottom));
    return text;
}

// Horizontal comes first here too, so an image of 600 rows and 800 columns reads "(800,600)".
std::string pointText(const HostPoint32& p)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%ld,%ld)", long(p.h), long(p.v));
    return text;
}

} // namespace

// Switching copies nothing between the two sets of fields: a rectangle set earlier stays in the
// old set, and the getters then read the other one. Choose the mode before setting rectangles.
HostBigDocument* EnhancedFilterRecord::useBigDocument(bool on)
{
    HM_ASSERT(bigDocumentData);
    bigDocumentData->PluginUsing32BitCoordinates = on ? 1 : 0;
    return bigDocumentData;
}

// The null test lets callers use bigDocumentData without a check of their own once this returns
// true.
bool EnhancedFilterRecord::using32BitCoordinates() const
{
    return bigDocumentData != nullptr && bigDocumentData->PluginUsing32BitCoordinates != 0;
}

HostPoint32 EnhancedFilterRecord::imageSize32() const
{
    if (using32BitCoordinates())
        return bigDocumentData->imageSize32;
    // The vertical size goes first, to match the order of the 32-bit point.
    return {imageSize.v, imageSize.h};
}

void EnhancedFilterRecord::setInRect(const HostRect32& r)
{
    if (using32BitCoordinates())
        bigDocumentData->inRect32 = r;
    else
        inRect = narrow(r);
}

void EnhancedFilterRecord::setOutRect(const HostRect32& r)
{
    if (using32BitCoordinates())
        bigDocumentData->outRect32 = r;
    else
        outRect = narrow(r);
}

void EnhancedFilterRecord::setMaskRect(const HostRect32& r)
{
    if (using32BitCoordinates())
        bigDocumentData->maskRect32 = r;
    else
        maskRect = narrow(r);
}

HostRect32 EnhancedFilterRecord::getInRect() const
{
    return using32BitCoordinates() ? bigDocumentData->inRect32 : widen(inRect);
}

HostRect32 EnhancedFilterRecord::getOutRect() const
{
    return using32BitCoordinates() ? bigDocumentData->outRect32 : widen(outRect);
}

void EnhancedFilterRecord::setInPlanes(std::int16_t lo, std::int16_t hi)
{
    inLoPlane = lo;
    inHiPlane = hi;
}

void EnhancedFilterRecord::setOutPlanes(std::int16_t lo, std::int16_t hi)
{
    outLoPlane = lo;
    outHiPlane = hi;
}

void EnhancedFilterRecord::setInputPadding(std::int16_t columns) { inputPadding = columns; }
void EnhancedFilterRecord::setOutputPadding(std::int16_t columns) { outputPadding = columns; }
void EnhancedFilterRecord::setInputRate(std::int32_t fixed16) { inputRate = fixed16; }

void EnhancedFilterRecord::requestMaxMemory() { HM_LOG(PLUGIN_EMERGENCY, "IGNORING requestMaxMemory"); }

void EnhancedFilterRecord::dumpFilterRecord(int severity) const
{
    // Leaves before any text is built when the severity is not logged.
    if (!logging::isLogged(severity))
        return;
    const bool big = using32BitCoordinates();
    // filterRect has no accessor, so the choice of fields is made here.
    const HostRect32 filter = big ? bigDocumentData->filterRect32 : widen(filterRect);
    const HostRect32 out = getOutRect();
    HM_LOG(severity, " maxSpace=", maxSpace, " bufferSpace=", bufferSpace, " planes=", planes, " inRowBytes=",
           inRowBytes, " outRowBytes=", outRowBytes, " imageSize=", pointText(imageSize32()), " filterRect=",
           rectText(filter), " inRect=", rectText(getInRect()), " outRect=", rectText(out));
    HM_LOG(severity, " isFloating=", int(isFloating), " haveMask=", int(haveMask), " maskRowBytes=", maskRowBytes,
           " supportsPadding=", int(supportsPadding), " inputPadding=", inputPadding, " outputPadding=", outputPadding,
           " supportsAlternateLayouts=", int(supportsAlternateLayouts), " wantLayout=", wantLayout);
    HM_LOG(severity, " inColumnBytes=", inColumnBytes, " inPlaneBytes=", inPlaneBytes, " inLoPlane=", inLoPlane,
           " inHiPlane=", inHiPlane, " outLoPlane=", outLoPlane, " outHiPlane=", outHiPlane, " outColumnBytes=",
           outColumnBytes, " outPlaneBytes=", outPlaneBytes, " bitDepth=", depth);
}

std::string EnhancedFilterRecord::documentTitle() const
{
    if (propertyProcs == nullptr || propertyProcs->GetProperty == nullptr || handleProcs == nullptr)
        return {};
    intptr_t simple = 0;
    HostHandle h = nullptr;
    // A host error or a null handle counts as no title; the number returned through simple is not
    // used.
    if (propertyProcs->GetProperty(HOST_PROPERTY_SIGNATURE, HOST_PROPERTY_TITLE, 0, &simple, &h) != 0 || h == nullptr)
        return {};
    // The zero fill ends the text, since the property's bytes are copied without relying on a
    // terminator of their own.
    char buffer[400] = {};
    const std::int32_t size = handleProcs->GetSize(h);
    if (size > 0) {
        if (const char* bytes = handleProcs->Lock(h, 0)) {
            // At most 399 bytes are copied, so the last zero survives: a 500-byte title keeps its
            // first 399 bytes, a 12-byte one is copied whole.
            std::memcpy(buffer, bytes, std::min<std::size_t>(std::size_t(size), sizeof buffer - 1));
            handleProcs->Unlock(h);
        }
    }
    // Reached also when the size is zero or the lock gives null, so the handle is disposed of on
    // those paths too and the title is "".
    handleProcs->Dispose(h);
    // The title ends at the first zero byte, even if the property held more after it.
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::vector<std::uint8_t> EnhancedFilterRecord::documentIccProfile() const
{
    // A size of zero or less is refused here because it would give the copy below an empty or
    // backward range.
    if (documentInfo == nullptr || documentInfo->iccProfileData == nullptr || documentInfo->iccProfileSize <= 0)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(documentInfo->iccProfileData);
    // Copies the bytes, so the result stays valid whatever the host later does with its profile
    // data.
    return {bytes, bytes + documentInfo->iccProfileSize};
}

} // namespace hm::ps
