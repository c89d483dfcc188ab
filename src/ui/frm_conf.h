#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

#include "platform/file_io.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace yomibako::ui {

class BackgroundJob;

// The settings dialog: the player's path and the start month, and the two templates.
class frmConf : public QDialog
{
    Q_OBJECT

public:
    // Rebuilds the main window's list from the start month that CONF.INI holds after a save.
    using ListReload = std::function<void(const QString& startText)>;

    // What CONF.INI holds, which the dialog shows when it opens: both values from one read.
    // A missing file or key reads as the empty text; a file that cannot be read leaves
    // `failure` saying why.
    struct Stored
    {
        QString playerPath;
        QString startMonth;
        platform::FileFailure failure;
    };
    // Reads it; a file work, for the job beside the window's thread.
    static Stored ReadStored(const QString& folderText, platform::FileJob* job = nullptr);

    // folderText: the folder of CONF.INI and the templates; today: the calendar's today;
    // stored: what CONF.INI holds, read just before; job: the main window's file work, which
    // saves beside the window's thread; reloadList: called once CONF.INI holds the new values,
    // before the dialog closes (also when the dialog has gone meanwhile).
    frmConf(QString folderText, QDate today, const Stored& stored, BackgroundJob& job,
            ListReload reloadList, QWidget* parent = nullptr);

    // Closing the dialog while it saves stops the save at its next piece: CONF.INI stays as
    // it was, and nothing is said.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Buttons
    {
        QPushButton* cmdRef = nullptr;
        QPushButton* cmdAsxTpl = nullptr;
        QPushButton* cmdEntryTpl = nullptr;
        QPushButton* cmdConf = nullptr;
        QPushButton* cmdClose = nullptr;
    };

    // The construction, step by step.
    void SetUpWindow();
    Buttons CreateControls();
    QLabel* AddLabel(const char* name, const QString& text);
    QLineEdit* AddTextBox(const char* name);
    QPushButton* AddButton(const char* name, const QString& text);
    void SetTabOrder(const Buttons& buttons);
    void ConnectButtons(const Buttons& buttons);

    void Form_Load(const Stored& stored);
    void cmdRef_Click();
    void cmdAsxTpl_Click();
    void cmdEntryTpl_Click();
    void cmdConf_Click();
    void OpenTemplate(const QString& fileName);

    QString m_folderText;
    QDate m_today;
    BackgroundJob& m_job;
    ListReload m_reloadList;
    bool m_saving = false;
    QLineEdit* m_txtPly = nullptr;
    QLineEdit* m_txtYYYY = nullptr;
    QLineEdit* m_txtMM = nullptr;
    QLabel* m_lblm = nullptr;
};

} // namespace yomibako::ui
