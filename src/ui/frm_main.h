#pragma once

#include <QDate>
#include <QMainWindow>
#include <QString>

#include "ui/frm_conf.h"

#include <functional>
#include <memory>

class QAction;
class QPushButton;

namespace yomibako::platform {
class FileJob;
}

namespace yomibako::ui {

class BackgroundJob;
class SelectionCombo;

// The main window: the list of playlists, "Get!!" and the player launch.
class frmMain : public QMainWindow
{
    Q_OBJECT
    // While file work runs beside the window, and until what follows it is done.
    Q_PROPERTY(bool busy READ Busy NOTIFY busyChanged)

public:
    using Clock = std::function<QDate()>;

    // folderText: the folder that holds CONF.INI, the templates and the playlists.
    // today: the calendar's today, asked at each use.
    frmMain(QString folderText, Clock today, QWidget* parent = nullptr);

    // The start-up sequence: fills the list from the stored start month. When the start month
    // does not read as a date it shows the settings-file error and returns false; the window
    // must then not be shown. A read that takes longer than half a second shows a small window
    // with キャンセル meanwhile; a cancel returns false at once, with no message.
    bool Load();

    // The builders: write the playlist of this week or of the labelled month and leave its path
    // in AsxPath. Failures are thrown to the caller. The Get command runs them beside the
    // window's thread; these run them on the caller's.
    void MakeWeeklyAsx();
    void MakeMonthlyAsx(const QString& label);

    // The full path of the playlist that the last build set out to write; empty at start.
    const QString& AsxPath() const { return m_asxPath; }

    // Asks whether to play the playlist at AsxPath and, on Yes, reads the player's path beside
    // the window's thread and starts the player.
    void AskAndPlay();

    // The settings dialog, ready to show with what CONF.INI holds (read beside the window's
    // thread: frmConf::ReadStored): when it saves, the list is rebuilt from what was stored
    // before the dialog closes.
    std::unique_ptr<frmConf> NewSettingsDialog(const frmConf::Stored& stored);

    SelectionCombo* CmbDate() const { return m_cmbDate; }
    const QString& FolderText() const { return m_folderText; }
    QDate Today() const { return m_today(); }

    // The file work of the Get command and of the settings dialog's save: one job at a time.
    BackgroundJob& FileWork() const { return *m_job; }
    bool Busy() const;

    // Waits, after the window has closed, for abandoned file work to stop at its next piece,
    // for up to `ms`. False when a thread is still held by the system (a dead network share).
    bool FinishFileWork(int ms);

Q_SIGNALS:
    void busyChanged(bool busy);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The start-up's list from the start month read; false, with the cause for the user, when
    // it does not read as a date.
    struct StartRead;
    bool FillList(const StartRead& read, QString& cause);
    void StartPlayer(const QString& playerPath, const QString& asxPath);
    void OpenSettingsDialog(const frmConf::Stored& stored);
    // The playlist of the label (this week's or a month's), written in the folder; its path.
    static QString Build(const QString& folder, QDate today, const QString& label,
                         platform::FileJob* job);
    void MakeAsx(const QString& label);
    void CmdGetStart_Click();
    void CmdClose_Click();
    void MConfig_Click();
    // Rebuilds the list from the start month read back after a save.
    void ReloadList(const QString& startText);

    QString m_folderText;
    Clock m_today;
    QString m_asxPath;
    SelectionCombo* m_cmbDate = nullptr;
    QPushButton* m_cmdGetStart = nullptr;
    QPushButton* m_cmdClose = nullptr;
    BackgroundJob* m_job = nullptr;
};

} // namespace yomibako::ui
