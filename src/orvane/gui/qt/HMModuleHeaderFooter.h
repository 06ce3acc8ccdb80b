#pragma once
// The header or footer strip of a side-bar panel: two embossed texts and, on a header,
// a progress fraction drawn against its right end.  Drawn wholly by the application
// style; no setter repaints, the caller updates the strip.  GUI thread only.

#include <QString>
#include <QWidget>

namespace hm {

class HMModuleHeaderFooter : public QWidget {
    Q_OBJECT
public:
    // The strip's look; any other value draws only the texts.
    enum Kind : int { Header = 1, Footer = 2, CornerFooter = 3, Vertical = 4 };

    explicit HMModuleHeaderFooter(QWidget* parent = nullptr);

    int kind = 0;

    void setText(const QString& text, int alignment);
    void setSecondaryText(const QString& text, int alignment);
    QString centerText() const { return mainText_; }
    QString rightText() const { return secondaryText_; }
    int centerAlignment() const { return mainAlignment_; }
    int rightAlignment() const { return secondaryAlignment_; }

    // Fraction 0 to 1 of a header's middle drawn with the progress pictures.
    void setProgress(float fraction) { progress_ = fraction; }
    float progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString mainText_{QLatin1String("")};
    int mainAlignment_ = Qt::AlignHCenter | Qt::AlignVCenter;
    QString secondaryText_{QLatin1String("")};
    int secondaryAlignment_ = Qt::AlignRight | Qt::AlignVCenter;
    float progress_ = 0;
};

} // namespace hm
