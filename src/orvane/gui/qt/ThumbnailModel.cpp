/*
 * Holds recipes as rows of a Qt item model and moves them to and from list files. A top row
 * carries the whole recipe as text, and packages are parsed from that text again on demand, so the
 * engine must be set before a package is asked for or a file is read. Reading splits the file into
 * entries, parses each and keeps the raw bytes of those that fail; writing puts those bytes back
 * unchanged between the entries made from recipe text. Rows are built detached, under unique_ptr,
 * and handed to the model once complete.
 */
#include "orvane/gui/qt/ThumbnailModel.h"

#include "orvane/gui/qt/EditorSettings.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/ReportIgnored.h"
#include "tincture/NumberVal.h"
#include "util/ReplacingFile.h"
#include "util/readWholeFile.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace hm {

using logging::formatPointer;

namespace {

// The written form serves as the package's identity in removeBlueprint(), which compares these
// strings rather than pointers.
std::string packageText(const RecipePackage& package)
{
    std::ostringstream text;
    package.writeToStream(text);
    return text.str();
}

// The value roles of the knob row for knob i.
void setKnobRoles(QStandardItem& item, const Knob& knob, int i)
{
    const auto number = boost::dynamic_pointer_cast<const NumberVal>(knob.value);
    // A knob whose value is no NumberVal gets a fixed 100 and none of the range, reset or index
    // roles.
    if (!number) {
        item.setData(100, ValueRole);
        return;
    }
    // Shown as it is stored and rendered: a value from a file beyond the knob's range is
    // held to it; the row's recipe text keeps what the file said.
    const double held = number->clamped(number->value);
    item.setData(held, ValueRole);
    item.setData(held, ResetValueRole);
    item.setData(number->uiMax, MaximumRole);
    item.setData(number->uiMin, MinimumRole);
    item.setData(i, KnobIndexRole);
}

// Rows are made for the knobs of the first group alone; a package without groups yields null and
// gets no knob rows.
const KnobGroup* firstGroup(const RecipePackage& package)
{
    return package.knobGroups.empty() ? nullptr : &package.knobGroups.front();
}

std::unique_ptr<QStandardItem> newTopItem(const RecipePackage& package)
{
    // The row shows the blueprint's info name, while NameRole holds its id; indexNamed() therefore
    // finds rows by id, not by the text on screen.
    auto top = std::make_unique<QStandardItem>(QString::fromStdString(package.blueprint->info.name));
    top->setData(QString::fromStdString(package.blueprint->id), NameRole);
    top->setData(ThumbnailModel::recipeText(package), RecipeTextRole);
    return top;
}

// The lines of a list file, each without its line feed and with every CR removed, and
// where each stands in the file.
class ListLines {
public:
    explicit ListLines(const std::string& bytes) : bytes_(bytes) {}

    // False at the end of the file.
    bool next(std::string& line)
    {
        // A final line feed opens no further line: "a\n" gives "a", leaves position_ at 2, and the
        // next call returns false.
        if (position_ >= bytes_.size())
            return false;
        start_ = position_;
        const std::size_t feed = bytes_.find('\n', position_);
        const std::size_t stop = feed == std::string::npos ? bytes_.size() : feed;
        line.assign(bytes_, start_, stop - start_);
        // Only the copy loses its CRs; start_ and position_ go on counting raw bytes, so they can
        // be used to cut the original text. A line holding just a CR comes out empty and so ends
        // an entry.
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        position_ = feed == std::string::npos ? bytes_.size() : feed + 1;
        return true;
    }
    bool nextNonEmpty(std::string& line)
    {
        while (next(line))
            if (!line.empty())
                return true;
        return false;
    }
    // Where the last line read begins, and where the next one begins.
    std::size_t lineStart() const noexcept { return start_; }
    std::size_t position() const noexcept { return position_; }

private:
    // A reference, not a copy: the string must outlive this object and stay unchanged while lines
    // are read.
    const std::string& bytes_;
    std::size_t start_ = 0;
    std::size_t position_ = 0;
};

} // namespace

