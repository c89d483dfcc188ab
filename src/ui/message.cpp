#include "ui/message.h"

#include "ui/texts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLoggingCategory>

namespace yomibako::ui {

Q_LOGGING_CATEGORY(lcUi, "yomibako.ui", QtWarningMsg)

QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& text,
                                        QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton,
                                        const QString& cause)
{
    QMessageBox box(icon, texts::AppTitle(), text, buttons, parent);
    box.setDefaultButton(defaultButton);
    box.setTextFormat(Qt::PlainText);
    // A screen reader that arrives late at the box, or is asked where it is on a button, gives
    // the question too; Orca reads a Japanese sentence of a dialog only as its description.
    const QString description = cause.isEmpty() ? text : text + u'\n' + cause;
    box.setAccessibleDescription(description);
    // Orca's Where Am I on a button speaks the button's own description, not its dialog's.
    for (QAbstractButton* button : box.buttons())
        button->setAccessibleDescription(description);
    if (!cause.isEmpty()) {
        box.setInformativeText(cause);
        // Plain text too: a file name such as "<b>.asx" is shown as it is.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowCritical(QWidget* parent, const QString& text, const QString& cause)
{
    qCWarning(lcUi).noquote() << QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" "))
                              << cause;
    ShowMessage(parent, text, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, cause);
}

void ShowWarning(QWidget* parent, const QString& text, const QString& cause)
{
    qCWarning(lcUi).noquote() << text << cause;
    ShowMessage(parent, text, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, cause);
}

} // namespace yomibako::ui
