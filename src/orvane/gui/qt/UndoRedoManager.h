#pragma once
// The undo history of the recipe being edited: a list of recipe packages, oldest
// first, and the position of the one the editor shows.  The opening recipe is state 0
// (setOpeningState), so the first change can be undone; undo never goes below it.
//
// The manager also keeps the caller's recipe text (what the editor hands on when the
// window closes) equal to the current state: "recipe for photoshop", a line break, the
// package as RecipePackage::writeToStream writes it and a line break, which
// RecipePackage::loadFromString reads back.  The text stays as the caller gave it until
// the first change of state (a push, or an undo or redo that moves); it is never left
// half-written (a package that cannot be written leaves it as it was and throws).
//
// GUI thread only.  Packages are shared, never changed here; the text is not owned.

#include "tincture/RecipePackage.h"

#include <QObject>

#include <string>
#include <vector>

namespace hm {

class UndoRedoManager : public QObject {
    Q_OBJECT
public:
    explicit UndoRedoManager(QObject* parent = nullptr);
    ~UndoRedoManager() override;

    // Starts the history anew with the recipe the editor opens with (not null); the
    // text stays as given and nothing is emitted.
    void setOpeningState(const RecipePackagePtr& package);
    // A finished change, which the editor already shows: drops every state that could
    // have been redone, appends the package (not null) as the current one and rewrites
    // the text.  Emits nothing.
    void push(const RecipePackagePtr& package);
    // The current state; null while there is none.
    RecipePackagePtr currentState() const;

    // The text to keep up to date (null: none).  It is first written on the next change.
    void attachRecipeText(std::string* text) noexcept { recipeText_ = text; }
    // Rewrites the attached text from the current state (nothing without a text or a
    // state).
    void writeRecipeString();

    const std::vector<RecipePackagePtr>& states() const noexcept { return states_; }
    // -1 while there are no states.
    int currentIndex() const noexcept { return current_; }

signals:
    // Undo or redo moved: the editor loads currentState().  Emitted before the text is
    // rewritten.
    void newStateAvailable();

public slots:
    void undoEvent();
    void redoEvent();

private:
    void moveTo(int index);

    std::vector<RecipePackagePtr> states_;
    int current_ = -1;
    int last_ = -1;
    std::string* recipeText_ = nullptr;
};

} // namespace hm
