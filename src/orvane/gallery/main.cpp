// orvane-gallery: every custom element of the editor's style in one window, drawn from
// the asset folder, for a look by eye.
//
//   orvane-gallery [--page style|library|preview] [--screenshot FILE]
//
// Three pages: the style's elements, the stylet library's thumbnail canvas over the
// sample photograph, rendered by an engine over the repository's stylets, and the
// preview pane split over the sample with its histogram panel.
// The pictures come from the product's asset folder, found as the product finds it;
// without HM_HOME that is the folder the build draws (its gallery-home).  With
// --screenshot the window is grabbed into FILE (PNG) once it is shown, and the program
// ends.
#include "orvane/gui/qt/BasicAdjustmentsView.h"
#include "orvane/gui/qt/FavoritesPanel.h"
#include "orvane/gui/qt/GlueReceiver.h"
#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/HMImageLabel.h"
#include "orvane/gui/qt/HMLabel.h"
#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "orvane/gui/qt/HMModuleHistogram.h"
#include "orvane/gui/qt/HMModuleWidget.h"
#include "orvane/gui/qt/HMSearchBox.h"
#include "orvane/gui/qt/HMThumbnailSlider.h"
#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/MonitorTransform.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/OrvaneSplitter.h"
#include "orvane/gui/qt/OrvaneStyle.h"
#include "orvane/gui/qt/RecipeView.h"
#include "orvane/gui/qt/StyletLibrary.h"
#include "orvane/gui/qt/StyletView.h"
#include "orvane/gui/qt/ThumbnailCanvas.h"
#include "orvane/gui/qt/ThumbnailCanvasModel.h"
#include "orvane/gui/qt/ThumbnailModel.h"
#include "orvane/gui/qt/ThumbnailStructure.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/OrvaneEngineFactory.h"
#include "tincture/nodes/FileReader.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/PathHelper.h"
#include "util/fj/ForkJoinPool.h"
#include "util/qt/HMMessageBox.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace hm;

namespace {

// Has no parent yet: the layout it is added to hands it to that layout's widget, which then owns
// it. The other builders here rely on the same rule.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    QFont f = label->font();
    f.setPointSize(8);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: #666"));
    return label;
}

// A button of every look, in its four states: normal, hover, pressed, checked.
QWidget* buttonTable()
{
    auto* box = new QGroupBox(QStringLiteral("HMButton looks 1 to 17"));
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    // The order is that of the state numbers 0 to 3 tested below, so a caption stands over its own
    // column.
    const char* states[] = {"normal", "hover", "down", "checked"};
    for (int c = 0; c < 4; ++c)
        grid->addWidget(caption(QString::fromLatin1(states[c])), 0, c + 1);
    for (int style = 1; style <= 17; ++style) {
        // Nine looks to a block, and a block is five columns wide: the number and four states.
        // Look 9 lands in row 9, column 0; look 10 in row 1, column 5; look 17 in row 8, column 5.
        const int row = 1 + (style - 1) % 9;
        const int col = (style - 1) / 9 * 5;
        // Look 10 opens the second block, which needs its own state captions, in columns 6 to 9.
        if (style == 10)
            for (int c = 0; c < 4; ++c)
                grid->addWidget(caption(QString::fromLatin1(states[c])), 0, col + c + 1);
        grid->addWidget(caption(QString::number(style)), row, col);
        for (int state = 0; state < 4; ++state) {
            // The text look alone gets a text and the wider size; the others are made with an
            // empty one.
            auto* b = new HMButton(style == HMButton::TextButton ? QStringLiteral("Finish") : QString());
            b->styleNumber = style;
            b->setFixedSize(style == HMButton::TextButton ? QSize(64, 22) : QSize(28, 24));
            // Must come before setChecked(): Qt ignores a check on a button that is not checkable.
            b->setCheckable(true);
            // Qt takes hover from this attribute, so setting it by hand shows the hover look with
            // no pointer there. A real pointer that enters and leaves clears it again.
            if (state == 1)
                b->setAttribute(Qt::WA_UnderMouse);
            // Shows the pressed look without a click and without sending the pressed or clicked
            // signals.
            if (state == 2)
                b->setDown(true);
            if (state == 3)
                b->setChecked(true);
            grid->addWidget(b, row, col + state + 1);
        }
    }
    return box;
}

