#pragma once
// The tags a TIFF writer carries over from the file it replaces.  A plain value; every
// field is absent or present with its value.  The orientation is carried because the
// pixels are read and written in the order the file stores them: the old file's
// orientation still says how to show them.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

namespace hm {

// One tag as libtiff holds it, to be set again on another file: its value's bytes in
// libtiff's own form, and how TIFFSetField takes it.
struct TIFFTagValue {
    enum class Form {
        Value,     // one number, by value
        Text,      // ASCII: its strings, each with its zero, as many as the file holds
        Array,     // a pointer to a fixed number of values
        Counted16, // a 16-bit count, then a pointer
        Counted32, // a 32-bit count, then a pointer
    };
    std::uint32_t tag = 0;
    Form form = Form::Value;
    int type = 0;         // the TIFFDataType
    bool floating = false; // a Value passed as double
    std::uint32_t count = 0;
    std::vector<std::uint8_t> bytes;
    std::string name;      // set for a tag libtiff does not know, which the writer declares
};

// A rational entry of a directory as the file stores it, numerator and denominator in
// turn.  libtiff hands most Exif rationals out as floats, which it would write back as
// another fraction (1/500 as 6021376/3010687857); the writer puts these words back.
struct TIFFRationalEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;  // RATIONAL or SRATIONAL
    std::vector<std::uint32_t> words;

    bool operator==(const TIFFRationalEntry&) const = default;
};

struct TIFFMetadata {
    std::optional<std::uint16_t> orientation;            // 274, only 1 .. 8
    std::optional<std::string> make;                     // 271
    std::optional<std::string> model;                    // 272
    std::optional<std::string> software;                 // 305
    std::optional<std::string> dateTime;                 // 306
    std::optional<std::vector<std::uint8_t>> xmp;        // 700 XMLPacket
    std::optional<std::vector<std::uint8_t>> photoshop;  // 34377
    // 34675, as stored: a writer keeps it only as the reader applied it (profileOfRGBSamples).
    std::optional<std::vector<std::uint8_t>> iccProfile;
    bool storesColours = true;  // RGB, YCbCr or a palette: not grey
    // The first image's other tags that describe the picture rather than its layout
    // (Artist, Copyright, ImageDescription, the resolution and its unit, tags libtiff
    // does not know ...), then its Exif and GPS directories.  Not kept: the layout, the
    // pointers to other directories and data (those two are written anew), and what
    // holds old pixels (Photoshop's layers).
    std::vector<TIFFTagValue> tags;
    std::vector<TIFFTagValue> exif;
    std::vector<TIFFTagValue> gps;
    // The rationals of those three directories as the old file stores them.
    std::vector<TIFFRationalEntry> rationals;
    std::vector<TIFFRationalEntry> exifRationals;
    std::vector<TIFFRationalEntry> gpsRationals;
};

// Sets the tags on the directory being written; false when libtiff refuses one (the
// handle's error says which).
bool setTIFFTags(TIFF* tif, const std::vector<TIFFTagValue>& tags);

// Writes each text of `tags` that holds several strings whole into the directory at
// `at` of the classic TIFF file open as `file`, over the entry of its tag that libtiff
// wrote cut at its first zero: the value goes at the end of the file.  False when the
// directory cannot be read or a write fails.
bool restoreTIFFTexts(std::FILE* file, std::uint64_t at, const std::vector<TIFFTagValue>& tags);

// The tags of the first image of the TIFF file at `path`; all absent when no file
// exists there or it is not a TIFF file (empty, or of another format).  Throws when a
// TIFF file is there but cannot be read: writing over it would lose what it carries.
TIFFMetadata readTIFFMetadata(const std::string& path);
// The rational entries of the directory at offset `at` (0: the first image's) of the
// TIFF file open as `file` (a stream that reads and seeks); none where the directory
// cannot be read.
std::vector<TIFFRationalEntry> readTIFFRationals(std::FILE* file, std::uint64_t at);
// Writes each entry's words over those of the entry of the same tag, type and count in
// that directory of `file`; false when the directory cannot be read or a write fails.
bool restoreTIFFRationals(std::FILE* file, std::uint64_t at, const std::vector<TIFFRationalEntry>& entries);
// The number of images (pages) of the TIFF file at `path`; 0 when no file exists there
// or it is not a TIFF file.  Throws as readTIFFMetadata does.
std::uint32_t tiffPageCount(const std::string& path);

} // namespace hm
