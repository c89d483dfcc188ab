#include "ui/frm_main.h"

#include "calendar/calendar.h"
#include "platform/program_start.h"
#include "playlist/playlist.h"
#include "settings/modini.h"
#include "ui/app_icon.h"
#include "ui/background_job.h"
#include "ui/causes.h"
#include "ui/frm_conf.h"
#include "ui/message.h"
#include "ui/selection_combo.h"
#include "ui/texts.h"
#include "ui/window_style.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QPushButton>

#include <stdexcept>

namespace yomibako::ui {

namespace {

// The window's layout in twips.
constexpr QSize kClientArea(2460, 960);
constexpr Place kLayout[] = {
    {"CmbDate", 120, 120, 2175, 300},
    {"CmdGetStart", 120, 480, 975, 375},
    {"CmdClose", 1320, 480, 975, 375},
};

} // namespace

frmMain::frmMain(QString folderText, Clock today, QWidget* parent)
    : QMainWindow(parent), m_folderText(std::move(folderText)), m_today(std::move(today)),
      m_job(new BackgroundJob(this))
{
    connect(m_job, &BackgroundJob::busyChanged, this, &frmMain::busyChanged);
    // Sizable, with minimize and close buttons but no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(texts::AppTitle());
    setWindowIcon(AppIcon());
    ApplyInterfaceFont(this);

    QMenu* file = menuBar()->addMenu(texts::MenuFile());
    file->setObjectName(QStringLiteral("MFile"));
    const auto addItem = [file](const QString& text, const char* name) {
        QAction* action = file->addAction(text);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    QAction* get = addItem(texts::MenuGet(), "MGet");
    QAction* config = addItem(texts::MenuConfig(), "MConfig");
    QAction* close = addItem(texts::MenuClose(), "MCls");

    auto* client = new QWidget(this);
    setCentralWidget(client);

    m_cmbDate = new SelectionCombo(client);
    m_cmbDate->setObjectName(QStringLiteral("CmbDate"));
    m_cmbDate->setEditText(texts::ListPrompt());
    m_cmbDate->setAccessibleName(texts::ListPrompt());
    m_cmdGetStart = new QPushButton(texts::GetButton(), client);
    m_cmdGetStart->setObjectName(QStringLiteral("CmdGetStart"));
    m_cmdClose = new QPushButton(texts::CloseButton(), client);
    m_cmdClose->setObjectName(QStringLiteral("CmdClose"));
    for (QWidget* control : {static_cast<QWidget*>(m_cmbDate), static_cast<QWidget*>(m_cmdGetStart),
                             static_cast<QWidget*>(m_cmdClose)})
        Lay(control, kLayout, this);
    // Neither button is a default (Enter) button.
    for (QPushButton* button : {m_cmdGetStart, m_cmdClose}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    ReturnPressesFocusedButton(this);
    setTabOrder(m_cmbDate, m_cmdGetStart);
    setTabOrder(m_cmdGetStart, m_cmdClose);
    m_cmbDate->setFocus();

    connect(m_cmdGetStart, &QPushButton::clicked, this, &frmMain::CmdGetStart_Click);
    connect(get, &QAction::triggered, this, &frmMain::CmdGetStart_Click);
    connect(m_cmdClose, &QPushButton::clicked, this, &frmMain::CmdClose_Click);
    connect(close, &QAction::triggered, this, &frmMain::CmdClose_Click);
    connect(config, &QAction::triggered, this, &frmMain::MConfig_Click);

    const QSize clientSize = TwipsSize(kClientArea.width(), kClientArea.height(), this);
    resize(clientSize.width(), clientSize.height() + menuBar()->sizeHint().height());
    CenterOnScreen(this);
    KeepFromMaximizing(this);
}

// What the start-up read of CONF.INI found.
struct frmMain::StartRead
{
    bool read = false;
    std::optional<QString> start;
    platform::FileFailure failure;
};

bool frmMain::Load()
{
    // Without its own folder the program reads and writes nothing, anywhere else either.
    QString cause;
    if (m_folderText.isEmpty()) {
        ShowCritical(nullptr, texts::StartupFailed());
        return false;
    }
    // The read runs beside this thread, which waits for it here; a read that takes longer
    // than half a second shows a window of its own, whose キャンセル ends the start-up at once,
    // also where the read hangs on a share that stopped answering.
    const QString folder = m_folderText;
    QEventLoop loop;
    bool done = false;
    StartRead read;
    auto cancelled = std::make_shared<bool>(false);
    const QMetaObject::Connection onCancel =
        connect(m_job, &BackgroundJob::cancelRequested, &loop, [cancelled, waiting = &loop] {
            *cancelled = true;
            waiting->quit();
        });
    const bool started = m_job->run(
        nullptr, texts::LoadingProgress(),
        [folder](platform::FileJob& job) {
            using namespace settings::ModINI;
            // Saves that were cut short are settled before anything is read.
            FinishInterruptedSaves(folder);
            StartRead result;
            QList<std::optional<QString>> values;
            result.read =
                ReadIniValues(kSection, {kStartMonthKey}, values, folder, &result.failure, &job);
            if (result.read)
                result.start = values.value(0);
            return result;
        },
        [&](StartRead result) {
            read = std::move(result);
            done = true;
            loop.quit();
        },
        BackgroundJob::OnCancel::Forget);
    if (started && !done && !*cancelled)
        loop.exec();
    disconnect(onCancel);
    if (*cancelled)
        return false;
    if (started && FillList(read, cause))
        return true;
    ShowCritical(nullptr, texts::StartupFailed(), cause);
    return false;
}

bool frmMain::FillList(const StartRead& read, QString& cause)
{
    using namespace settings::ModINI;
    if (!read.read) {
        cause = Cause(read.failure);
        return false;
    }
    const std::optional<QString>& start = read.start;
    if (!start || start->isEmpty()) {
        cause = texts::CauseStartMonthMissing();
        return false;
    }
    try {
        m_cmbDate->AppendItems(calendar::BuildSelectionList(m_today(), *start));
        return true;
    } catch (const calendar::ConversionError&) {
        cause = texts::CauseStartMonthNotADate(kFileName, *start);
    } catch (const std::exception&) { // no memory
    }
    return false;
}

QString frmMain::Build(const QString& folder, QDate today, const QString& label,
                       platform::FileJob* job)
{
    if (label == calendar::WeeklyLabel())
        return playlist::BuildWeekly(folder, today, job);
    return playlist::BuildMonthly(folder, today, label, job);
}

void frmMain::MakeWeeklyAsx() { MakeAsx(calendar::WeeklyLabel()); }

void frmMain::MakeMonthlyAsx(const QString& label) { MakeAsx(label); }

void frmMain::MakeAsx(const QString& label)
{
    try {
        m_asxPath = Build(m_folderText, m_today(), label, nullptr);
    } catch (const playlist::WriteError& e) {
        m_asxPath = e.path(); // it set out to write that file
        throw;
    }
}

void frmMain::CmdGetStart_Click()
{
    // One job at a time: a second click while one runs does nothing.
    if (m_job->busy())
        return;
    const int index = m_cmbDate->currentIndex();
    if (index == -1)
        return;
    // The chosen item's own text, never what the edit field shows.
    const QString label = m_cmbDate->itemText(index);
    const QString folder = m_folderText;
    const QDate today = m_today();

    enum class Outcome { Built, BuiltUnsynced, Failed, Cancelled };
    struct Result
    {
        QString asxPath;
        Outcome outcome = Outcome::Failed;
        QString cause; // why it failed, or what the disk said, for the user
    };
    // A build that fails before it writes leaves the earlier path; one that fails writing has
    // set out to write its own.
    const QString earlier = m_asxPath;
    const bool started = m_job->run(
        this, texts::BuildingProgress(),
        [=](platform::FileJob& job) {
            Result result;
            result.asxPath = earlier;
            try {
                result.asxPath = Build(folder, today, label, &job);
                result.outcome = Outcome::Built;
            } catch (const playlist::Cancelled&) {
                result.outcome = Outcome::Cancelled;
            } catch (const playlist::WriteError& e) {
                result.asxPath = e.path();
                result.cause = Cause(e.failure());
                // Written, but the disk did not confirm it: the playlist is there to play.
                if (e.failure().kind == platform::FileFailure::Kind::Unsynced)
                    result.outcome = Outcome::BuiltUnsynced;
            } catch (const playlist::FileError& e) {
                result.cause = Cause(e.failure());
            } catch (const playlist::EncodingError&) {
                result.cause =
                    texts::CauseUnencodable(playlist::kEntryTemplate, playlist::kDocumentTemplate);
            } catch (const std::exception&) {
                result.outcome = Outcome::Failed;
            }
            return result;
        },
        [this](const Result& result) {
            m_asxPath = result.asxPath;
            switch (result.outcome) {
            case Outcome::Built:
                AskAndPlay();
                break;
            case Outcome::BuiltUnsynced:
                ShowWarning(this, texts::GenerationUnsynced(), result.cause);
                AskAndPlay();
                break;
            case Outcome::Failed:
                ShowCritical(this, texts::GenerationFailed(), result.cause);
                break;
            case Outcome::Cancelled:
                break; // the user asked for it: nothing to say
            }
        });
    Q_UNUSED(started); // refused only while another job runs, which the click has looked at
}

void frmMain::AskAndPlay()
{
    if (ShowMessage(this, texts::PlayPrompt(m_asxPath), QMessageBox::NoIcon,
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    // The player's path comes from CONF.INI, read beside the window's thread.
    const QString folder = m_folderText;
    const QString asxPath = m_asxPath;
    const bool started = m_job->run(
        this, texts::LoadingProgress(),
        [folder](platform::FileJob&) {
            using namespace settings::ModINI;
            return ReadIni(kSection, kPlayerPathKey, folder);
        },
        [this, asxPath](const QString& player) { StartPlayer(player, asxPath); },
        BackgroundJob::OnCancel::Forget);
    if (!started)
        ShowCritical(this, texts::PlaybackFailed());
}

void frmMain::StartPlayer(const QString& playerPath, const QString& asxPath)
{
    try {
        platform::StartProgram(playerPath, asxPath);
    } catch (const platform::StartError& e) {
        ShowCritical(this, texts::PlaybackFailed(), Cause(e));
    } catch (const std::exception&) {
        ShowCritical(this, texts::PlaybackFailed());
    }
}

void frmMain::CmdClose_Click() { close(); }

bool frmMain::Busy() const { return m_job->busy(); }

void frmMain::closeEvent(QCloseEvent* event)
{
    // The window closes at once; file work under way stops at its next piece, and the earlier
    // files stay whole. No message follows.
    m_job->abandon();
    QMainWindow::closeEvent(event);
}

bool frmMain::FinishFileWork(int ms) { return m_job->waitForThreads(ms); }

std::unique_ptr<frmConf> frmMain::NewSettingsDialog(const frmConf::Stored& stored)
{
    return std::make_unique<frmConf>(
        m_folderText, m_today(), stored, *m_job,
        [this](const QString& startText) { ReloadList(startText); }, this);
}

void frmMain::MConfig_Click()
{
    if (m_job->busy())
        return;
    // What CONF.INI holds is read beside the window's thread; the dialog opens when it is
    // there, and a cancel opens nothing.
    const QString folder = m_folderText;
    const bool started = m_job->run(
        this, texts::LoadingProgress(),
        [folder](platform::FileJob& job) { return frmConf::ReadStored(folder, &job); },
        [this](const frmConf::Stored& stored) {
            if (stored.failure.failed()) {
                ShowCritical(this, texts::SettingsDialogFailed(), Cause(stored.failure));
                return;
            }
            // Once the job has ended: the dialog's own save is a job of its own.
            QMetaObject::invokeMethod(
                this, [this, stored] { OpenSettingsDialog(stored); }, Qt::QueuedConnection);
        },
        BackgroundJob::OnCancel::Forget);
    Q_UNUSED(started); // refused only while another job runs, which was looked at above
}

void frmMain::OpenSettingsDialog(const frmConf::Stored& stored)
{
    try {
        NewSettingsDialog(stored)->exec();
    } catch (const std::exception&) {
        ShowCritical(this, texts::SettingsDialogFailed());
    }
}

void frmMain::ReloadList(const QString& startText)
{
    try {
        const QStringList list = calendar::BuildSelectionList(m_today(), startText);
        m_cmbDate->Reset(texts::ListPrompt());
        m_cmbDate->AppendItems(list);
    } catch (const std::exception&) {
        // Over the settings dialog, which is still open.
        QWidget* over = QApplication::activeModalWidget();
        ShowCritical(over ? over : this, texts::ListFailed());
    }
}

} // namespace yomibako::ui
