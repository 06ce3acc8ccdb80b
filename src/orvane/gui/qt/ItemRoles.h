#pragma once
// The item data roles of the stylet and recipe models, shared by every view and model
// of the editor.  Drag data carries them between models, so each keeps its place: the
// n-th role after Qt::UserRole, in this order, for good.

#include <Qt>

namespace hm {

enum ItemRole : int {
    RecipeTextRole = Qt::UserRole + 1,  // top row: the recipe text, every line ending in "\n"
    ResetValueRole,                     // knob row: the value when the row was made
    ValueRole,                          // knob row: the current value in interface units
    MaximumRole,                        // knob row: upper end of the interface range
    MinimumRole,                        // knob row: lower end of the interface range
    KnobIndexRole,                      // knob row: position of the knob in its stylet
    ShownRole,                          // top row: the stylet is applied
    NameRole,                           // both: blueprint id or knob name, compared bytewise
    ReplaceRole,                        // top row: a whole recipe that replaces the current one
    ExpandedRole,                       // top row: the knob rows are open in the editor
    CategoryVisibleRole,                // category row: the category is open
    FavoriteRole,                       // top row: the heart is on
    DeletableRole,                      // top row: a user recipe file
    RenamableRole,                      // top row: may be renamed in place
    CurrentRole,                        // both: holds the recipe editor's keyboard cursor
    FilePathRole,                       // top row of a user recipe: its file's path, the
                                        // file-name bytes as a QByteArray
    UnreadRole,                         // top row of a list file: the entry that did not
                                        // read, its bytes as they stood (QByteArray)
};

static_assert(CurrentRole == Qt::UserRole + 15);
static_assert(FilePathRole == Qt::UserRole + 16);
static_assert(UnreadRole == Qt::UserRole + 17);

} // namespace hm
