#pragma once

#include <QMessageBox>
#include <QString>

namespace yomibako::ui {

// A message box with the program's title as caption; blocks until a button is pressed.
QMessageBox::StandardButton
ShowMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::Ok);

// The critical-error box with OK alone.
void ShowCritical(QWidget* parent, const QString& text);

} // namespace yomibako::ui
