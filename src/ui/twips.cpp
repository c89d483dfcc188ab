#include "ui/twips.h"

#include <QWidget>

#include <cmath>

namespace yomibako::ui {

int TwipsToPixels(int twips, const QWidget* widget)
{
    return static_cast<int>(std::lround(twips * widget->logicalDpiX() / 1440.0));
}

QRect TwipsRect(int left, int top, int width, int height, const QWidget* widget)
{
    return {TwipsToPixels(left, widget), TwipsToPixels(top, widget), TwipsToPixels(width, widget),
            TwipsToPixels(height, widget)};
}

QSize TwipsSize(int width, int height, const QWidget* widget)
{
    return {TwipsToPixels(width, widget), TwipsToPixels(height, widget)};
}

} // namespace yomibako::ui
