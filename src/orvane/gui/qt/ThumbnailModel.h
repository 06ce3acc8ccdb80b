#pragma once
// The item model in which the editor keeps stylets and recipes as rows: one top row
// per recipe package, with one child row per knob of its (first) knob group.  The
// stylet and recipe libraries, the history and the favourites are instances; the
// recipe model and the canvas models derive from it.  Every top row carries its recipe
// text (RecipeTextRole: the recipe id line, then the package's text as
// RecipePackage::writeToStream writes it), so a row can always be turned back into a
// package; the roles are those of ItemRoles.h.  Only column 0 is used.
//
// Items are never drop targets: flags() of every item lacks Qt::ItemIsDropEnabled, so
// drops land between rows.  The root (the invalid index) keeps the base flags, which
// is what lets a view drop between the top rows.
//
// List files (favorites.txt, histories.txt; written and read only here), one entry
// after the other:
//   replace | append        the row's ReplaceRole
//   <recipe text>           RecipeTextRole, UTF-8, every line ending in "\n"
//   <empty line>
// Every CR is removed from every line on reading; empty lines where a mode line is due
// are passed over.  No entry is lost by reading and writing a list: one that does not
// read (a look or knob not installed, a mode line other than exactly "replace" or
// "append", bytes that are no UTF-8) becomes a row that is not available: it carries
// its bytes as they stood in UnreadRole, its name line as NameRole and text, its mode
// as ReplaceRole, and no recipe text; it is written back as it was, in its place, and
// reads as any other once its looks are installed again.
//
// The engine (setEngine) resolves stylet names whenever recipe text is parsed; it must
// be set before any such operation.  Misuse (no engine, a relative file name, a row
// that does not exist) throws std::logic_error through the project's assertions.
//
// Threads: GUI thread only.

#include "tincture/Engine.h"
#include "tincture/NotFound.h"
#include "tincture/RecipePackage.h"
#include "util/PathHelper.h"
#include "util/RegularFile.h"

#include <QStandardItemModel>

#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace hm {

class ThumbnailModel : public QStandardItemModel {
    Q_OBJECT
public:
    // Raised by the name lookups: "ThumbnailModel not found: <name>".
    struct NotFound : hm::NotFound {
        explicit NotFound(const std::string& name) : hm::NotFound("ThumbnailModel", name) {}
    };

    // The flags of appendBlueprint.
    enum AppendFlag : int {
        ClearFirst = 1,  // clear the whole model first
        Expand = 2,      // ExpandedRole true
        Replace = 4,     // ReplaceRole true
        Deletable = 8,   // DeletableRole true
        Renamable = 16,  // RenamableRole true
    };

    // Empty, without an engine; keeps a copy of paths.
    explicit ThumbnailModel(const PathHelper& paths, QObject* parent = nullptr);
    ~ThumbnailModel() override;

    void setEngine(EnginePtr engine);
    const EnginePtr& engine() const noexcept { return eng_; }
    const PathHelper& paths() const noexcept { return paths_; }

