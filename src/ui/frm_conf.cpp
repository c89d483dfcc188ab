#include "ui/frm_conf.h"

#include "calendar/calendar.h"
#include "platform/app_folder.h"
#include "platform/program_start.h"
#include "playlist/playlist.h"
#include "settings/modini.h"
#include "ui/background_job.h"
#include "ui/causes.h"
#include "ui/message.h"
#include "ui/texts.h"
#include "ui/window_style.h"

#include "version.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace yomibako::ui {

namespace {

// The dialog's layout in twips.
constexpr QSize kClientArea(4620, 2520);
constexpr Place kLayout[] = {
    {"lblp", 120, 120, 1380, 180, Sizing::ToCaption},
    {"txtPly", 120, 380, 3615, 270},
    {"cmdRef", 3840, 390, 615, 255},
    {"lblD", 120, 840, 1050, 180, Sizing::ToCaption},
    {"txtYYYY", 600, 1080, 735, 270},
    {"txtMM", 1800, 1080, 615, 270},
    {"lbll", 120, 1160, 615, 255}, // the one label of fixed size
    {"lbly", 1440, 1155, 180, 180, Sizing::ToCaption},
    {"Label2", 2520, 1160, 180, 180, Sizing::ToCaption},
    {"lblstr", 2880, 1155, 1500, 180, Sizing::ToCaption},
    {"cmdAsxTpl", 120, 1560, 2055, 375},
    {"cmdEntryTpl", 2400, 1560, 2055, 375},
    {"lblm", 140, 2060, 1035, 165, Sizing::ToCaption}, // placed once its caption is set
    {"cmdConf", 2160, 2040, 1095, 375},
    {"cmdClose", 3360, 2040, 1095, 375},
};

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

frmConf::Stored frmConf::ReadStored(const QString& folderText, platform::FileJob* job)
{
    using namespace settings::ModINI;
    Stored stored;
    QList<std::optional<QString>> values;
    if (!ReadIniValues(kSection, {kPlayerPathKey, kStartMonthKey}, values, folderText,
                       &stored.failure, job)) {
        if (stored.failure.kind == platform::FileFailure::Kind::Missing)
            stored.failure = {}; // no values yet, as ReadIni reads them
        return stored;
    }
    stored.playerPath = values.value(0).value_or(QString());
    stored.startMonth = values.value(1).value_or(QString());
    return stored;
}

frmConf::frmConf(QString folderText, QDate today, const Stored& stored, BackgroundJob& job,
                 ListReload reloadList, QWidget* parent)
    : QDialog(parent), m_folderText(std::move(folderText)), m_today(today), m_job(job),
      m_reloadList(std::move(reloadList))
{
    SetUpWindow();
    const Buttons buttons = CreateControls();
    SetTabOrder(buttons);
    ConnectButtons(buttons);
    ReturnPressesFocusedButton(this);
    CenterOnScreen(this);
    KeepFromMaximizing(this);
    Form_Load(stored);
}

void frmConf::SetUpWindow()
{
    setObjectName(QStringLiteral("frmConf"));
    // A fixed dialog border: a close button, no minimize or maximize, no help button. Having
    // the main window as its parent keeps it out of the taskbar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(texts::ConfTitle());
    if (parentWidget())
        setWindowIcon(parentWidget()->windowIcon());
    ApplyInterfaceFont(this);
    setFixedSize(TwipsSize(kClientArea.width(), kClientArea.height(), this));
}

frmConf::Buttons frmConf::CreateControls()
{
    QLabel* lblp = AddLabel("lblp", texts::PlayerPathLabel());
    m_txtPly = AddTextBox("txtPly");
    Buttons b;
    b.cmdRef = AddButton("cmdRef", texts::BrowseButton());
    AddLabel("lblD", texts::DateLabel());
    m_txtYYYY = AddTextBox("txtYYYY");
    m_txtMM = AddTextBox("txtMM");
    AddLabel("lbll", texts::EraLabel());
    AddLabel("lbly", texts::YearLabel());
    AddLabel("Label2", texts::MonthLabel());
    AddLabel("lblstr", texts::FromLabel());
    b.cmdAsxTpl = AddButton("cmdAsxTpl", texts::EditAsxButton());
    b.cmdEntryTpl = AddButton("cmdEntryTpl", texts::EditEntryButton());
    QFont versionFont(texts::VersionFont());
    versionFont.setPointSizeF(8.25);
    versionFont.setWeight(QFont::Normal);
    m_lblm = new QLabel(this);
    m_lblm->setObjectName(QStringLiteral("lblm"));
    m_lblm->setFont(versionFont);
    b.cmdConf = AddButton("cmdConf", texts::SaveButton());
    b.cmdClose = AddButton("cmdClose", texts::ConfCloseButton());

    // What a screen reader speaks for the text boxes is what a sighted user reads around them:
    // the label above the player's path; for the date the words around each box, which are
    // its name alone (a label relation to 西暦 would cut it to that word), and the example
    // after them, which explains both boxes.
    lblp->setBuddy(m_txtPly);
    m_txtYYYY->setAccessibleName(texts::YearBoxName());
    m_txtMM->setAccessibleName(texts::MonthBoxName());
    m_txtYYYY->setAccessibleDescription(texts::FromLabel());
    m_txtMM->setAccessibleDescription(texts::FromLabel());
    return b;
}

QLabel* frmConf::AddLabel(const char* name, const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(QLatin1String(name));
    Lay(label, kLayout, this);
    return label;
}

QLineEdit* frmConf::AddTextBox(const char* name)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    Lay(edit, kLayout, this);
    edit->setMaxLength(kNoLengthLimit);
    return edit;
}

