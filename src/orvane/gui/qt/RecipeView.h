#pragma once
// The side-bar panel of the recipe editor: one StyletView with a 5-pixel margin,
// whose signals it passes on.  GUI thread only.

#include <QWidget>

namespace hm {

class StyletView;

class RecipeView : public QWidget {
    Q_OBJECT
public:
    explicit RecipeView(QWidget* parent = nullptr);
    ~RecipeView() override;

    StyletView* styletView() const { return view_; }

signals:
    void knobsChanged();
    void newUndoRedoReady();
    // Declared for the main window; the panel emits it nowhere.
    void showThumbPanel(bool shown);

private:
    StyletView* view_;
};

} // namespace hm