    // Number of top rows.
    virtual int count() const;
    // The package of top row `row`, parsed from its recipe text with the engine.  A row
    // that does not exist fails an assertion; the recipe reader's errors pass on.
    virtual RecipePackagePtr blueprintAt(int row) const;
    // The package of the first top row whose NameRole equals name byte for byte;
    // NotFound when none does.
    virtual RecipePackagePtr blueprintNamed(const std::string& name) const;
    // As blueprintAt for the item at index (which must hold recipe text).
    virtual RecipePackagePtr blueprintFor(const QModelIndex& index) const;
    // The index of top row `row`; invalid when there is no such row.
    virtual QModelIndex indexForRow(int row) const;
    // The index of the first top row whose NameRole equals name byte for byte;
    // NotFound when none does (so a name differing only in case is not found).
    virtual QModelIndex indexNamed(const std::string& name) const;
    // Removes every top row whose package text (without the id line) equals that of
    // package, adjacent equal rows included; rows not available stay.
    virtual void removeBlueprint(const RecipePackagePtr& package);
    // Writes the rows under parent as a list file through ReplacingFile.  Returns false
    // when the file could not be written (logged, and the reason in *why when given):
    // the old file then stays whole.  A relative name fails an assertion and nothing is
    // written.
    virtual bool writeThumbnailsToFile(const QModelIndex& parent, const std::wstring& absFileName,
                                       std::string* why = nullptr);
    // What writeThumbnailsToFile writes for the rows under parent.
    std::string listFileText(const QModelIndex& parent) const;
    // The file a write to path replaces (a link's target), as it stands now; none when
    // there is none or the link leads nowhere.
    static std::optional<util::FileStamp> stampOfListFile(const std::string& path);
    // Writes bytes whole to path through ReplacingFile (its errors).  With a stamp that
    // holds one, the file is replaced only while it is still that one (an empty inner
    // one: while there is none), else FileChanged and nothing is written; the stamp is
    // then that of the file written.
    static void writeListFile(const std::string& path, const std::string& bytes,
                              std::optional<std::optional<util::FileStamp>>* stamp = nullptr);
    // Appends the entries of a list file as rows under parent (as makeItem would, row
    // -1), all in one insertion, so that a long list costs its views one update.  At
    // most maxEntries rows are added, rows not available counted: the reading stops
    // there, so a caller that keeps only the first entries pays for no more than those.
    // A missing file adds nothing.
    // Returns false (logged) when the file is there but could not be read, or not to
    // the end of what was wanted: the caller must not write over it then.  No engine or
    // a relative name fails an assertion and nothing is read.
    virtual bool readThumbnailsFromFile(const QModelIndex& parent, const std::wstring& absFileName,
                                        int maxEntries = std::numeric_limits<int>::max());

    // Whether the row at index is an entry of a list file that did not read.
    static bool isUnread(const QModelIndex& index);
    // The rows under parent that are not available.
    int unreadCount(const QModelIndex& parent = {}) const;

    // The base data without Qt::DisplayRole.
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    // The base drop, then modelChanged() whatever it returned.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // The base flags; without Qt::ItemIsDropEnabled for every item.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // One top row for package, inserted under parent (the top level when invalid) at
    // row, appended when row is -1: NameRole the recipe id, RecipeTextRole,
    // ReplaceRole = replace, ShownRole true; knob rows with their label and value
    // roles, without NameRole or CurrentRole.  A failure while building or inserting
    // the row is reported ("ignoring exception") and no row is added.
    void makeItem(const RecipePackagePtr& package, bool replace, const QModelIndex& parent, int row);
    // One top row for the libraries and the recipe editor, inserted at top-level row
    // `row` (flags: AppendFlag bits).  ShownRole, ExpandedRole and CurrentRole follow
    // the package's state of its first stylet (a package without states counts as one
    // stylet shown, closed and not current); ExpandedRole is also set by Expand and by
    // the setting Preferences/slidersDefaultShown (default false).  Knob rows carry
    // NameRole (the knob's name) and CurrentRole for the current knob.  Failures as in
    // makeItem.
    void appendBlueprint(const RecipePackagePtr& package, int row, int flags);

    // RecipeTextRole's value for package: its recipe id, "\n", then writeToStream's
    // text, decoded as UTF-8.  writeToStream's refusals pass on.
    static QString recipeText(const RecipePackage& package);

signals:
    // After every drop into the model.
    void modelChanged();

protected:
    EnginePtr eng_;

private:
    // makeItem's row, not yet inserted.
    std::unique_ptr<QStandardItem> newItem(const RecipePackagePtr& package, bool replace) const;
    // The row of a list entry that did not read: entry its bytes, text its recipe text.
    std::unique_ptr<QStandardItem> newUnreadItem(const QByteArray& entry, const std::string& text, bool replace) const;

    PathHelper paths_;
};

} // namespace hm
