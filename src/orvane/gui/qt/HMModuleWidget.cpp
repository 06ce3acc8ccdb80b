/*
 * Lays out a panel as header, content and footer, and collapses it to its two strips or opens it
 * again. setWidget builds the layout and stores the content that setCenterShown then works on. On
 * each change resizeSplitterFor first shares out the splitter's height, after which setCenterShown
 * sets the height limits for the new state.
 */
#include "orvane/gui/qt/HMModuleWidget.h"

#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "orvane/gui/qt/OrvaneStyle.h"
#include "util/Assert.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QSplitter>
#include <QStyleOption>
#include <QStylePainter>
#include <QVBoxLayout>

namespace hm {

namespace {
constexpr int kStripHeight = 18;
constexpr int kCeiling = 2000;  // the panel's height limit while its content is shown and free
} // namespace

HMModuleWidget::HMModuleWidget(QWidget* parent)
    : QWidget(parent), header(new HMModuleHeaderFooter), footer(new HMModuleHeaderFooter)
{
    header->kind = HMModuleHeaderFooter::Header;
    header->setMinimumHeight(kStripHeight);
    footer->kind = HMModuleHeaderFooter::Footer;
    footer->setMinimumHeight(kStripHeight);
}

HMModuleWidget::~HMModuleWidget()
{
    // Strips not yet laid out have no parent to delete them.
    if (!header->parent())
        delete header;
    if (!footer->parent())
        delete footer;
}

void HMModuleWidget::setWidget(QWidget* content)
{
    QWidget* middle = content;
    if (sideWidget) {
        middle = new QWidget;
        auto* row = new QHBoxLayout(middle);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(content, 100);
        row->addWidget(sideWidget, 0);
    }
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header, 0);
    column->addWidget(middle, 100);
    column->addWidget(footer, 0);
    setLayout(column);
    content_ = content;
}

int HMModuleWidget::strips() const
{
    return header->height() + footer->height();
}

// Splits the height that this panel frees or takes among the splitter's panels by vertical
// stretch. With panels of 300 and 300, strips of 36 together and stretches 0 and 1, collapsing the
// first gives targets 36 and 300, so d is 264 and the sizes become 36 and 564.
void HMModuleWidget::resizeSplitterFor(int contentHeight)
{
    if (!splitter)
        return;
    QList<int> sizes = splitter->sizes();
    const int n = std::min<int>(sizes.size(), splitter->count());
    QList<int> targets(n);
    long long d = 0;
    int s = 0;
    for (int i = 0; i < n; ++i) {
        QWidget* w = splitter->widget(i);
        targets[i] = w == this ? strips() + contentHeight : w->height();
        d += sizes[i] - targets[i];
        s += w->sizePolicy().verticalStretch();
    }
    // With no stretch anywhere there is nothing to share by and no divisor, so the sizes go back
    // unchanged.
    if (s > 0) {
        for (int i = 0; i < n; ++i)
            sizes[i] = static_cast<int>(targets[i] + double(d) * splitter->widget(i)->sizePolicy().verticalStretch() / s);
    }
    // An old minimum from the open state would keep the splitter from shrinking the panel to its
    // strips, so it goes first.
    content_->setMinimumHeight(0);
    setMinimumHeight(strips());
    splitter->setSizes(sizes);
}

void HMModuleWidget::setCenterShown(bool shown)
{
    HM_ASSERT(content_);
    if (shown) {
        resizeSplitterFor(rememberedHeight);
        if (fixedHeight) {
            content_->setMinimumHeight(rememberedHeight);
            content_->setMaximumHeight(rememberedHeight);
            setMinimumHeight(strips() + rememberedHeight);
            setMaximumHeight(strips() + rememberedHeight);
        } else {
            content_->setMaximumHeight(kCeiling);
            setMaximumHeight(kCeiling);
        }
        content_->show();
    } else {
        // Read before the content shrinks to 0; a fixed panel keeps the height its owner gave.
        if (!fixedHeight)
            rememberedHeight = content_->height();
        resizeSplitterFor(0);
        content_->setMinimumHeight(0);
        content_->setMaximumHeight(0);
        setMinimumHeight(strips());
        setMaximumHeight(strips());
        content_->hide();
    }
}

void HMModuleWidget::paintEvent(QPaintEvent* event)
{
    QStylePainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    option.rect = event->rect();
    painter.drawPrimitive(OrvaneStyle::PE_ModuleBackground, option);
}

} // namespace hm
