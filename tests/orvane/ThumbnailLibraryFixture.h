#pragma once
// What the canvas tests and the thumbs bench build a thumbnail library from: the two
// badge pictures of the hover panel, and a stylet library made the way the main window
// makes it (every stylet of the engine, one row each, in the engine's order).
// Free of the test framework, so that hm-bench builds it too.

#include "orvane/gui/qt/ThumbnailStructure.h"
#include "tincture/Engine.h"
#include "util/PathHelper.h"

#include <QRgb>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hm::test {

// The colours of the badges that writeBadgeAssets draws, each a solid square.
inline constexpr QRgb kPlusBadge = 0xFF00C000;
inline constexpr QRgb kReplaceBadge = 0xFF0000C0;

// Writes "thumbnail-plus.svg" and "thumbnail-replace.svg" into dir.
void writeBadgeAssets(const std::string& dir);
// writeBadgeAssets into dir, which becomes the running OrvaneApp's asset folder.
void useBadgeAssets(const std::string& dir);

using CategoryList = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The stylet library over every stylet of the engine.  With categories, those (names
// of the members as the stylet ids) then "Imported Stylets" for the rest; without, the
// categories files as the editor reads them.  The categorized model has the engine.
std::unique_ptr<ThumbnailStructure> makeStyletLibrary(const EnginePtr& engine, const PathHelper& paths,
                                                      const CategoryList& categories = {});

} // namespace hm::test
