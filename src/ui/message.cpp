#include "ui/message.h"

#include "ui/texts.h"

namespace yomibako::ui {

QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& text,
                                        QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, texts::AppTitle(), text, buttons, parent);
    box.setDefaultButton(defaultButton);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowCritical(QWidget* parent, const QString& text)
{
    ShowMessage(parent, text, QMessageBox::Critical);
}

} // namespace yomibako::ui
