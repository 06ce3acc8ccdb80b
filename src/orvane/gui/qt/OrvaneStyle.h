#pragma once
// The editor's one application style: a light palette and a flat, picture-based look
// over Fusion.  The editor's own widgets carry no drawing code; each asks for one of
// the custom primitive elements below and the style draws the whole widget from the
// pictures of the asset folder ("Support Files/assets").
//
// Every picture is read once, by createAssets; a missing or unreadable file loads as a
// null pixmap, which draws as nothing and measures 0 x 0.  GUI thread only.

#include <QFont>
#include <QPixmap>
#include <QProxyStyle>

#include <array>
#include <filesystem>
#include <memory>

class QSlider;
class QStyleOptionViewItem;

namespace hm {

class OrvaneStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The custom primitive elements and the widgets that ask for them.
    static constexpr PrimitiveElement PE_ModuleBackground = PrimitiveElement(PE_CustomBase + 1);  // HMModuleWidget
    static constexpr PrimitiveElement PE_ModuleStrip = PrimitiveElement(PE_CustomBase + 2);       // HMModuleHeaderFooter
    static constexpr PrimitiveElement PE_ModuleButton = PrimitiveElement(PE_CustomBase + 3);      // HMModuleButton
    static constexpr PrimitiveElement PE_Button = PrimitiveElement(PE_CustomBase + 4);            // HMButton
    static constexpr PrimitiveElement PE_ThumbnailSlider = PrimitiveElement(PE_CustomBase + 5);   // HMThumbnailSlider
    static constexpr PrimitiveElement PE_Label = PrimitiveElement(PE_CustomBase + 6);             // HMLabel
    static constexpr PrimitiveElement PE_SearchBox = PrimitiveElement(PE_CustomBase + 7);         // HMSearchBox

    // Every picture, in declaration order.  A rotated member is made from the one its
    // table entry names.
    enum Pix : int {
        ShadowCorner, ShadowCorner90, ShadowCornerM90, ShadowCorner180,
        ShadowEdge, ShadowEdge180, ShadowEdge90, ShadowEdgeM90,
        PanelTop1, PanelTopProgress1, PanelTop2, PanelTopProgress2, PanelTop3, PanelTopProgress3,
        PanelBottom1, PanelBottom2, PanelBottom3, FavoritesBottomRight, FavoritesBottomLeft,
        TopButtonUp, TopButtonClickCenter, TopButtonClickSides, TopButtonHoverCenter, TopButtonHoverSides,
        TopButtonDownCenter, TopButtonDownSides,
        BottomButtonUp, BottomButtonClickCenter, BottomButtonClickSides, BottomButtonHoverCenter,
        BottomButtonHoverSides, BottomButtonDownCenter, BottomButtonDownSides,
        CornerBothLeft, CornerClickedCenter, CornerClickedRight, CornerPlainCenter, CornerPlainRight,
        CollapseArrowUp, CollapseArrow, CollapseArrow2,
        TrashCan, TrashCanHover, BoxChecked, BoxCleared, BoxClicked,
        SliderHandle,
        LibraryCollapseArrow, ArrowCollapsed, ArrowExpanded, StyletArrowCollapsed, StyletArrowExpanded,
        ThumbSliderHandle, ThumbSliderScale, ThumbSliderBigIcon, ThumbSliderSmallIcon,
        Search1, Search2, Search3, Search4, Search5, SearchClear, SearchClearHover,
        TextDown1, TextDown2, TextDown3, TextHover1, TextHover2, TextHover3, TextNormal1, TextNormal2, TextNormal3,
        LibraryDown, LibraryHover, LibraryNormal, BasicsDown, BasicsHover, BasicsNormal,
        FavesDown, FavesHover, FavesNormal, HistogramDown, HistogramHover, HistogramNormal,
        PrefsDown, PrefsHover, PrefsNormal, HelpDown, HelpHover, HelpNormal,
        SaveOff, SaveHover, RecipeTrashNormal, RecipeTrashHover,
        HeartOff, HeartOn,
        StyletIcon, StyletIconBevel, RecipeIcon, RecipeIconBevel,
        CheckDown, CheckHover, CheckNormal, NewDown, NewHover, NewNormal,
        PixCount
    };

    // Nothing is loaded yet.
    OrvaneStyle();
    ~OrvaneStyle() override;

    // The asset file of each picture; null for a rotated one.
    static const char* assetFileName(Pix p);

    // Loads what is still missing from the folder: a second call loads nothing.
    void createAssets(const std::filesystem::path& assetsFolder);

    // The picture p; a null pixmap until loaded or when its file was missing.
    const QPixmap& pixmap(Pix p) const;
    // The font of the strips, buttons and labels.
    QFont styleFont() const;

    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;

public slots:
    // Loads from the running application's asset folder; throws the assertion error
    // "pluginApp" when the application object is not an OrvaneApp.
    void createAssets();

private:
    void drawModuleBackground(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawModuleStrip(QPainter* painter, const QWidget* widget) const;
    void drawModuleButton(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawButton(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawTextButton(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawThumbnailSlider(QPainter* painter, const QWidget* widget) const;
    void drawLabel(QPainter* painter, const QWidget* widget) const;
    void drawSearchBox(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    // One row of the favourites panel: list icon, text, number and separator.
    void drawFavoritesRow(const QStyleOptionViewItem& option, QPainter* painter) const;
    void drawDropShadow(int lineWidth, const QRect& area, QPainter* painter) const;
    void drawRoundedPanel(const QRect& area, QPainter* painter) const;
    void drawValueSlider(QPainter* painter, const QSlider* slider) const;
    // Text in white one pixel lower, then in grey 77: the strips' and buttons' emboss.
    static void drawEmbossed(QPainter* painter, const QRect& rect, int flags, const QString& text);
    void drawPix(QPainter* painter, int x, int y, Pix p) const;
    void tilePix(QPainter* painter, const QRect& rect, Pix p) const;

    std::array<std::unique_ptr<QPixmap>, PixCount> pix_;
    std::unique_ptr<QFont> font_;
};

} // namespace hm
