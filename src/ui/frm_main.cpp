#include "ui/frm_main.h"

#include "calendar/calendar.h"
#include "platform/program_start.h"
#include "playlist/playlist.h"
#include "settings/modini.h"
#include "ui/app_icon.h"
#include "ui/background_job.h"
#include "ui/frm_conf.h"
#include "ui/message.h"
#include "ui/selection_combo.h"
#include "ui/texts.h"
#include "ui/window_style.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPushButton>

#include <stdexcept>

namespace yomibako::ui {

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
    QAction* get = file->addAction(texts::MenuGet());
    get->setObjectName(QStringLiteral("MGet"));
    QAction* config = file->addAction(texts::MenuConfig());
    config->setObjectName(QStringLiteral("MConfig"));
    QAction* close = file->addAction(texts::MenuClose());
    close->setObjectName(QStringLiteral("MCls"));

    auto* client = new QWidget(this);
    setCentralWidget(client);

    m_cmbDate = new SelectionCombo(client);
    m_cmbDate->setObjectName(QStringLiteral("CmbDate"));
    m_cmbDate->setGeometry(TwipsRect(120, 120, 2175, 300, this));
    m_cmbDate->setEditText(calendar::ListPrompt());
    m_cmbDate->setAccessibleName(calendar::ListPrompt());

    m_cmdGetStart = new QPushButton(texts::GetButton(), client);
    m_cmdGetStart->setObjectName(QStringLiteral("CmdGetStart"));
    m_cmdGetStart->setGeometry(TwipsRect(120, 480, 975, 375, this));

    m_cmdClose = new QPushButton(texts::CloseButton(), client);
    m_cmdClose->setObjectName(QStringLiteral("CmdClose"));
    m_cmdClose->setGeometry(TwipsRect(1320, 480, 975, 375, this));

    for (QPushButton* button : {m_cmdGetStart, m_cmdClose}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setTabOrder(m_cmbDate, m_cmdGetStart);
    setTabOrder(m_cmdGetStart, m_cmdClose);
    m_cmbDate->setFocus();

    connect(m_cmdGetStart, &QPushButton::clicked, this, &frmMain::CmdGetStart_Click);
    connect(get, &QAction::triggered, this, &frmMain::CmdGetStart_Click);
    connect(m_cmdClose, &QPushButton::clicked, this, &frmMain::CmdClose_Click);
    connect(close, &QAction::triggered, this, &frmMain::CmdClose_Click);
    connect(config, &QAction::triggered, this, &frmMain::MConfig_Click);

    const QSize clientSize = TwipsSize(2460, 960, this);
    resize(clientSize.width(), clientSize.height() + menuBar()->sizeHint().height());
    CenterOnScreen(this);
    KeepFromMaximizing(this);
}

bool frmMain::Load()
{
    try {
        // Without its own folder the program reads and writes nothing, anywhere else either.
        if (m_folderText.isEmpty())
            throw std::runtime_error("the program's folder cannot be named");
        // Saves that a crash cut short are finished before anything is read.
        settings::ModINI::FinishInterruptedSaves(m_folderText);
        const QString start =
            settings::ModINI::ReadIni(settings::ModINI::kSection, settings::ModINI::kStartMonthKey, m_folderText);
        m_cmbDate->AppendItems(calendar::BuildSelectionList(m_today(), start));
        return true;
    } catch (const std::exception&) {
        ShowCritical(nullptr, texts::StartupFailed());
        return false;
    }
}

void frmMain::MakeWeeklyAsx() { playlist::BuildWeekly(m_folderText, m_today(), AsxPath); }

void frmMain::MakeMonthlyAsx(const QString& label)
{
    playlist::BuildMonthly(m_folderText, m_today(), label, AsxPath);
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
    const bool weekly = label == calendar::WeeklyLabel();
    const QString folder = m_folderText;
    const QDate today = m_today();

    enum class Outcome { Built, Failed, Cancelled };
    struct Result
    {
        QString asxPath;
        Outcome outcome = Outcome::Failed;
    };
    auto result = std::make_shared<Result>();
    // A build that fails before it writes leaves the earlier path, as the builders do.
    result->asxPath = AsxPath;
    m_job->start(
        this, texts::BuildingProgress(),
        [=](platform::FileJob& job) {
            try {
                if (weekly)
                    playlist::BuildWeekly(folder, today, result->asxPath, &job);
                else
                    playlist::BuildMonthly(folder, today, label, result->asxPath, &job);
                result->outcome = Outcome::Built;
            } catch (const playlist::Cancelled&) {
                result->outcome = Outcome::Cancelled;
            } catch (const std::exception&) {
                result->outcome = Outcome::Failed;
            }
        },
        [this, result] {
            AsxPath = result->asxPath;
            switch (result->outcome) {
            case Outcome::Built:
                AskAndPlay();
                break;
            case Outcome::Failed:
                ShowCritical(this, texts::GenerationFailed());
                break;
            case Outcome::Cancelled:
                break; // the user asked for it: nothing to say
            }
        });
}

void frmMain::AskAndPlay()
{
    try {
        if (ShowMessage(this, texts::PlayPrompt(AsxPath), QMessageBox::NoIcon,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
            return;
        platform::StartProgram(
            settings::ModINI::ReadIni(settings::ModINI::kSection, settings::ModINI::kPlayerPathKey, m_folderText), AsxPath);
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

std::unique_ptr<frmConf> frmMain::NewSettingsDialog()
{
    return std::make_unique<frmConf>(m_folderText, m_today(), *m_job,
                                     [this](const QString& startText) { ReloadList(startText); },
                                     this);
}

void frmMain::MConfig_Click()
{
    if (m_job->busy())
        return;
    try {
        NewSettingsDialog()->exec();
    } catch (const std::exception&) {
        ShowCritical(this, texts::SettingsDialogFailed());
    }
}

void frmMain::ReloadList(const QString& startText)
{
    try {
        const QStringList list = calendar::BuildSelectionList(m_today(), startText);
        m_cmbDate->Reset(calendar::ListPrompt());
        m_cmbDate->AppendItems(list);
    } catch (const std::exception&) {
        // Over the settings dialog, which is still open.
        QWidget* over = QApplication::activeModalWidget();
        ShowCritical(over ? over : this, texts::ListFailed());
    }
}

} // namespace yomibako::ui
