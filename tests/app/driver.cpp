// Loaded into the real program by tst_program (with LD_PRELOAD; on Windows as a Qt plugin that
// the program is told to load with "-plugin yomibako_driver"): drives its windows as a user
// would and writes what it saw, one line a step, to the file named in YOMIBAKO_DRIVER_LOG.
//   YOMIBAKO_DRIVER_PICK    the list item to choose before pressing Get!!; without it the
//                           driver only answers message boxes
//   YOMIBAKO_DRIVER_ANSWER  "yes" or "no" for the play prompt
//   YOMIBAKO_DRIVER_HANG    (Linux) reads of a file whose path ends so never return, as on a
//                           network share that stopped answering; once one hangs, the driver
//                           presses 終了
#include "../support/modal_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_readHangs{false};
}

extern "C" ssize_t read(int fd, void* data, size_t size)
{
    static const char* const hang = std::getenv("YOMIBAKO_DRIVER_HANG");
    if (hang && *hang) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t n = readlink(link, target, sizeof target - 1);
        const size_t length = std::strlen(hang);
        if (n >= ssize_t(length) && std::memcmp(target + n - length, hang, length) == 0) {
            g_readHangs = true;
            for (;;)
                pause();
        }
    }
    static const auto real =
        reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "read"));
    return real(fd, data, size);
}

static bool ReadHangs() { return g_readHangs; }
#else
static bool ReadHangs() { return false; }
#endif

namespace {

void Log(const QString& line)
{
    QFile log(qEnvironmentVariable("YOMIBAKO_DRIVER_LOG"));
    if (log.open(QIODevice::Append)) {
        QString escaped = line;
        escaped.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
        log.write(escaped.toUtf8() + '\n');
    }
}

class Driver : public QObject
{
public:
    Driver()
    {
        // Every message box is logged and answered: OK, or the answer that was asked for.
        m_modals.setFallback([](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) {
                w->close();
                return;
            }
            Log(QStringLiteral("box: ") + box->text());
            const bool yes = qEnvironmentVariable("YOMIBAKO_DRIVER_ANSWER") == u"yes";
            QAbstractButton* button = box->button(QMessageBox::Ok);
            if (!button)
                button = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
            button->click();
        });
        connect(&m_timer, &QTimer::timeout, this, &Driver::Poll);
        m_timer.start(20);
    }

private:
    void Poll()
    {
        if (QApplication::activeModalWidget())
            return;
        QWidget* main = testsupport::ShownMainWindow();
        if (!main)
            return;
        if (m_step == Step::Waiting) {
            // The build runs beside the window; then come the prompt and the player.
            if (ReadHangs()) {
                Log(QStringLiteral("read hangs: closing"));
                m_step = Step::Closing;
                main->findChild<QPushButton*>(QStringLiteral("CmdClose"))->click();
            } else if (!main->property("busy").toBool()) {
                m_step = Step::Got;
            }
            return;
        }
        if (m_step == Step::Start) {
            auto* combo = main->findChild<QComboBox*>(QStringLiteral("CmbDate"));
            Log(QStringLiteral("shown: ") + combo->currentText());
            const QString pick = qEnvironmentVariable("YOMIBAKO_DRIVER_PICK");
            const int index = combo->findText(pick);
            if (pick.isEmpty() || index < 0) {
                Log(QStringLiteral("no item: ") + pick);
                m_step = Step::Got;
                return;
            }
            combo->setCurrentIndex(index);
            m_step = Step::Waiting;
            // From a timer of its own: a prompt that Get!! shows at once is answered by the
            // modal driver's timer, not by this one, which Qt does not fire again while it runs.
            QTimer::singleShot(0, main->findChild<QPushButton*>(QStringLiteral("CmdGetStart")),
                               &QPushButton::click);
        } else if (m_step == Step::Got) {
            m_step = Step::Closing;
            Log(QStringLiteral("closing"));
            main->findChild<QPushButton*>(QStringLiteral("CmdClose"))->click();
        }
    }

    enum class Step { Start, Waiting, Got, Closing };
    Step m_step = Step::Start;
    QTimer m_timer;
    testsupport::ModalDriver m_modals;
};

void StartDriver()
{
    auto* driver = new Driver;
    driver->setParent(QCoreApplication::instance());
}

} // namespace

#ifdef Q_OS_WIN
#include <QGenericPlugin>

class DriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")

public:
    QObject* create(const QString&, const QString&) override
    {
        StartDriver();
        return nullptr;
    }
};

#include "driver.moc"
#else
Q_COREAPP_STARTUP_FUNCTION(StartDriver)
#endif
