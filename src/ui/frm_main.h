#pragma once

#include <QDate>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QPushButton;

namespace yomibako::ui {

class SelectionCombo;
class frmConf;

// The main window: the list of playlists, "Get!!" and the player launch.
class frmMain : public QMainWindow
{
    Q_OBJECT

public:
    using Clock = std::function<QDate()>;

    // folderText: the folder that holds CONF.INI, the templates and the playlists.
    // today: the calendar's today, asked at each use.
    frmMain(QString folderText, Clock today, QWidget* parent = nullptr);

    // The start-up sequence: fills the list from the stored start month. When the start month
    // does not read as a date it shows the settings-file error and returns false; the window
    // must then not be shown.
    bool Load();

    // The builders: write the playlist of this week or of the labelled month and leave its path
    // in AsxPath. Failures are thrown to the caller.
    void MakeWeeklyAsx();
    void MakeMonthlyAsx(const QString& label);

    // Asks whether to play the playlist at AsxPath and starts the player on Yes.
    void AskAndPlay();

    // The settings dialog, ready to show: when it saves, the list is rebuilt from what was
    // stored before the dialog closes.
    std::unique_ptr<frmConf> NewSettingsDialog();

    SelectionCombo* CmbDate() const { return m_cmbDate; }
    const QString& FolderText() const { return m_folderText; }
    QDate Today() const { return m_today(); }

    // The full path of the playlist that the last build set out to write; empty at start.
    QString AsxPath;

private:
    void CmdGetStart_Click();
    void CmdClose_Click();
    void MConfig_Click();
    void ReloadList();

    QString m_folderText;
    Clock m_today;
    SelectionCombo* m_cmbDate = nullptr;
    QPushButton* m_cmdGetStart = nullptr;
    QPushButton* m_cmdClose = nullptr;
};

} // namespace yomibako::ui