ThumbnailModel::ThumbnailModel(const PathHelper& paths, QObject* parent) : QStandardItemModel(parent), paths_(paths)
{
    HM_LOG(GUI_NOTICE, "ThumbnailModel::ctor ", formatPointer(this));
}

ThumbnailModel::~ThumbnailModel()
{
    HM_LOG(GUI_NOTICE, "ThumbnailModel::dtor ", formatPointer(this));
}

void ThumbnailModel::setEngine(EnginePtr engine) { eng_ = std::move(engine); }

QString ThumbnailModel::recipeText(const RecipePackage& package)
{
    std::ostringstream text;
    // The id goes in front as a line of its own; newUnreadItem() relies on the same layout when it
    // takes a name from the first line.
    text << package.blueprint->id << "\n";
    package.writeToStream(text);
    return QString::fromUtf8(text.str());
}

int ThumbnailModel::count() const { return rowCount(); }

RecipePackagePtr ThumbnailModel::blueprintAt(int row) const
{
    HM_ASSERT_F(row >= 0 && row < rowCount(), " blueprintAt: no top row %d of %d", row, rowCount());
    return blueprintFor(index(row, 0));
}

RecipePackagePtr ThumbnailModel::blueprintNamed(const std::string& name) const
{
    return blueprintFor(indexNamed(name));
}

RecipePackagePtr ThumbnailModel::blueprintFor(const QModelIndex& index) const
{
    // An index of a proxy over this model fails here and has to be mapped to the source first.
    HM_ASSERT(index.isValid() && index.model() == this);
    HM_ASSERT(eng_);
    return RecipePackage::loadFromString(index.data(RecipeTextRole).toString().toStdString(), eng_);
}

QModelIndex ThumbnailModel::indexForRow(int row) const { return index(row, 0); }

QModelIndex ThumbnailModel::indexNamed(const std::string& name) const
{
    // Compared as UTF-8 bytes, so case and differing Unicode compositions count as different
    // names; the first match wins.
    const QByteArray wanted = QByteArray::fromStdString(name);
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex i = index(row, 0);
        if (i.data(NameRole).toString().toUtf8() == wanted)
            return i;
    }
    throw NotFound(name);
}

void ThumbnailModel::removeBlueprint(const RecipePackagePtr& package)
{
    HM_ASSERT(package);
    const std::string wanted = packageText(*package);
    for (int row = 0; row < rowCount();) {
        // Every matching row goes, not just the first. After a removal the next row has moved up
        // into this number, so row advances only when nothing was removed. Unread rows are skipped
        // before blueprintAt(), as they carry no recipe text to parse.
        if (!isUnread(index(row, 0)) && packageText(*blueprintAt(row)) == wanted)
            removeRow(row);
        else
            ++row;
    }
}

bool ThumbnailModel::writeThumbnailsToFile(const QModelIndex& parent, const std::wstring& fileName, std::string* why)
{
    const std::filesystem::path absFileName = PathHelper::toPath(fileName);
    HM_ASSERT_F(absFileName.is_absolute(), " writeThumbnailsToFile requires an absolute filename, not \"%s\"",
                absFileName.c_str());
    try {
        // Built whole first, so the file is written in one piece or not at all.
        writeListFile(absFileName.string(), listFileText(parent));
        return true;
    } catch (const std::exception& e) {
        HM_LOG(GUI_CRITICAL, "ThumbnailModel::writeThumbnailsToFile ", formatPointer(this), " failed: ", e.what());
        if (why != nullptr)
            *why = e.what();
        return false;
    }
}

// Each entry is a mode line, the recipe text and an empty line. The order of rows is the order in
// the file, and a parent without children gives an empty string.
std::string ThumbnailModel::listFileText(const QModelIndex& parent) const
{
    std::string bytes;
    for (int row = 0; row < rowCount(parent); ++row) {
        const QModelIndex i = index(row, 0, parent);
        if (const QVariant unread = i.data(UnreadRole); unread.isValid()) {
            // The stored bytes already begin with their own first line, so no mode line is added,
            // and the reader has made sure they end in a line feed; the one added below then forms
            // the separating empty line.
            bytes += unread.toByteArray().toStdString();
        } else {
            bytes += i.data(ReplaceRole).toBool() ? "replace\n" : "append\n";
            bytes += i.data(RecipeTextRole).toString().toStdString();
        }
        bytes += "\n";
    }
    return bytes;
}

