#include "ui/twips.h"

#include <QFont>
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

void ApplyWindowFont(QWidget* window)
{
    QFont font = window->font();
    // A Japanese interface font where there is one, so that kana, kanji and Latin text share
    // one set of metrics.
    font.setFamilies({QStringLiteral("MS UI Gothic"), QStringLiteral("Noto Sans CJK JP"),
                      font.family()});
    font.setPointSizeF(9);
    window->setFont(font);
}

} // namespace yomibako::ui
