/*
 * Builds the stylet library and badge pictures that tests share. A library starts as one flat
 * model filled from the engine, which is then handed to a ThumbnailStructure and grouped into
 * categories, either those given by the caller or those the structure loads itself. The badges are
 * plain squares of known colour, so that a test can recognise one by a single pixel.
 */
#include "ThumbnailLibraryFixture.h"

#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/StyletLibrary.h"
#include "orvane/gui/qt/ThumbnailCanvasModel.h"
#include "orvane/gui/qt/ThumbnailModel.h"

#include <QStandardItemModel>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace hm::test {

namespace {

void writeSquare(const std::string& path, QRgb colour)
{
    char fill[8];
    // The mask drops the alpha byte, so 0xFF00C000 becomes "#00c000": seven characters and the
    // terminator, which fill the buffer exactly.
    std::snprintf(fill, sizeof fill, "#%06x", unsigned(colour & 0xFFFFFF));
    std::ofstream out(path, std::ios::binary);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">"
        << "<rect width=\"32\" height=\"32\" fill=\"" << fill << "\"/></svg>\n";
    // One check after the writing also covers a file that could not be opened, since the
    // insertions then fail too.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

void writeBadgeAssets(const std::string& dir)
{
    writeSquare(dir + "/thumbnail-plus.svg", kPlusBadge);
    writeSquare(dir + "/thumbnail-replace.svg", kReplaceBadge);
}

void useBadgeAssets(const std::string& dir)
{
    writeBadgeAssets(dir);
    PathHelper paths;
    paths.assetsDir = PathHelper::widen(dir);
    OrvaneApp::running().setPaths(paths);
}

std::unique_ptr<ThumbnailStructure> makeStyletLibrary(const EnginePtr& engine, const PathHelper& paths,
                                                      const CategoryList& categories)
{
    auto structure = std::make_unique<ThumbnailStructure>(paths);
    auto flat = std::make_unique<ThumbnailModel>(paths);
    flat->setEngine(engine);
    fillStyletLibrary(*flat, *engine);
    structure->setModel(std::move(flat));
    structure->categorizedModel()->setEngine(engine);
    if (categories.empty()) {
        structure->setSavesCategories(true);
        structure->loadCategories();
        return structure;
    }
    structure->clearCategories();
    for (const auto& [name, ids] : categories) {
        QStandardItemModel members;
        for (const std::string& id : ids) {
            // Only the name is set, as the ids are what tells the members apart here; appendRow
            // takes ownership of the item.
            auto* item = new QStandardItem;
            item->setData(QString::fromStdString(id), NameRole);
            members.appendRow(item);
        }
        structure->addCategoryFromModel(name, members);
    }
    structure->buildCategorizedModel();
    return structure;
}

} // namespace hm::test