std::optional<util::FileStamp> ThumbnailModel::stampOfListFile(const std::string& path)
{
    // Any failure to stamp the file, a missing one included, comes back as an empty optional
    // instead of an exception.
    try {
        return util::stampRegularFile(ReplacingFile::targetOf(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ThumbnailModel::writeListFile(const std::string& path, const std::string& bytes,
                                   std::optional<std::optional<util::FileStamp>>* stamp)
{
    // The two optionals mean different things: the outer one says whether the write is tied to a
    // stamp at all, the inner one may be empty just as stampOfListFile() returns it. Without a
    // stamp the file is opened by its path alone.
    const bool bound = stamp != nullptr && stamp->has_value();
    std::optional<ReplacingFile> file;
    if (bound)
        file.emplace(ReplacingFile::targetOf(path), **stamp);
    else
        file.emplace(path);
    file->fill([&] {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file->stream()) != bytes.size())
            throw std::runtime_error("cannot write " + path);
    });
    file->commit();
    // Taken only after the commit, so the caller's stamp describes the file just written and can
    // be passed in again for the next write.
    if (bound)
        stamp->emplace(file->written());
}

bool ThumbnailModel::readThumbnailsFromFile(const QModelIndex& parent, const std::wstring& fileName, int maxEntries)
{
    HM_ASSERT(eng_);
    const std::filesystem::path absFileName = PathHelper::toPath(fileName);
    HM_ASSERT_F(absFileName.is_absolute(), " readThumbnailsFromFile requires an absolute filename, not \"%s\"",
                absFileName.c_str());
    std::string bytes;
    try {
        bytes = util::readWholeFile(absFileName.string());
    } catch (const std::runtime_error& e) {
        // A file that does not exist, or whose path runs through something that is no directory,
        // counts as an empty list and succeeds; any other read error is logged and returns false,
        // with no row added.
        const auto* failed = dynamic_cast<const std::system_error*>(&e);
        if (failed != nullptr && (failed->code() == std::errc::no_such_file_or_directory ||
                                  failed->code() == std::errc::not_a_directory))
            return true;
        HM_LOG(GUI_CRITICAL, "ThumbnailModel::readThumbnailsFromFile ", e.what());
        return false;
    }
    ListLines lines(bytes);
    std::string mode;
    std::string line;
    // Owned until the one insertion takes them.
    std::vector<std::unique_ptr<QStandardItem>> rows;
    // Empty lines between entries hold nothing to keep.
    while (int(rows.size()) < maxEntries && lines.nextNonEmpty(mode)) {
        // begin and end bracket the entry's raw bytes without its closing empty line. For
        // "append\nfoo\nbar\n\n" begin is 0 and end moves from 7 to 11 to 15, while the reader
        // itself stops at 16.
        const std::size_t begin = lines.lineStart();
        std::size_t end = lines.position();
        // The entry runs to its empty line whatever it holds, so a broken entry
        // costs only itself.  Beyond the reader's limit nothing more is parsed: the
        // reader refuses the entry anyway (its bytes are kept all the same).
        std::string text;
        while (lines.next(line) && !line.empty()) {
            end = lines.position();
            // The size is tested before the line is added, so an oversized text ends up beyond the
            // limit rather than cut to fit it; a cut text might otherwise parse as a shorter
            // recipe.
            if (text.size() <= RecipePackage::kMaxTextBytes)
                text.append(line).append("\n");
        }
        QByteArray entry(bytes.data() + begin, qsizetype(end - begin));
        // The last entry of a file may lack its line feed. Without one, the separator that
        // listFileText() adds would merely end the line, and the following entry would run into
        // this one.
        if (!entry.endsWith('\n'))
            entry.append('\n');
        // Any other first line leaves this false, but nothing is lost by it: the true line stays
        // in the entry's bytes.
        const bool replace = mode == "replace";
        std::unique_ptr<QStandardItem> row;
        if (!replace && mode != "append") {
            HM_LOG(GUI_WARNING, "ThumbnailModel::readThumbnailsFromFile keeps an entry of ", absFileName.string(),
                   " as it is: its first line is neither \"replace\" nor \"append\"");
        } else if (!QByteArrayView(entry).isValidUtf8()) {
            HM_LOG(GUI_WARNING, "ThumbnailModel::readThumbnailsFromFile keeps an entry of ", absFileName.string(),
                   " as it is: it is no UTF-8 text");
        } else {
            try {
                row = newItem(RecipePackage::loadFromString(text, eng_), replace);
            } catch (const std::exception& e) {
                // row stays null after a failed parse, just as in the two branches above, and the
                // entry is then kept as an unread row.
                HM_REPORT_IGNORED(e);
            }
        }
        // Unread entries take their place among the parsed ones, so writing the list again keeps
        // the file's order. They also count towards maxEntries.
        rows.push_back(row ? std::move(row) : newUnreadItem(entry, text, replace));
    }
    if (!rows.empty()) {
        QStandardItem* under = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
        // Checked while the unique_ptrs still own the rows; from the release below on, the raw
        // pointers belong to the model.
        HM_ASSERT(under != nullptr);
        QList<QStandardItem*> taken;
        // With the room set aside first, appending needs no allocation at a moment when a released
        // row has no owner.
        taken.reserve(qsizetype(rows.size()));
        for (std::unique_ptr<QStandardItem>& row : rows)
            taken.append(row.release());
        // One call for all rows, so views are told of a single insertion instead of one per entry.
        under->appendRows(taken);
    }
    return true;
}

bool ThumbnailModel::isUnread(const QModelIndex& index)
{
    // The presence of the role is the mark, whatever bytes it holds; newUnreadItem() is where it
    // is set.
    return index.data(UnreadRole).isValid();
}

int ThumbnailModel::unreadCount(const QModelIndex& parent) const
{
    int unread = 0;
    for (int row = 0; row < rowCount(parent); ++row)
        unread += isUnread(index(row, 0, parent)) ? 1 : 0;
    return unread;
}

QMap<int, QVariant> ThumbnailModel::itemData(const QModelIndex& index) const
{
    QMap<int, QVariant> roles = QStandardItemModel::itemData(index);
    // Code that copies an item through this map gets its roles without the display text; data()
    // still returns it.
    roles.remove(Qt::DisplayRole);
    return roles;
}

bool ThumbnailModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent)
{
    const bool dropped = QStandardItemModel::dropMimeData(data, action, row, column, parent);
    // Sent after the base class has handled the drop, so listeners find any new rows in place, and
    // sent for a refused drop as well.
    emit modelChanged();
    return dropped;
}

Qt::ItemFlags ThumbnailModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags base = QStandardItemModel::flags(index);
    // Items refuse drops, so a drop goes between rows and cannot nest one recipe inside another.
    // The invalid index stands for the root and keeps its flags, or nothing could be dropped at
    // all.
    return index.isValid() ? base & ~Qt::ItemFlags(Qt::ItemIsDropEnabled) : base;
}