HMModuleButton* moduleButton(const QString& text, bool top, bool checked)
{
    auto* b = new HMModuleButton(text);
    b->topStrip = top;
    b->setCheckable(true);
    b->setChecked(checked);
    // Fixed last, once the text and the strip are set, so that the hint is asked of the finished
    // button and the strip's layout cannot stretch it.
    b->setFixedSize(b->sizeHint());
    return b;
}

// A side-bar panel with buttons in both strips and a progress in its header.
QWidget* panel(const QString& title, float progress, bool fixed)
{
    auto* m = new HMModuleWidget;
    m->header->setSecondaryText(title, Qt::AlignLeft | Qt::AlignVCenter);
    m->header->setText(QStringLiteral("40%"), Qt::AlignRight | Qt::AlignVCenter);
    m->header->setProgress(progress);
    // The layout sits on the header itself, so the buttons lie within the strip that also carries
    // the two texts. Without margins or spacing they touch its edges and each other.
    auto* headerRow = new QHBoxLayout(m->header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    // The stretch comes before the buttons and pushes them to the right end; in the footer it
    // comes after them and keeps them at the left.
    headerRow->addStretch();
    auto* fit = moduleButton(QStringLiteral("Fit"), true, false);
    fit->setRightBorder(true);
    headerRow->addWidget(fit);
    auto* corner = new HMModuleButton(QString());
    corner->corner = true;
    corner->setCheckable(true);
    corner->setFixedSize(22, 18);
    headerRow->addWidget(corner);

    auto* footerRow = new QHBoxLayout(m->footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(0);
    footerRow->addWidget(moduleButton(QStringLiteral("All"), false, true));
    auto* hover = moduleButton(QStringLiteral("Hover"), false, false);
    hover->setAttribute(Qt::WA_UnderMouse);
    footerRow->addWidget(hover);
    auto* down = moduleButton(QStringLiteral("Pressed"), false, false);
    down->setDown(true);
    footerRow->addWidget(down);
    footerRow->addStretch();

    auto* content = new QLabel(fixed ? QStringLiteral("fixed 100 px") : QStringLiteral("panel content"));
    content->setAlignment(Qt::AlignCenter);
    m->setWidget(content);
    m->setMinimumWidth(300);
    // A fixed panel takes the histogram's own height, so that it stands here as tall as in use;
    // any other gets 110 pixels.
    m->setFixedHeight(fixed ? HMModuleHistogram::kHeight : 110);
    m->fixedHeight = fixed;
    return m;
}

QWidget* strips()
{
    auto* box = new QGroupBox(QStringLiteral("Strips: header 0% and 60%, footer, corner footer, vertical"));
    auto* column = new QVBoxLayout(box);
    // One row for each strip to draw. The header comes twice, at 0 and 0.6, to show the strip with
    // and without its progress.
    const struct {
        int kind;
        float progress;
        const char* text;
    } rows[] = {{1, 0.0f, "Header"}, {1, 0.6f, "Header, rendering"}, {2, 0, "Footer"}, {3, 0, "Corner footer"}};
    for (const auto& r : rows) {
        auto* s = new HMModuleHeaderFooter;
        s->kind = r.kind;
        s->setProgress(r.progress);
        s->setSecondaryText(QString::fromLatin1(r.text), Qt::AlignLeft | Qt::AlignVCenter);
        s->setFixedHeight(18);
        column->addWidget(s);
    }
    auto* row = new QHBoxLayout;
    auto* vertical = new HMModuleHeaderFooter;
    vertical->kind = HMModuleHeaderFooter::Vertical;
    // Width and height swap roles here: 18 is the thickness that the horizontal strips have as
    // height. The button beside it gets the same size, for comparison.
    vertical->setFixedSize(18, 140);
    row->addWidget(vertical);
    auto* vbutton = new HMModuleButton(QStringLiteral("Library"));
    vbutton->orientation = HMModuleButton::Vertical;
    vbutton->topStrip = true;
    vbutton->setCheckable(true);
    vbutton->setFixedSize(18, 140);
    row->addWidget(vbutton);
    row->addStretch();
    column->addLayout(row);
    return box;
}

QWidget* smallWidgets()
{
    auto* box = new QGroupBox(QStringLiteral("Search box, thumbnail size, labels, value sliders"));
    auto* grid = new QGridLayout(box);
    auto* search = new HMSearchBox;
    search->setFixedSize(260, 20);
    // Longer than the 260 pixels can hold, to show how the field cuts its text; the second box
    // stays empty, to show the look without one.
    search->setText(QStringLiteral("a search text that is longer than its field"));
    grid->addWidget(search, 0, 0, 1, 3);
    auto* empty = new HMSearchBox;
    empty->setFixedSize(260, 20);
    grid->addWidget(empty, 1, 0, 1, 3);

    auto* small = new HMLabel;
    small->kind = HMLabel::SmallIcon;
    small->setFixedSize(16, 16);
    auto* slider = new HMThumbnailSlider;
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(50, 300);
    slider->setValue(180);
    slider->setFixedSize(200, 16);
    auto* big = new HMLabel;
    big->kind = HMLabel::BigIcon;
    big->setFixedSize(21, 15);
    // The slider goes between the small and the big icon in one grid row; the wider items above
    // and below span all three columns.
    grid->addWidget(small, 2, 0);
    grid->addWidget(slider, 2, 1);
    grid->addWidget(big, 2, 2);

    auto* text = new HMLabel;
    text->kind = HMLabel::Text;
    text->setText(QStringLiteral("Before"));
    text->setMinimumHeight(16);
    grid->addWidget(text, 3, 0, 1, 3);

    // Rows 0 to 3 are taken by the two search boxes, the thumbnail slider and the text label.
    int row = 4;
    // std::tuple deduces const char* for the names, whatever their length; the three entries
    // therefore share one type, which the braced list needs. The last range, 5 to 5, has no span,
    // the edge case for a style that places the handle by its share of the range.
    for (const auto& [lo, hi, value, name] : {std::tuple{0, 100, 30, "value 30 of 0..100"},
                                              std::tuple{0, 100, 100, "value 100 of 0..100"},
                                              std::tuple{5, 5, 5, "empty range"}}) {
        auto* s = new QSlider(Qt::Horizontal);
        s->setRange(lo, hi);
        s->setValue(value);
        s->setFixedSize(200, 8);
        grid->addWidget(caption(QString::fromLatin1(name)), row, 0);
        grid->addWidget(s, row, 1, 1, 2);
        ++row;
    }
    return box;
}

QWidget* frames()
{
    auto* box = new QGroupBox(QStringLiteral("Frames: drop shadow 17 over the sample photo, shadow 3, rounded panel 4"));
    auto* row = new QHBoxLayout(box);
    auto* photo = new QLabel;
    // Scaled to fit 220 by 220 with its proportions kept. With the 17 pixel frame on both sides
    // that makes at most 254, which fits the fixed 260.
    photo->setPixmap(QPixmap(QStringLiteral(HM_GALLERY_SAMPLE)).scaled(220, 220, Qt::KeepAspectRatio,
                                                                       Qt::SmoothTransformation));
    photo->setFrameShape(QFrame::Box);
    photo->setLineWidth(17);
    photo->setAlignment(Qt::AlignCenter);
    photo->setFixedSize(260, 260);
    row->addWidget(photo);
    // The frame shape is the same for both; the line width alone picks the look, 3 for the shadow
    // and 4 for the rounded panel, as 17 does for the photo above.
    for (int width : {3, 4}) {
        auto* f = new QLabel(width == 3 ? QStringLiteral("shadow 3") : QStringLiteral("rounded 4"));
        f->setFrameShape(QFrame::Box);
        f->setLineWidth(width);
        f->setAlignment(Qt::AlignCenter);
        f->setFixedSize(120, 80);
        row->addWidget(f, 0, Qt::AlignTop);
    }
    row->addStretch();
    return box;
}

QWidget* splitters()
{
    auto* box = new QGroupBox(QStringLiteral("Splitter handles; a list keeps the base look"));
    auto* column = new QVBoxLayout(box);
    auto* split = new OrvaneSplitter;
    split->setOrientation(Qt::Vertical);
    // The two labels are added first and the list is then inserted at index 1, so the order is top
    // pane, list, bottom pane, with two handles to look at.
    for (const char* name : {"top pane", "bottom pane"}) {
        auto* l = new QLabel(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignCenter);
        split->addWidget(l);
    }
    auto* list = new QListWidget;
    list->addItems({QStringLiteral("Warm Film"), QStringLiteral("Sepia"), QStringLiteral("Vivid")});
    // Row 1, "Sepia", is selected, so that the base look of a selection shows too.
    list->setCurrentRow(1);
    split->insertWidget(1, list);
    split->setHandleWidth(7);
    split->setFixedHeight(120);
    column->addWidget(split);
    return box;
}

// The favourites list: eleven rows, stylets and recipes, numbered up to the tenth.
QWidget* favourites(const PathHelper* paths)
{
    auto* box = new QGroupBox(QStringLiteral("Favourites list"));
    auto* column = new QVBoxLayout(box);
    auto* model = new ThumbnailModel(*paths, box);
    const char* names[] = {"Warm Film", "Sepia", "Vivid", "Cinema", "Faded Summer", "Cross Process",
                           "Noir", "Soft Glow", "Bleach Bypass", "Old Print", "Morning"};
    int row = 0;
    for (const char* name : names) {
        auto* item = new QStandardItem(QString::fromLatin1(name));
        item->setData(QString::fromLatin1(name), NameRole);
        // The remainder test marks rows 1, 4, 7 and 10: Sepia, Faded Summer, Soft Glow and
        // Morning. The increment sits in this expression, so row has the next number afterwards.
        item->setData(row++ % 3 == 1, ReplaceRole);
        model->appendRow(item);
    }
    auto* list = new FavoritesPanel(paths);
    list->setModel(model);
    // After the loop row is the number of entries, 11, so the height fits eleven rows and 4 pixels
    // more.
    list->setFixedSize(200, FavoritesPanel::kRowHeight * row + 4);
    column->addWidget(list);
    return box;
}

// The product's message box, laid into the window instead of opening on its own.
QWidget* messageBox()
{
    auto* group = new QGroupBox(QStringLiteral("Message box (markup shows as written)"));
    auto* column = new QVBoxLayout(group);
    auto* box = new util::HMMessageBox(nullptr, Qt::Widget);
    // Tags and an ampersand are in the text on purpose: a box that took it for rich text would
    // show a bold name instead of the characters. The line edit gets the same ampersand.
    box->setText(QStringLiteral("Overwrite the recipe <b>Warm & Bright</b>? The old file is kept until the new one "
                                "is written."));
    box->showLineEdit(true, QStringLiteral("Warm & Bright"));
    column->addWidget(box);
    return group;
}

// The gallery's looks are the repository's, so their default categories are too.
PathHelper withRepositoryCategories(PathHelper paths)
{
    // The parameter is a copy, so only the returned paths point to the repository's categories and
    // the caller's stay as they were. The compiler joins the two strings, which needs the macro to
    // be a string literal.
    paths.sharedCategoriesFile = PathHelper::widen(HM_GALLERY_STYLETS "/categories.txt");
    return paths;
}

// What the preview pane and the histogram panel need from the engine: pixel memory,
// workers and the monitor transform, alive until the window is gone.
struct PreviewEngine {
    PreviewEngine() : workers(boost::make_shared<util::fj::ForkJoinPool>(2)) { workers->startWorkers(); }
    ~PreviewEngine()
    {
        // The workers end first, so that none is left to use the transform when it is deleted. The
        // handle is still null when preview() could not read the sample.
        workers->terminate();
        if (transform)
            cmsDeleteTransform(transform);
    }
    boost::shared_ptr<MallocBufferAllocator> pixels = makeMallocBufferAllocator();
    boost::shared_ptr<util::fj::ForkJoinPool> workers;
    // Set by preview() once the sample's profile is known. It is kept here rather than in the
    // pane, because the pane draws with it until the window is gone.
    cmsHTRANSFORM transform = nullptr;
};

// The sample split before / after (the after a warm tone made here) in a preview pane,
// with the histogram panel of the after picture; the pointer over the pane drives the
// panel's read-out as in the editor.
QWidget* preview(PreviewEngine& engine)
{
    auto* box = new QGroupBox(QStringLiteral("Preview split before / after, histogram of the after picture"));
    auto* column = new QVBoxLayout(box);
    GraphRunnerContextPtr ctx(new GraphRunnerContext(*engine.pixels));
    // A graph of a single node, worked by hand: the reader gets its id in the context, is
    // preflighted, and the context then gives its picture.
    auto reader = boost::make_shared<FileReader>(HM_GALLERY_SAMPLE);
    ctx->establishNodeId(*reader);
    ImagePtr before;
    try {
        reader->preflight(*ctx);
        before = ctx->getImage(*reader);
    } catch (const std::exception& e) {
        // A sample that cannot be read costs only this box: the reason goes to stderr, a caption
        // takes the place of the panes, and the other pages still open.
        std::fprintf(stderr, "orvane-gallery: %s\n", e.what());
        column->addWidget(caption(QStringLiteral("the sample could not be read")));
        return box;
    }
    const Rect& b = before->bounds();
    // The clone has pixels of its own, so the loop below changes the after picture and leaves the
    // before picture as it was read.
    ImagePtr after = before->clone(*engine.pixels, b);
    // The upper bounds are exclusive, and the start is the rectangle's own corner, which need not
    // be 0.
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
            std::uint8_t* p = after->pixelAt(x, y);
            // The arithmetic runs in int, so nothing wraps before the cap: 200 becomes 225 + 12 =
            // 237, while 240 gives 282 and is held at 255. Channel 2 only shrinks, 200 to 150, and
            // needs no cap; channel 1 stays.
            p[0] = std::uint8_t(std::min(255, p[0] * 9 / 8 + 12));
            p[2] = std::uint8_t(p[2] * 3 / 4);
        }
    // Built from the before picture's profile and used for both halves, as the after picture is a
    // clone of it.
    engine.transform = getTransform(before->getICCProfile(), 8);

    auto* display = new ImageDisplay(engine.transform, *engine.pixels, engine.workers.get());
    display->label->setFrameStyle(QFrame::Panel | QFrame::Raised);
    display->label->setLineWidth(17);
    // Without tracking, Qt sends move events only while a button is held, and the read-out in the
    // histogram would not follow a mere hover.
    display->label->setMouseTracking(true);
    display->label->setSplit(true);
    // The 34 is twice the frame's line width of 17, which leaves 360 by 360 for the picture.
    display->label->setFixedSize(360 + 34, 360 + 34);
    display->caption->setText(QStringLiteral("Split"));
    // The flag tells the two halves apart: true for the before picture, false for the after
    // picture.
    display->copyImageToLabel(before, true);
    display->copyImageToLabel(after, false);
    column->addWidget(display);

    auto* panel = new HMModuleHistogram(nullptr, engine.workers.get());
    panel->header->setSecondaryText(QStringLiteral("Histogram"), Qt::AlignLeft | Qt::AlignVCenter);
    panel->rememberedHeight = HMModuleHistogram::kHeight;
    panel->setImage(after);
    panel->setOrigImage(before);
    // Asked for once both pictures are set, so that one calculation covers the pair.
    panel->recalculate();
    HMImageLabel* label = display->label;
    // Preview signals go to the preview slots and original signals to the original ones. A crossed
    // pair would compile just as well and show the read-out of the wrong half.
    QObject::connect(label, &HMImageLabel::previewImageHoverAt, panel, &HMModuleHistogram::previewImageHoveredAt);
    QObject::connect(label, &HMImageLabel::origImageHoverAt, panel, &HMModuleHistogram::origImageHoveredAt);
    QObject::connect(label, &HMImageLabel::previewImageHoverEnter, panel, &HMModuleHistogram::previewImageHoverEnter);
    QObject::connect(label, &HMImageLabel::previewImageHoverLeave, panel, &HMModuleHistogram::previewImageHoverLeave);
    column->addWidget(panel);
    return box;
}

// The recipe editor over a recipe of "basics" and four stylets, Vignette closed and
// the cursor on Warm Film's Grain: the basics panel above the recipe's list.
QWidget* recipeEditor(QWidget* window)
{
    // The table below fills the fields by position, so their order counts: {"Softness", 12.5, 0,
    // 100} is value, minimum, maximum.
    struct Knob {
        const char* name;
        double value, minimum, maximum;
    };
    struct Stylet {
        const char* name;
        bool expanded;
        std::vector<Knob> knobs;
    };
    const Stylet recipe[] = {
        {"basics", true, {{"Brightness", 12, -100, 100}, {"Contrast", -8, -100, 100}, {"Warmth", 20, -100, 100}}},
        {"Warm Film", true, {{"Strength", 60, 0, 100}, {"Grain", 20, 0, 100}}},
        {"Vignette", false, {{"Amount", 35, 0, 100}, {"Size", 70, 0, 100}, {"Softness", 12.5, 0, 100}}},
        {"Sharpen", true, {{"Amount", 40, 0, 100}}},
        {"Matte", true, {{"Fade", 25, 0, 100}, {"Contrast", -15, -100, 100}}},
    };
    // Belongs to the window, since two views share it and neither owns it.
    auto* model = new QStandardItemModel(window);
    for (const Stylet& stylet : recipe) {
        // A stylet is a top-level row and its knobs are the rows below it. The name is stored
        // twice, as the item's text and under NameRole.
        auto* top = new QStandardItem(QString::fromLatin1(stylet.name));
        top->setData(QString::fromLatin1(stylet.name), NameRole);
        top->setData(true, ShownRole);
        top->setData(stylet.expanded, ExpandedRole);
        for (int k = 0; k < static_cast<int>(stylet.knobs.size()); ++k) {
            const Knob& knob = stylet.knobs[k];
            auto* row = new QStandardItem(QString::fromLatin1(knob.name));
            row->setData(QString::fromLatin1(knob.name), NameRole);
            // The first pair fixes the type for the braces after it. Value and reset value are the
            // same number, so each knob starts out unchanged from its reset point.
            for (auto [role, v] : {std::pair{ValueRole, knob.value}, {ResetValueRole, knob.value},
                                   {MinimumRole, knob.minimum}, {MaximumRole, knob.maximum}})
                row->setData(v, role);
            // The knob's place in its stylet, counted from 0: Grain in Warm Film has 1.
            row->setData(k, KnobIndexRole);
            top->setChild(k, 0, row);
        }
        model->appendRow(top);
    }
    auto* box = new QGroupBox(QStringLiteral("Recipe editor, four stylets"));
    auto* column = new QVBoxLayout(box);
    auto* basics = new BasicAdjustmentsView;
    auto* list = new RecipeView;
    basics->setFixedHeight(84);
    list->setFixedHeight(300);
    // Both views get the one model. The cast gives the list's two entries a common pointer type.
    for (StyletView* view : {static_cast<StyletView*>(basics), list->styletView()})
        view->setModel(model);
    // The link is made in both directions, which is possible only now that both views exist.
    list->styletView()->viewAbove = basics;
    basics->viewBelow = list->styletView();
    column->addWidget(basics);
    column->addWidget(list);
    box->setFixedWidth(280);
    // Runs when the event loop starts, after main() has built and shown the window. The inner
    // index is top-level row 1, Warm Film, and the outer one its child row 1, Grain. With list as
    // context the call is dropped if the list is gone by then.
    QTimer::singleShot(0, list, [list, model] {
        list->styletView()->changeCurrentFocus(model->index(1, 0, model->index(1, 0)));
        list->styletView()->layoutItemWidgets();
    });
    return box;
}

// The stylet library as the editor shows it: its categories, each look rendered over
// the sample photograph on the engine's workers.
class LibraryPage : public QWidget {
public:
    // The members are set up in the order they are declared, so engine_ exists before receiver_
    // takes it.
    explicit LibraryPage(const PathHelper& paths)
        : engine_(OrvaneEngineFactory::makeEngine(HM_GALLERY_STYLETS, makeMallocBufferAllocator(), 0)),
          receiver_(engine_), structure_(std::make_unique<ThumbnailStructure>(withRepositoryCategories(paths))),
          transform_(getTransform({}, 8))
    {
        // The flat model is filled while it is still held here; the move then hands it to the
        // structure and leaves flat empty, so it must not be used after that.
        auto flat = std::make_unique<ThumbnailModel>(paths);
        flat->setEngine(engine_);
        fillStyletLibrary(*flat, *engine_);
        structure_->setModel(std::move(flat));
        structure_->setSavesCategories(true);
        structure_->categorizedModel()->setEngine(engine_);
        // Follows the filling of the flat model and the choice of the category file, since it
        // sorts what is already there.
        structure_->loadCategories();
        picture_ = FullSizeRender::imageFromFile(*engine_, HM_GALLERY_SAMPLE);

        auto* column = new QVBoxLayout(this);
        auto* search = new HMSearchBox;
        canvas_ = new ThumbnailCanvas(engine_, &engine_->pixelPool(), nullptr, transform_);
        canvas_->setThumbnailStructure(structure_.get());
        // The canvas is told the picture's size now; the picture itself follows in showEvent().
        canvas_->setImageSize(int(picture_->bounds().width()), int(picture_->bounds().height()));
        canvas_->setThumbnailSize(20);
        canvas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QObject::connect(search, &HMSearchBox::textChanged, canvas_, &ThumbnailCanvas::setFilterText);
        column->addWidget(search);
        // The stretch of 1 gives all spare height to the canvas and leaves the search box at its
        // own.
        column->addWidget(canvas_, 1);
        setMinimumSize(900, 700);
    }
    ~LibraryPage() override
    {
        canvas_->close();
        // Deleted by hand although it is a child: the QWidget base would delete it only after this
        // class's members, and the canvas still points to the structure, the engine's pixel pool
        // and the transform.
        delete canvas_;
        receiver_.detach();
        structure_.reset();
        picture_.reset();
        // The engine is shut down after its users are gone: the receiver is detached, and the
        // models and the picture are released. The transform goes last, when no one draws with it.
        engine_->shutdownNow();
        if (transform_)
            cmsDeleteTransform(transform_);
    }

protected:
    // Comes with each switch to this tab, not only the first, so a look at another page leads to a
    // fresh update. A page that is never opened starts no rendering.
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // Laid out now: the visible cells go first.
        QTimer::singleShot(0, canvas_, [this] { canvas_->updateThumbnailsToImage(picture_); });
    }

private:
    EnginePtr engine_;
    GlueReceiver receiver_;
    std::unique_ptr<ThumbnailStructure> structure_;
    cmsHTRANSFORM transform_;
    ImagePtr picture_;
    // A child of this page through the layout, but deleted by the destructor above.
    ThumbnailCanvas* canvas_;
};

} // namespace

