#include "ui/twips.h"

#include <QFont>
#include <QScreen>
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
    // A Japanese interface font, so that kana, kanji and Latin text share one set of metrics.
    // Naming one that is there spares the font lookup a search for fallbacks at start-up.
#ifdef Q_OS_WIN
    font.setFamilies({QStringLiteral("MS UI Gothic"), font.family()});
#else
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), font.family()});
#endif
    font.setPointSizeF(9);
    window->setFont(font);
}

void CenterOnScreen(QWidget* window)
{
    if (const QScreen* screen = window->screen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

} // namespace yomibako::ui