std::unique_ptr<QStandardItem> ThumbnailModel::newItem(const RecipePackagePtr& package, bool replace) const
{
    HM_ASSERT(package);
    std::unique_ptr<QStandardItem> top = newTopItem(*package);
    top->setData(replace, ReplaceRole);
    top->setData(true, ShownRole);
    if (const KnobGroup* group = firstGroup(*package))
        for (int i = 0; i < int(group->knobs.size()); ++i) {
            const Knob& knob = group->knobs[std::size_t(i)];
            auto child = std::make_unique<QStandardItem>(QString::fromStdString(knob.label));
            setKnobRoles(*child, knob, i);
            // setChild() takes ownership, hence the release. The knob's number is also its child
            // row, in step with KnobIndexRole.
            top->setChild(i, 0, child.release());
        }
    return top;
}

std::unique_ptr<QStandardItem> ThumbnailModel::newUnreadItem(const QByteArray& entry, const std::string& text,
                                                             bool replace) const
{
    // Named by its name line, as a row that read would be: the history relabels it.
    const QString name = QString::fromUtf8(text.substr(0, text.find('\n')));
    auto top = std::make_unique<QStandardItem>(name);
    top->setData(name, NameRole);
    top->setData(replace, ReplaceRole);
    top->setData(entry, UnreadRole);
    return top;
}

