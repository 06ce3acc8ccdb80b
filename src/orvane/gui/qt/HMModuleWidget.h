#pragma once
// A collapsible side-bar panel: a header strip, the content (with an optional side
// widget to its right) and a footer strip.  Collapsing keeps the other panels of the
// surrounding vertical splitter in proportion to their vertical stretch.
//
// Built in two steps: construction makes the strips, setWidget lays the panel out.
// The owner sets sideWidget before setWidget, and splitter, rememberedHeight and
// fixedHeight before the first setCenterShown.  GUI thread only.

#include <QWidget>

class QAbstractButton;
class QSplitter;

namespace hm {

class HMModuleHeaderFooter;

class HMModuleWidget : public QWidget {
    Q_OBJECT
public:
    explicit HMModuleWidget(QWidget* parent = nullptr);
    ~HMModuleWidget() override;

    // Lays the panel out around the content; the strips become the panel's children.
    void setWidget(QWidget* content);
    QWidget* widget() const { return content_; }

    HMModuleHeaderFooter* header;       // kind Header, minimum height 18
    HMModuleHeaderFooter* footer;       // kind Footer, minimum height 18
    QWidget* sideWidget = nullptr;
    int rememberedHeight = 0;           // the content height to return to when shown
    bool fixedHeight = false;           // the content is exactly rememberedHeight high
    QSplitter* splitter = nullptr;      // without one, collapsing leaves no splitter alone
    QAbstractButton* toggleButton = nullptr;  // the owner's, not used by the panel

public slots:
    // Shows or collapses the content; setWidget must have run.
    void setCenterShown(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int strips() const;
    void resizeSplitterFor(int contentHeight);

    QWidget* content_ = nullptr;
};

} // namespace hm
