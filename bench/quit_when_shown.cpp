/*
 * Ends the Qt program it is built into once its first top-level window is shown: a filter
 * installed at application start queues a quit, which exec then returns from.
 */
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

class QuitWhenShown : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow() && !m_armed) {
            // Set before the quit is queued, so any later window shown queues no second quit.
            m_armed = true;
            // A zero timer lets the events already queued, this show among them, be handled before
            // the loop ends.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool m_armed = false;
};

void Install()
{
    auto* filter = new QuitWhenShown;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
