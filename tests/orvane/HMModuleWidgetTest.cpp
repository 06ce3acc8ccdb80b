// The side-bar panels' collapsing inside a splitter, and the small widgets' behaviour.
#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "orvane/gui/qt/HMModuleHistogram.h"
#include "orvane/gui/qt/HMModuleWidget.h"
#include "orvane/gui/qt/HMSearchBox.h"
#include "orvane/gui/qt/ToQString.h"

#include <QLabel>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace hm {
namespace {

// A vertical splitter of three panels, 600 high, the middle one a module panel.
struct SideBar {
    explicit SideBar(int topStretch, int bottomStretch, bool fixed = false)
    {
        splitter.setOrientation(Qt::Vertical);
        // Without handles the three sizes add up to the full 600, so expected lists such as 200,
        // 36, 364 need no allowance for them.
        splitter.setHandleWidth(0);
        top = new QLabel(QStringLiteral("top"));
        bottom = new QLabel(QStringLiteral("bottom"));
        if (fixed) {
            // The histogram panel lays itself out around its histogram.
            panel = new HMModuleHistogram;
            content = panel->widget();
        } else {
            panel = new HMModuleWidget;
            content = new QLabel(QStringLiteral("content"));
            panel->setWidget(content);
        }
        panel->splitter = &splitter;
        for (auto [w, stretch] : {std::pair<QWidget*, int>{top, topStretch}, {panel, 0}, {bottom, bottomStretch}}) {
            QSizePolicy p = w->sizePolicy();
            p.setVerticalStretch(stretch);
            w->setSizePolicy(p);
            w->setMinimumHeight(0);
            splitter.addWidget(w);
        }
        splitter.resize(200, 600);
        splitter.show();
        // The fixed panel asks for 136, its 36 of strips plus 100 of content. That list adds up to
        // only 536, and QSplitter spreads the other 64 itself.
        splitter.setSizes({200, fixed ? 136 : 200, 200});
        QCoreApplication::processEvents();
    }

    int strips() const { return panel->header->height() + panel->footer->height(); }

