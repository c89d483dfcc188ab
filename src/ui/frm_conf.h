#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace yomibako::ui {

class frmMain;

// The settings dialog: the player's path and the start month, and the two templates.
class frmConf : public QDialog
{
    Q_OBJECT

public:
    explicit frmConf(frmMain& main);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Load();
    void cmdRef_Click();
    void cmdAsxTpl_Click();
    void cmdEntryTpl_Click();
    void cmdConf_Click();
    void OpenTemplate(const QString& fileName);

    frmMain& m_main;
    QLineEdit* m_txtPly = nullptr;
    QLineEdit* m_txtYYYY = nullptr;
    QLineEdit* m_txtMM = nullptr;
    QLabel* m_lblm = nullptr;
};

} // namespace yomibako::ui
