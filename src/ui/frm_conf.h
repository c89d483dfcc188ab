#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace yomibako::ui {

// The settings dialog: the player's path and the start month, and the two templates.
class frmConf : public QDialog
{
    Q_OBJECT

public:
    // folderText: the folder of CONF.INI and the templates; today: the calendar's today.
    frmConf(QString folderText, QDate today, QWidget* parent = nullptr);

Q_SIGNALS:
    // Both values were stored; sent before the dialog closes, so that the main window can
    // rebuild its list from them first.
    void settingsSaved();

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
    QLabel* AddLabel(const char* name, const QString& text, int left, int top);
    QLineEdit* AddTextBox(const char* name, const QRect& geometry);
    QPushButton* AddButton(const char* name, const QString& text, const QRect& geometry);
    void SetTabOrder(const Buttons& buttons);
    void ConnectButtons(const Buttons& buttons);

    void Form_Load();
    void cmdRef_Click();
    void cmdAsxTpl_Click();
    void cmdEntryTpl_Click();
    void cmdConf_Click();
    void OpenTemplate(const QString& fileName);

    QString m_folderText;
    QDate m_today;
    QLineEdit* m_txtPly = nullptr;
    QLineEdit* m_txtYYYY = nullptr;
    QLineEdit* m_txtMM = nullptr;
    QLabel* m_lblm = nullptr;
};

} // namespace yomibako::ui
