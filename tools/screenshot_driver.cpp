// Preloaded into the real program by scripts/screenshots.sh under a virtual X display: opens
// the list, answers Get!! and opens the settings dialog, and saves a picture of the screen
// around the program's windows at each step into the folder named in YOMIBAKO_SHOTS.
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

QWidget* MainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmMain") && w->isVisible())
            return w;
    return nullptr;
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

template <typename T> T* Modal() { return qobject_cast<T*>(QApplication::activeModalWidget()); }

void Run()
{
    When([] { return MainWindow() != nullptr; },
         [] {
             auto* combo = MainWindow()->findChild<QComboBox*>(QStringLiteral("CmbDate"));
             combo->showPopup();
             QTimer::singleShot(700, [combo] {
                 Shoot(QStringLiteral("main-window.png"));
                 combo->hidePopup();
                 combo->setCurrentIndex(1);
                 QTimer::singleShot(0, [] {
                     MainWindow()->findChild<QPushButton*>(QStringLiteral("CmdGetStart"))->click();
                 });
             });
         });
    When([] { return Modal<QMessageBox>() != nullptr; },
         [] {
             Shoot(QStringLiteral("play-prompt.png"));
             QAbstractButton* no = Modal<QMessageBox>()->button(QMessageBox::No);
             QTimer::singleShot(0, no, &QAbstractButton::click);
             // 設定 once Get!! is over.
             When([] { return !MainWindow()->property("busy").toBool(); },
                  [] { MainWindow()->findChild<QAction*>(QStringLiteral("MConfig"))->trigger(); });
             When(
                 [] { return Modal<QDialog>() && !Modal<QMessageBox>(); },
                 [] {
                     Shoot(QStringLiteral("settings-dialog.png"));
                     Modal<QDialog>()->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
                     QTimer::singleShot(300, [] { MainWindow()->close(); });
                 });
         });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Run)
