// Preloaded into the real program by scripts/screenshots.sh under a virtual X display: opens
// the list, answers Get!! and opens the settings dialog, and saves a picture of the screen
// around the program's windows at each step into the folder named in YOMIBAKO_SHOTS.
#include "../support/modal_driver.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>

namespace {

void Shoot(const QString& name)
{
    QRect area;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            area = area.united(w->frameGeometry());
    QScreen* screen = QGuiApplication::primaryScreen();
    area = area.adjusted(-30, -40, 30, 30).intersected(screen->geometry());
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    shot.save(QString::fromLocal8Bit(qgetenv("YOMIBAKO_SHOTS")) + u'/' + name);
}

// Waits until the condition holds, lets the window settle, then acts.
void When(std::function<bool()> ready, std::function<void()> action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, ready, action] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        QTimer::singleShot(700, action);
    });
    timer->start(50);
}

void Run()
{
    using testsupport::ShownMainWindow;
    auto* modals = new testsupport::ModalDriver;
    modals->setParent(QCoreApplication::instance());
    // The play prompt, then the settings dialog.
    modals->expect([](QWidget* prompt) {
        QTimer::singleShot(700, prompt, [prompt] {
            Shoot(QStringLiteral("play-prompt.png"));
            static_cast<QMessageBox*>(prompt)->button(QMessageBox::No)->click();
            When([] { return !ShownMainWindow()->property("busy").toBool(); },
                 [] {
                     ShownMainWindow()->findChild<QAction*>(QStringLiteral("MConfig"))->trigger();
                 });
        });
    });
    modals->expect([](QWidget* dialog) {
        QTimer::singleShot(700, dialog, [dialog] {
            Shoot(QStringLiteral("settings-dialog.png"));
            dialog->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
            QTimer::singleShot(300, [] { ShownMainWindow()->close(); });
        });
    });
    When([] { return ShownMainWindow() != nullptr; },
         [] {
             auto* combo = ShownMainWindow()->findChild<QComboBox*>(QStringLiteral("CmbDate"));
             combo->showPopup();
             QTimer::singleShot(700, [combo] {
                 Shoot(QStringLiteral("main-window.png"));
                 combo->hidePopup();
                 combo->setCurrentIndex(1);
                 QTimer::singleShot(0, [] {
                     ShownMainWindow()
                         ->findChild<QPushButton*>(QStringLiteral("CmdGetStart"))
                         ->click();
                 });
             });
         });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Run)
