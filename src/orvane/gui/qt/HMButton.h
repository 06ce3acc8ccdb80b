#pragma once
// The editor's small picture buttons.  The application style draws the whole button in
// the look its style number picks; 0 (the default) and numbers above 17 draw nothing.
// GUI thread only.

#include <QPushButton>

namespace hm {

class HMButton : public QPushButton {
    Q_OBJECT
public:
    enum Style : int {
        None = 0,
        VisibilityToggle = 1,  // down: clicked box; checked: cleared box; else checked box
        Trash = 2,
        RecipeTrash = 3,
        Save = 4,
        StyletExpander = 5,    // checked: expanded
        SearchClear = 6,
        TextButton = 7,        // caps and a tiled middle behind the embossed text
        Library = 8,
        Basics = 9,
        Faves = 10,
        Histogram = 11,
        Prefs = 12,
        Help = 13,
        Heart = 14,
        CategoryToggle = 15,   // checked: expanded
        VersionCheck = 16,
        VersionNew = 17,
    };

    explicit HMButton(QWidget* parent = nullptr);
    HMButton(const QString& text, QWidget* parent = nullptr);

    int styleNumber = None;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The whole rectangle, edges included, is clickable.
    bool hitButton(const QPoint& pos) const override;
};

} // namespace hm
