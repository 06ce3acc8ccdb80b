#pragma once
// The categories of one thumbnail library.  A structure holds the flat model (one row
// per stylet or saved recipe, handed over by its owner) and the categorized model (a
// ThumbnailCanvasModel, one row per category with the category's items as children,
// which the canvas shows), and rebuilds the second from the first and a list of
// categories.  A plain class, not a Qt object.
//
// The stylet library reads its categories from the categories file and saves them
// (setSavesCategories(true)); the recipe library assembles its own from other models
// and never touches the file.
//
// The categories file (the user's "categories.txt"; when missing, the default one of
// the shared stylet folder is copied to it, or read when the copy fails), UTF-8:
//   - a line whose first character is not a space starts a category: the line is its
//     name;
//   - a line starting with one space adds a member, the rest of the line, to the
//     current category;
//   - empty lines and lines starting with NUL are skipped; a CR before the line feed is
//     dropped;
//   - member lines before any category line are kept, as a category without a name
//     that is not shown and is written back first, as it stood; their items are shown
//     under "Imported Stylets".
// Written: per category its name and "\n", then per member " ", the member and "\n";
// after the last line one NUL character.  The file is replaced whole (ReplacingFile):
// a failed save keeps the old file and is logged and reported to the user through the
// dialog layer, except while the structure is being destroyed (logged only).  Once
// loadCategories has run, a file another program changed since it was read or written
// is not replaced (so reported too).
//
// The open state of each category is the Qt setting "categoryVisibility" + name in the
// group "MainWindow" (default open); '%', '/', '\' and control characters of the name
// are percent-encoded in the key, so no name can reach another key or group.
//
// Threads: GUI thread only.

#include "orvane/gui/qt/ThumbnailCanvasModel.h"
#include "orvane/gui/qt/ThumbnailModel.h"
#include "util/PathHelper.h"
#include "util/RegularFile.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractItemModel;

namespace hm {

struct ThumbnailCategory {
    std::string name;                  // UTF-8, the header text
    std::vector<std::string> members;  // NameRole identifiers (UTF-8) in display order

    bool operator==(const ThumbnailCategory&) const = default;
};

class ThumbnailStructure {
public:
    // The name of the category of the items no category lists.
    static constexpr const char* kImportedCategory = "Imported Stylets";

    // Creates the categorized model (no Qt parent) with the same paths.
    explicit ThumbnailStructure(const PathHelper& paths);
    // Saves the categories when saving is on (a failure is logged only), then deletes
    // both models.
    ~ThumbnailStructure();
    ThumbnailStructure(const ThumbnailStructure&) = delete;
    ThumbnailStructure& operator=(const ThumbnailStructure&) = delete;

    // Whether saveCategories (and the destructor) write the categories file; off until
    // set.  Only the stylet library turns it on.
    void setSavesCategories(bool on) noexcept { savesCategories_ = on; }
    bool savesCategories() const noexcept { return savesCategories_; }

    // Takes over the flat model; a previous one is deleted.
    void setModel(std::unique_ptr<ThumbnailModel> model);
    ThumbnailModel* model() const noexcept { return model_.get(); }
    ThumbnailCanvasModel* categorizedModel() const noexcept { return categorizedModel_.get(); }

    // The list the categorized model was last built from (what is saved).
    std::vector<ThumbnailCategory> categories() const { return committed_; }

    // The flat model's operations of the same names, errors included.
    RecipePackagePtr blueprintAt(int row) const;
    RecipePackagePtr blueprintNamed(const std::string& name) const;
    QModelIndex indexNamed(const std::string& name) const;

    // The working list, assembled before a build.
    void addCategory(const std::string& name);
    // addCategory(name), with the NameRole text (UTF-8) of every top row of model but
    // the list-file entries that are not available.
    void addCategoryFromModel(const std::string& name, const QAbstractItemModel& model);
    void clearCategories();

    // Reads the categories file into the working list, then buildCategorizedModel.  An
    // unreadable file is logged and leaves the working list as it was; a user's file
    // that exists but cannot be read is then never written over.
    void loadCategories();
    // Commits the working list and rebuilds the categorized model from it and the flat
    // model: members that the flat model lacks are reported ("ignoring exception") and
    // skipped, yet stay in the list and are saved again; items no category lists are
    // appended as a further category "Imported Stylets".  Rows sharing a name are told
    // apart by order: the k-th member of a name shows the k-th flat row of that name
    // (members beyond them its first row).  The engine of the flat model
    // is handed to the categorized model.  Without a flat model, an assertion fails.
    void buildCategorizedModel();
    // Writes the committed list to the user's categories file when saving is on and a
    // build has run and the user's file was not found unreadable (so a file that
    // failed to load is never replaced).
    // Returns false when the write failed (logged and reported to the user; the old
    // file is whole); true otherwise, also when there was nothing to write.
    bool saveCategories();
    // The user's categories file is there but could not be read (it is kept as it is).
    bool keepsUserFile() const noexcept { return keepsUserFile_; }

    // The settings key of a category's open state, within the group "MainWindow".
    static QString visibilityKey(const std::string& name);

private:
    bool writeCategories(bool tellUser);

    PathHelper paths_;
    std::unique_ptr<ThumbnailModel> model_;
    std::unique_ptr<ThumbnailCanvasModel> categorizedModel_;
    std::vector<ThumbnailCategory> working_;
    std::vector<ThumbnailCategory> committed_;
    bool savesCategories_ = false;
    bool built_ = false;  // the committed list is ours only after a build
    bool keepsUserFile_ = false;  // the user's file exists but could not be read
    // The user's file as read or last written (an empty inner one: there was none);
    // empty before loadCategories.
    std::optional<std::optional<util::FileStamp>> readStamp_;
};

} // namespace hm
