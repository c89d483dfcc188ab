#pragma once

#include <QRect>
#include <QSize>

#include <limits>
#include <span>

class QWidget;

namespace yomibako::ui {

// Layouts are given in twips (1/1440 inch): pixels = twips x logical DPI / 1440.
int TwipsToPixels(int twips, const QWidget* widget);
QRect TwipsRect(int left, int top, int width, int height, const QWidget* widget);
QSize TwipsSize(int width, int height, const QWidget* widget);

// Where a control of a window stands, in twips from the top left corner of the client area.
// A control that sizes itself to its caption (most labels) takes only its place from here.
enum class Sizing { Fixed, ToCaption };
struct Place
{
    const char* control; // the control's object name
    int left;
    int top;
    int width;
    int height;
    Sizing sizing = Sizing::Fixed;
};

// Puts the control where the window's layout table places it. Throws std::logic_error for a
// control that the table does not name.
void Lay(QWidget* control, std::span<const Place> layout, const QWidget* window);

// Return presses the push button that has the focus, as Space does (and as on Windows and in
// the desktop's other toolkits), in the window and its dialogs; no button becomes a default
// button, so Return elsewhere (in a text box, in the list) presses nothing.
void ReturnPressesFocusedButton(QWidget* window);

// Text boxes take text of any length: a pasted path is never cut.
constexpr int kNoLengthLimit = std::numeric_limits<int>::max();

// One Japanese interface font at 9 points, the size the fixed layout was made for, for the
// window and for everything else the program shows: menus and message boxes too.
void ApplyInterfaceFont(QWidget* window);

// Opens the window in the middle of its screen, its frame included once the window manager
// has told how large the frame is.
void CenterOnScreen(QWidget* window);

// The window is never maximized or made full screen, also where the window manager ignores
// the hints: such a change is undone at once, and the window keeps its size and place.
void KeepFromMaximizing(QWidget* window);

} // namespace yomibako::ui
