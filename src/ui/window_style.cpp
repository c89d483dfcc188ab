#include "ui/window_style.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <stdexcept>

namespace yomibako::ui {

namespace {

QFont InterfaceFont(QFont font)
{
    // A Japanese interface font, so that kana, kanji and Latin text share one set of metrics.
    // Naming one that is there spares the font lookup a search for fallbacks at start-up.
#ifdef Q_OS_WIN
    font.setFamilies({QStringLiteral("MS UI Gothic"), font.family()});
#else
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), font.family()});
#endif
    font.setPointSizeF(9);
    return font;
}

// A window's position is that of its frame.
void MoveToCenter(QWidget* window, QSize outer)
{
    if (const QScreen* screen = window->screen()) {
        QRect frame(QPoint(), outer);
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

class StateKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = static_cast<QWidget*>(watched);
        const Qt::WindowStates unwanted = Qt::WindowMaximized | Qt::WindowFullScreen;
        if (event->type() == QEvent::WindowStateChange && (window->windowState() & unwanted)) {
            const QRect normal = m_normal.isValid() ? m_normal : window->normalGeometry();
            window->setWindowState(window->windowState() & ~unwanted);
            if (normal.isValid())
                window->setGeometry(normal);
        } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
                   !(window->windowState() & unwanted) && window->isVisible()) {
            m_normal = window->geometry();
        }
        return false;
    }

private:
    QRect m_normal;
};

// Once the window is shown, centres it again by its frame, as soon as the window manager has
// told how large that is (it does so a moment after the window appears); once only.
class FrameCenterer : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !m_done) {
            m_done = true;
            auto* window = static_cast<QWidget*>(watched);
            connect(&m_timer, &QTimer::timeout, this, [this, window] { tryCenter(window); });
            m_timer.start(20);
        }
        return false;
    }

private:
    void tryCenter(QWidget* window)
    {
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        if (frame.size() != client.size())
            MoveToCenter(window, frame.size());
        if (frame.size() != client.size() || ++m_tries >= 25)
            m_timer.stop();
    }

    bool m_done = false;
    int m_tries = 0;
    QTimer m_timer;
};

} // namespace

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

void Lay(QWidget* control, std::span<const Place> layout, const QWidget* window)
{
    for (const Place& p : layout) {
        if (control->objectName() != QLatin1String(p.control))
            continue;
        if (p.sizing == Sizing::ToCaption) {
            control->move(TwipsToPixels(p.left, window), TwipsToPixels(p.top, window));
            control->adjustSize();
        } else {
            control->setGeometry(TwipsRect(p.left, p.top, p.width, p.height, window));
        }
        return;
    }
    // A control that the table does not know would stand at the window's corner unseen.
    throw std::logic_error("no place in the layout for the control " +
                           control->objectName().toStdString());
}

namespace {

class ReturnPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            key->modifiers() & ~Qt::KeypadModifier || !button->isEnabled())
            return false;
        if (!key->isAutoRepeat())
            button->animateClick();
        return true;
    }
};

} // namespace

void ReturnPressesFocusedButton(QWidget* window)
{
    auto* filter = new ReturnPresses(window);
    for (QPushButton* button : window->findChildren<QPushButton*>())
        button->installEventFilter(filter);
}

void ApplyInterfaceFont(QWidget* window)
{
    const QFont font = InterfaceFont(QApplication::font());
    if (QApplication::font() != font)
        QApplication::setFont(font);
    window->setFont(font);
}

void CenterOnScreen(QWidget* window)
{
    // Before it is shown, only the client size is known.
    MoveToCenter(window, window->size());
    window->installEventFilter(new FrameCenterer(window));
}

void KeepFromMaximizing(QWidget* window) { window->installEventFilter(new StateKeeper(window)); }

} // namespace yomibako::ui
