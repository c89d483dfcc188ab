#pragma once

#include <QMessageBox>
#include <QString>

namespace yomibako::ui {

// A message box with the program's title as caption; blocks until a button is pressed. The
// cause, where there is one, stands under the text (plain text).
QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& text,
                                        QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::Ok,
                                        const QString& cause = {});

// The critical-error box with OK alone, the cause under its text; the failure is logged
// (category yomibako.ui) with both.
void ShowCritical(QWidget* parent, const QString& text, const QString& cause = {});

// A warning with the OK button alone: what was done, and what did not go as it should.
void ShowWarning(QWidget* parent, const QString& text, const QString& cause = {});

} // namespace yomibako::ui
