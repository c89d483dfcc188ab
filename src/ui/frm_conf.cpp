#include "ui/frm_conf.h"

#include "calendar/calendar.h"
#include "platform/app_folder.h"
#include "platform/program_start.h"
#include "playlist/playlist.h"
#include "settings/modini.h"
#include "ui/message.h"
#include "ui/texts.h"
#include "ui/window_style.h"

#include "version.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace yomibako::ui {

namespace {

// A start month is stored when it reads as a date that has already begun.
bool IsAcceptedStartMonth(const QString& text, QDate today)
{
    try {
        return calendar::ParseDateText(text) <= today;
    } catch (const calendar::ConversionError&) {
        return false;
    }
}

} // namespace

frmConf::frmConf(QString folderText, QDate today, QWidget* parent)
    : QDialog(parent), m_folderText(std::move(folderText)), m_today(today)
{
    setObjectName(QStringLiteral("frmConf"));
    // A fixed dialog border: a close button, no minimize or maximize, no help button. Having
    // the main window as its parent keeps it out of the taskbar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(texts::ConfTitle());
    if (parent)
        setWindowIcon(parent->windowIcon());
    ApplyInterfaceFont(this);
    setFixedSize(TwipsSize(4620, 2520, this));

    const auto label = [this](const char* name, const QString& text, int left, int top) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->move(TwipsToPixels(left, this), TwipsToPixels(top, this));
        l->adjustSize(); // labels size themselves to their caption
        return l;
    };
    const auto lineEdit = [this](const char* name, int left, int top, int width, int height) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(TwipsRect(left, top, width, height, this));
        e->setMaxLength(kNoLengthLimit);
        return e;
    };
    const auto button = [this](const char* name, const QString& text, int left, int top, int width,
                               int height) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(TwipsRect(left, top, width, height, this));
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };

    QLabel* lblp = label("lblp", texts::PlayerPathLabel(), 120, 120);
    m_txtPly = lineEdit("txtPly", 120, 380, 3615, 270);
    QPushButton* cmdRef = button("cmdRef", texts::BrowseButton(), 3840, 390, 615, 255);
    label("lblD", texts::DateLabel(), 120, 840);
    m_txtYYYY = lineEdit("txtYYYY", 600, 1080, 735, 270);
    m_txtMM = lineEdit("txtMM", 1800, 1080, 615, 270);
    QLabel* lbll = label("lbll", texts::EraLabel(), 120, 1160);
    lbll->setGeometry(TwipsRect(120, 1160, 615, 255, this)); // the one label of fixed size
    label("lbly", texts::YearLabel(), 1440, 1155);
    label("Label2", texts::MonthLabel(), 2520, 1160);
    label("lblstr", texts::FromLabel(), 2880, 1155);
    QPushButton* cmdAsxTpl = button("cmdAsxTpl", texts::EditAsxButton(), 120, 1560, 2055, 375);
    QPushButton* cmdEntryTpl =
        button("cmdEntryTpl", texts::EditEntryButton(), 2400, 1560, 2055, 375);
    m_lblm = label("lblm", texts::AppTitle(), 140, 2060);
    QFont versionFont(texts::VersionFont());
    versionFont.setPointSizeF(8.25);
    versionFont.setWeight(QFont::Normal);
    m_lblm->setFont(versionFont);
    QPushButton* cmdConf = button("cmdConf", texts::SaveButton(), 2160, 2040, 1095, 375);
    QPushButton* cmdClose = button("cmdClose", texts::ConfCloseButton(), 3360, 2040, 1095, 375);

    // What a screen reader speaks for the text boxes: the label before each, and for the date
    // the words around the two boxes.
    lblp->setBuddy(m_txtPly);
    lbll->setBuddy(m_txtYYYY);
    m_txtYYYY->setAccessibleName(texts::YearBoxName());
    m_txtMM->setAccessibleName(texts::MonthBoxName());

    // The focus walks: 閉じる, 設定, the player path, 参照..., entry.tpl, asx.tpl, year, month.
    const QList<QWidget*> order{cmdClose,    cmdConf,   m_txtPly,  cmdRef,
                                cmdEntryTpl, cmdAsxTpl, m_txtYYYY, m_txtMM};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    cmdClose->setFocus();

    connect(cmdRef, &QPushButton::clicked, this, &frmConf::cmdRef_Click);
    connect(cmdAsxTpl, &QPushButton::clicked, this, &frmConf::cmdAsxTpl_Click);
    connect(cmdEntryTpl, &QPushButton::clicked, this, &frmConf::cmdEntryTpl_Click);
    connect(cmdConf, &QPushButton::clicked, this, &frmConf::cmdConf_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);

    CenterOnScreen(this);
    KeepFromMaximizing(this);
    Form_Load();
}

void frmConf::Form_Load()
{
    m_lblm->setText(QStringLiteral("Yomibako Ver. %1.%2.%3\r\n")
                        .arg(kVersionMajor)
                        .arg(kVersionMinor)
                        .arg(kVersionRevision) +
                    texts::CreditLine());
    m_lblm->adjustSize();
    m_lblm->setAccessibleName(m_lblm->text().replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    using namespace ModINI;
    m_txtPly->setText(ReadIni(kSection, kPlayerPathKey, m_folderText));
    const QString start = ReadIni(kSection, kStartMonthKey, m_folderText);
    m_txtYYYY->setText(start.left(4));
    m_txtMM->setText(start.mid(5, 2));
}

void frmConf::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept(); // no cancel button: Escape does not close the dialog
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept(); // no default button: Enter in a text box presses nothing
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void frmConf::cmdRef_Click()
{
    try {
        const QString chosen =
            QFileDialog::getOpenFileName(this, QString(), QString(), texts::BrowseFilter());
        // A cancelled browse keeps the path that was there.
        if (!chosen.isEmpty())
            m_txtPly->setText(QDir::toNativeSeparators(chosen));
    } catch (const std::exception&) {
        ShowCritical(this, texts::BrowseFailed());
    }
}

void frmConf::OpenTemplate(const QString& fileName)
{
    try {
        platform::StartEditor(platform::PathInFolder(m_folderText, fileName));
    } catch (const std::exception&) {
        ShowCritical(this, texts::EditorFailed());
    }
}

void frmConf::cmdAsxTpl_Click() { OpenTemplate(playlist::kDocumentTemplate); }

void frmConf::cmdEntryTpl_Click() { OpenTemplate(playlist::kEntryTemplate); }

void frmConf::cmdConf_Click()
{
    using namespace ModINI;
    const QString month = m_txtYYYY->text() + u'/' + m_txtMM->text();
    if (!IsAcceptedStartMonth(month, m_today)) {
        ShowMessage(this, texts::InvalidDate(), QMessageBox::NoIcon);
        return;
    }
    // A path that CONF.INI cannot hold as typed is never stored in another form.
    if (!CanWriteIni(kSection, kPlayerPathKey, m_txtPly->text(), m_folderText)) {
        ShowMessage(this, texts::UnstorablePlayerPath(), QMessageBox::NoIcon);
        return;
    }
    // Both values in one change of the file: after a failure neither has changed.
    if (WriteIniValues(kSection, {{kPlayerPathKey, m_txtPly->text()}, {kStartMonthKey, month}},
                       m_folderText) == 0) {
        ShowCritical(this, texts::SaveFailed());
        return;
    }
    Q_EMIT settingsSaved();
    accept();
}

} // namespace yomibako::ui