int main(int argc, char** argv)
{
    const char* screenshot = nullptr;
    // The order is that of the addTab() calls below: a name's place here is used as the tab's
    // index, so "preview" gives 2.
    const char* const pages[] = {"style", "library", "preview"};
    int firstPage = -1;
    for (int i = 1; i < argc; ++i) {
        // An option that comes last without its value fails the second test and falls through to
        // the usage text.
        if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) {
            screenshot = argv[++i];
            continue;
        }
        if (!std::strcmp(argv[i], "--page") && i + 1 < argc) {
            const char* name = argv[++i];
            const auto named = std::find_if(std::begin(pages), std::end(pages),
                                            [&](const char* page) { return !std::strcmp(page, name); });
            // An unknown page name does not reach the continue and ends in the usage text with
            // exit code 2.
            if (named != std::end(pages)) {
                firstPage = int(named - std::begin(pages));
                continue;
            }
        }
        std::fprintf(stderr, "usage: orvane-gallery [--page style|library|preview] [--screenshot FILE]\n");
        return 2;
    }
    // Without --page the number is still -1 and becomes 0, the style page.
    firstPage = std::max(firstPage, 0);
    // The 0 keeps an HM_HOME that is already set. It has to happen before PathHelper is
    // constructed, or the asset folder would be looked up without it.
    setenv("HM_HOME", HM_GALLERY_HOME, 0);

    // Must exist before any widget or pixmap is made; Qt requires the application object first.
    OrvaneApp app(argc, argv);
    const PathHelper paths;
    app.setPaths(paths);
    auto* style = new OrvaneStyle;
    // The pictures are loaded before the style is installed, so the widgets built below are drawn
    // with them. QApplication takes ownership of the style.
    style->createAssets(PathHelper::toPath(paths.assetsDir));
    QApplication::setStyle(style);

    // Declared before the window and therefore destroyed after it: the panes hold the engine's
    // allocator, workers and transform until they go.
    PreviewEngine engine;
    QTabWidget window;
    window.setWindowTitle(QStringLiteral("Orvane style gallery"));
    auto* stylePage = new QWidget;
    auto* top = new QHBoxLayout(stylePage);
    auto* left = new QVBoxLayout;
    left->addWidget(panel(QStringLiteral("Histogram"), 0.4f, true));
    left->addWidget(panel(QStringLiteral("Favorites"), 0.0f, false));
    left->addWidget(favourites(&paths));
    left->addWidget(strips());
    left->addWidget(splitters());
    left->addStretch();
    auto* middle = new QVBoxLayout;
    middle->addWidget(buttonTable());
    middle->addWidget(smallWidgets());
    middle->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(frames());
    right->addWidget(messageBox());
    right->addStretch();
    top->addLayout(left);
    top->addLayout(middle);
    top->addLayout(right);
    window.addTab(stylePage, QStringLiteral("Style"));
    window.addTab(new LibraryPage(paths), QStringLiteral("Stylet library"));
    auto* previewPage = new QWidget;
    auto* previewRow = new QHBoxLayout(previewPage);
    previewRow->addWidget(recipeEditor(&window), 0, Qt::AlignTop);
    previewRow->addWidget(preview(engine), 0, Qt::AlignTop);
    previewRow->addStretch();
    window.addTab(previewPage, QStringLiteral("Preview"));
    // Chosen before show(), so that the library page does not get a show event, and start
    // rendering, unless it is the one asked for.
    window.setCurrentIndex(firstPage);
    window.show();

    if (screenshot) {
        // The delay gives the zero timers above their turn in the event loop before the picture is
        // taken. Capturing by reference works because main() stays in exec() until the timer has
        // run.
        QTimer::singleShot(300, &app, [&] {
            // The format is named, so FILE is a PNG whatever its suffix says. A failed write is
            // reported and makes the exit code 1, which exec() returns.
            const bool ok = window.grab().save(QString::fromLocal8Bit(screenshot), "PNG");
            if (!ok)
                std::fprintf(stderr, "orvane-gallery: cannot write %s\n", screenshot);
            app.exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
