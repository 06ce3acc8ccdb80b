/*
 * Wraps Qt's Fusion style and overwrites ten palette roles with fixed colours.
 */
#include "installer/HMStyle.h"

#include <QPalette>
#include <QStyleFactory>

namespace hm::util {

// The proxy style takes ownership of the Fusion style created here.
HMStyle::HMStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void HMStyle::polish(QPalette& palette) {
    const struct {
        QPalette::ColorRole role;
        QColor colour;
    } roles[] = {
        {QPalette::Window, QColor(238, 238, 238)},     {QPalette::WindowText, Qt::black},
        {QPalette::Base, Qt::white},                   {QPalette::AlternateBase, QColor(247, 247, 247)},
        {QPalette::ToolTipBase, QColor(238, 238, 238)}, {QPalette::ToolTipText, Qt::black},
        {QPalette::Text, Qt::black},                   {QPalette::Button, QColor(231, 231, 231)},
        {QPalette::ButtonText, Qt::black},             {QPalette::BrightText, QColor(238, 238, 238)},
    };
    // QPalette::All covers the active, inactive and disabled groups, so disabled text is black
    // too. Roles not in the table keep what the incoming palette held.
    for (const auto& r : roles)
        palette.setBrush(QPalette::All, r.role, QBrush(r.colour));
}

} // namespace hm::util