void ThumbnailModel::makeItem(const RecipePackagePtr& package, bool replace, const QModelIndex& parent, int row)
{
    try {
        std::unique_ptr<QStandardItem> top = newItem(package, replace);
        QStandardItem* under = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
        HM_ASSERT(under != nullptr);
        // -1 means append; otherwise row may equal the row count, which also inserts at the end.
        HM_ASSERT_F(row >= -1 && row <= under->rowCount(), " makeItem: no row %d of %d", row, under->rowCount());
        if (row == -1)
            under->appendRow(top.get());
        else
            under->insertRow(row, top.get());
        // Ownership is given up only after the insertion has returned; until then an exception
        // would still delete the item.
        top.release();
    } catch (const std::exception& e) {
        HM_REPORT_IGNORED(e);
    }
}

void ThumbnailModel::appendBlueprint(const RecipePackagePtr& package, int row, int flags)
{
    try {
        HM_ASSERT(package);
        // Clearing comes before the range check on row, so together with ClearFirst only row 0 is
        // accepted.
        if ((flags & ClearFirst) != 0)
            clear();
        std::unique_ptr<QStandardItem> top = newTopItem(*package);
        if ((flags & Replace) != 0)
            top->setData(true, ReplaceRole);
        if ((flags & Deletable) != 0)
            top->setData(true, DeletableRole);
        if ((flags & Renamable) != 0)
            top->setData(true, RenamableRole);

        QSettings settings = editorSettings();
        settings.beginGroup("Preferences");
        const bool slidersShown = settings.value("slidersDefaultShown", false).toBool();
        settings.endGroup();

        // A package without saved states is shown, and neither its expansion nor a current mark
        // comes from the state. Otherwise the first state replaces this default entirely, shown
        // included.
        StyletState state;
        state.shown = true;
        if (!package->states.empty())
            state = package->states.front();
        // Any one of the three opens the row: the user's preference, the caller's flag or the
        // saved state.
        top->setData(slidersShown || (flags & Expand) != 0 || state.expanded, ExpandedRole);
        top->setData(state.shown, ShownRole);
        // The current mark goes to one level only: to the recipe row when the state names no knob,
        // otherwise to the knob row of that name in the loop below.
        if (state.current && state.currentKnob.empty())
            top->setData(true, CurrentRole);

        if (const KnobGroup* group = firstGroup(*package))
            for (int i = 0; i < int(group->knobs.size()); ++i) {
                const Knob& knob = group->knobs[std::size_t(i)];
                auto child = std::make_unique<QStandardItem>(QString::fromStdString(knob.label));
                // Unlike the knob rows of newItem(), these carry the knob's name, the same one the
                // saved state uses to point at its current knob.
                child->setData(QString::fromStdString(knob.name), NameRole);
                if (state.current && knob.name == state.currentKnob)
                    child->setData(true, CurrentRole);
                setKnobRoles(*child, knob, i);
                top->setChild(i, 0, child.release());
            }
        HM_ASSERT_F(row >= 0 && row <= rowCount(), " appendBlueprint: no row %d of %d", row, rowCount());
        invisibleRootItem()->insertRow(row, top.get());
        top.release();
    } catch (const std::exception& e) {
        HM_REPORT_IGNORED(e);
    }
}

} // namespace hm