QPushButton* frmConf::AddButton(const char* name, const QString& text)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QLatin1String(name));
    Lay(button, kLayout, this);
    // No button is a default (Enter) button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void frmConf::SetTabOrder(const Buttons& b)
{
    // The focus walks: 閉じる, 設定, the player path, 参照..., entry.tpl, asx.tpl, year, month.
    const QList<QWidget*> order{b.cmdClose,    b.cmdConf,   m_txtPly,  b.cmdRef,
                                b.cmdEntryTpl, b.cmdAsxTpl, m_txtYYYY, m_txtMM};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    b.cmdClose->setFocus();
}

void frmConf::ConnectButtons(const Buttons& b)
{
    connect(b.cmdRef, &QPushButton::clicked, this, &frmConf::cmdRef_Click);
    connect(b.cmdAsxTpl, &QPushButton::clicked, this, &frmConf::cmdAsxTpl_Click);
    connect(b.cmdEntryTpl, &QPushButton::clicked, this, &frmConf::cmdEntryTpl_Click);
    connect(b.cmdConf, &QPushButton::clicked, this, &frmConf::cmdConf_Click);
    connect(b.cmdClose, &QPushButton::clicked, this, &QDialog::reject);
}

void frmConf::Form_Load(const Stored& stored)
{
    m_lblm->setText(QStringLiteral("Yomibako Ver. %1.%2.%3\r\n")
                        .arg(kVersionMajor)
                        .arg(kVersionMinor)
                        .arg(kVersionRevision) +
                    texts::CreditLine());
    Lay(m_lblm, kLayout, this); // the label grows to show both lines
    m_lblm->setAccessibleName(m_lblm->text().replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    m_txtPly->setText(stored.playerPath);
    m_txtYYYY->setText(stored.startMonth.left(4));
    m_txtMM->setText(stored.startMonth.mid(5, 2));
}

void frmConf::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape: // no cancel button: Escape does not close the dialog
    case Qt::Key_Return: // no default button: Enter in a text box presses nothing
    case Qt::Key_Enter:
        event->accept();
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
        ShowCritical(this, texts::EditorFailed(), texts::CauseEditorMissing());
    }
}

void frmConf::cmdAsxTpl_Click() { OpenTemplate(playlist::kDocumentTemplate); }

void frmConf::cmdEntryTpl_Click() { OpenTemplate(playlist::kEntryTemplate); }

void frmConf::reject()
{
    if (m_saving) {
        // The save stops at its next piece; until it has, its progress shows over the main
        // window, and Get!! and 設定 wait for it there.
        m_job.moveTo(parentWidget());
        m_job.cancel();
    }
    QDialog::reject();
}

void frmConf::cmdConf_Click()
{
    // One job at a time: a second click while the save runs does nothing.
    if (m_job.busy())
        return;
    const QString month = m_txtYYYY->text() + u'/' + m_txtMM->text();
    if (!IsAcceptedStartMonth(month, m_today)) {
        ShowMessage(this, texts::InvalidDate(), QMessageBox::NoIcon);
        return;
    }
    const QString player = m_txtPly->text();
    const QString folder = m_folderText;

    enum class Outcome { Saved, SavedUnsynced, Unstorable, Failed, Cancelled };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString startText; // what CONF.INI holds after the save
        platform::FileFailure failure;
    };
    m_saving = true;
    QPointer<frmConf> self(this);
    const bool started = m_job.run(
        this, texts::SavingProgress(),
        [=](platform::FileJob& job) {
            using namespace settings::ModINI;
            Result result;
            // A path that CONF.INI cannot hold as typed is never stored in another form.
            switch (CanWriteIni(kSection, kPlayerPathKey, player, folder)) {
            case settings::Storable::Yes:
                break;
            case settings::Storable::No:
                result.outcome = Outcome::Unstorable;
                return result;
            case settings::Storable::WouldChangeEncoding:
                // Plain text, which CONF.INI could hold; but the file would then read in
                // another encoding as a whole: said as what it is.
                result.failure.kind = platform::FileFailure::Kind::EncodingWouldChange;
                result.failure.path = AppFolder(folder) + kFileName;
                return result;
            }
            // Both values in one change of the file: after a failure neither has changed.
            switch (WriteIniValues(kSection, {{kPlayerPathKey, player}, {kStartMonthKey, month}},
                                   folder, &result.failure, &job)) {
            case platform::SaveOutcome::Saved:
                result.outcome = Outcome::Saved;
                break;
            case platform::SaveOutcome::SavedUnsynced:
                result.outcome = Outcome::SavedUnsynced;
                break;
            case platform::SaveOutcome::Cancelled:
                result.outcome = Outcome::Cancelled;
                return result;
            case platform::SaveOutcome::Failed:
                return result;
            }
            result.startText = ReadIni(kSection, kStartMonthKey, folder);
            return result;
        },
        [self, reloadList = m_reloadList](const Result& result) {
            if (self)
                self->m_saving = false;
            switch (result.outcome) {
            case Outcome::Saved:
                reloadList(result.startText);
                if (self)
                    self->accept();
                break;
            case Outcome::SavedUnsynced:
                // The new values are in the file, though the disk did not confirm it: said as
                // such, and the main window shows what the file now holds.
                if (self)
                    ShowWarning(self, texts::SaveUnsynced(), Cause(result.failure));
                reloadList(result.startText);
                if (self)
                    self->accept();
                break;
            case Outcome::Unstorable:
                if (self)
                    ShowMessage(self, texts::UnstorablePlayerPath(), QMessageBox::NoIcon);
                break;
            case Outcome::Failed:
                if (self)
                    ShowCritical(self, texts::SaveFailed(), Cause(result.failure));
                break;
            case Outcome::Cancelled:
                break; // the user asked for it: nothing to say
            }
        });
    if (!started)
        m_saving = false;
}

} // namespace yomibako::ui
