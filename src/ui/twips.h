#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace yomibako::ui {

// Layouts are given in twips (1/1440 inch): pixels = twips x logical DPI / 1440.
int TwipsToPixels(int twips, const QWidget* widget);
QRect TwipsRect(int left, int top, int width, int height, const QWidget* widget);
QSize TwipsSize(int width, int height, const QWidget* widget);

// The windows' default font: a Japanese interface font at 9 points, the size the fixed layout
// was made for.
void ApplyWindowFont(QWidget* window);

// Moves the window to the middle of its screen.
void CenterOnScreen(QWidget* window);

} // namespace yomibako::ui