    // Owns the widgets below, directly or through the panel, since addWidget makes them its
    // children; the raw pointers die with it.
    QSplitter splitter;
    QLabel* top;
    QLabel* bottom;
    QWidget* content;
    HMModuleWidget* panel;
};

TEST(HMModuleWidgetTest, CollapseAndShowSpreadTheChangeByStretch)
{
    SideBar bar(0, 5);
    ASSERT_EQ(bar.strips(), 36);
    const int contentHeight = bar.content->height();
    ASSERT_GT(contentHeight, 100);

    bar.panel->setCenterShown(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.panel->rememberedHeight, contentHeight);
    EXPECT_EQ(bar.splitter.sizes(), (QList<int>{200, 36, 364}));  // the bottom takes it all
    EXPECT_EQ(bar.panel->maximumHeight(), 36);
    EXPECT_TRUE(bar.content->isHidden());

    bar.panel->setCenterShown(true);
    QCoreApplication::processEvents();
    // Showing takes back from the bottom what collapsing gave it. With a content of 200 - 36 =
    // 164, the panel returns to 36 + 164 = 200 and the bottom to 364 - 164 = 200.
    EXPECT_EQ(bar.splitter.sizes(), (QList<int>{200, 36 + contentHeight, 364 - contentHeight}));
    EXPECT_EQ(bar.panel->maximumHeight(), 2000);
    EXPECT_FALSE(bar.content->isHidden());
}

TEST(HMModuleWidgetTest, StretchesShareInProportion)
{
    SideBar bar(1, 3);
    // One part in four of 164 is 41 and three parts are 123, hence 200 + 41 and 200 + 123. The
    // sizes are read without processing events, so the call itself must have set them.
    bar.panel->setCenterShown(false);
    // 164 pixels freed: a quarter to the top, three quarters to the bottom.
    EXPECT_EQ(bar.splitter.sizes(), (QList<int>{241, 36, 323}));
}

TEST(HMModuleWidgetTest, WithoutStretchTheSplitterSizesStay)
{
    SideBar bar(0, 0);
    bar.panel->setCenterShown(false);
    // The splitter answers the new limit through a posted layout request, which has to run before
    // the sizes are read. The 600 - 36 = 564 left over splits into 282 each.
    QCoreApplication::processEvents();
    // No stretch to share by: the list goes back unchanged, and the splitter itself
    // shares the height the panel's new limit frees.
    EXPECT_EQ(bar.splitter.sizes(), (QList<int>{282, 36, 282}));
    EXPECT_EQ(bar.panel->minimumHeight(), 36);
    EXPECT_EQ(bar.panel->maximumHeight(), 36);
}

TEST(HMModuleWidgetTest, FixedPanelKeepsItsHeight)
{
    SideBar bar(0, 5, true);
    // Set beforehand to show that collapsing a fixed panel leaves this value alone, where a plain
    // panel stores its content's current height.
    bar.panel->rememberedHeight = 100;
    bar.panel->setCenterShown(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.panel->rememberedHeight, 100);
    bar.panel->setCenterShown(true);
    QCoreApplication::processEvents();
    // Equal minimum and maximum pin the content at the remembered 100; with the strips the panel
    // comes to 136.
    EXPECT_EQ(bar.content->minimumHeight(), 100);
    EXPECT_EQ(bar.content->maximumHeight(), 100);
    EXPECT_EQ(bar.content->height(), 100);
    EXPECT_EQ(bar.panel->height(), 136);
}

TEST(HMModuleWidgetTest, PanelWithoutSplitterStillCollapses)
{
    HMModuleWidget panel;
    auto* side = new QLabel(QStringLiteral("side"));
    panel.sideWidget = side;
    auto* content = new QLabel(QStringLiteral("content"));
    panel.setWidget(content);
    EXPECT_EQ(side->parentWidget(), content->parentWidget());
    EXPECT_NE(content->parentWidget(), &panel);
    panel.resize(200, 200);
    panel.show();
    panel.setCenterShown(false);
    EXPECT_EQ(panel.maximumHeight(), 36);
    EXPECT_TRUE(content->isHidden());
}

TEST(HMModuleWidgetTest, ModuleButtonSizeHint)
{
    // Braces keep this from being parsed as a function declaration. An empty text falls back to
    // QPushButton's own hint.
    HMModuleButton plain{QString()};
    EXPECT_EQ(plain.sizeHint(), QPushButton().sizeHint());
    HMModuleButton fit(QStringLiteral("Fit"));
    const int w = fit.fontMetrics().horizontalAdvance(QStringLiteral("Fit"));
    EXPECT_EQ(fit.sizeHint(), QSize(w + 24, 18));
    fit.orientation = HMModuleButton::Vertical;
    EXPECT_EQ(fit.sizeHint(), QSize(18, w + 24));
}

TEST(HMModuleWidgetTest, SearchBoxClearButton)
{
    HMSearchBox box;
    box.resize(300, 20);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.clearButton->pos(), QPoint(230, 7));
    EXPECT_TRUE(box.clearButton->isHidden());

    QTest::keyClicks(&box, QStringLiteral("sky"));
    EXPECT_TRUE(box.clearButton->isVisible());

    // The spies start after the typing, so they count the click alone. QLineEdit sends textEdited
    // for user edits but not for clear() or setText(), so an emptied text alone would not prove
    // that signal.
    QSignalSpy edited(&box, &QLineEdit::textEdited);
    QSignalSpy changed(&box, &QLineEdit::textChanged);
    QTest::mouseClick(box.clearButton, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(box.text().isEmpty());
    EXPECT_TRUE(box.clearButton->isHidden());
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toString(), QString());
    EXPECT_EQ(changed.count(), 1);
}

TEST(HMModuleWidgetTest, ToQStringStopsAtTheFirstNul)
{
    // The explicit length of 10 (five bytes, the NUL, four more) gets the NUL into the string;
    // without it std::string would stop there itself and the tail would never reach toQString.
    EXPECT_EQ(toQString(std::string("Gr\xc3\xbcn\0tail", 10)), QString::fromUtf8("Gr\xc3\xbcn"));
    EXPECT_EQ(toQString(""), QString());
}

} // namespace
} // namespace hm
