/*
 * Keeps a linear history in a vector, with current_ as the cursor and last_ as the index of the
 * newest state. A push or a move sets the cursor first and then writes the text from
 * currentState(), so the text follows the cursor. Both indexes are -1 until a first state arrives.
 */
#include "orvane/gui/qt/UndoRedoManager.h"

#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <sstream>

namespace hm {

using logging::formatPointer;

UndoRedoManager::UndoRedoManager(QObject* parent) : QObject(parent)
{
    HM_LOG(GUI_INFO, "UndoRedoManager::ctor ", formatPointer(this));
}

UndoRedoManager::~UndoRedoManager()
{
    HM_LOG(GUI_INFO, "UndoRedoManager::dtor ", formatPointer(this));
}

void UndoRedoManager::setOpeningState(const RecipePackagePtr& package)
{
    HM_ASSERT(package);
    states_.assign(1, package);
    current_ = last_ = 0;
}

void UndoRedoManager::push(const RecipePackagePtr& package)
{
    HM_ASSERT(package);
    // With four states and current_ at 1, this keeps states 0 and 1, and the new one becomes index
    // 2. Without any state, current_ + 1 is 0 and the package becomes state 0.
    states_.resize(std::size_t(current_ + 1));
    states_.push_back(package);
    current_ = last_ = current_ + 1;
    writeRecipeString();
}

RecipePackagePtr UndoRedoManager::currentState() const
{
    return current_ < 0 ? RecipePackagePtr() : states_[std::size_t(current_)];
}

void UndoRedoManager::undoEvent()
{
    if (current_ > 0)
        moveTo(current_ - 1);
}

void UndoRedoManager::redoEvent()
{
    if (current_ < last_)
        moveTo(current_ + 1);
}

void UndoRedoManager::moveTo(int index)
{
    HM_LOG(GUI_INFO, "UndoRedoManager::moveTo ", formatPointer(this), " ", index, " of ", last_);
    // Set before the signal, because a directly connected slot reads currentState().
    current_ = index;
    // The editor shows the state first; the text follows what it shows.
    emit newStateAvailable();
    writeRecipeString();
}

void UndoRedoManager::writeRecipeString()
{
    const RecipePackagePtr state = currentState();
    if (!recipeText_ || !state)
        return;
    // Into a stream of our own first: a package that fails to write leaves the text whole.
    std::ostringstream out;
    out << "recipe for photoshop\n";
    state->writeToStream(out);
    out << '\n';
    *recipeText_ = std::move(out).str();
}

} // namespace hm
