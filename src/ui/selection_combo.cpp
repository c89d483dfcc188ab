#include "ui/selection_combo.h"

#include <QLineEdit>
#include <QSignalBlocker>

namespace yomibako::ui {

SelectionCombo::SelectionCombo(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    setCompleter(nullptr);
    // An editable combo box never shows a placeholder text, but while it has one, filling an
    // empty list selects no item, so the edit text is not replaced and laid out again.
    setPlaceholderText(QStringLiteral(" "));
    // Leaving the edit field would otherwise select the item whose text was typed.
    disconnect(lineEdit(), SIGNAL(editingFinished()), this, SLOT(_q_editingFinished()));
    connect(lineEdit(), &QLineEdit::textEdited, this, &SelectionCombo::OnTextEdited);
}

void SelectionCombo::AppendItems(const QStringList& texts)
{
    const int index = currentIndex();
    const QString text = currentText();
    addItems(texts);
    // Filling an empty list would select its first item.
    if (currentIndex() != index) {
        setCurrentIndex(index);
        setEditText(text);
    }
}

void SelectionCombo::Reset(const QString& editText)
{
    clear();
    setEditText(editText);
}

void SelectionCombo::OnTextEdited(const QString& text)
{
    if (currentIndex() == -1)
        return;
    const int cursor = lineEdit()->cursorPosition();
    setCurrentIndex(-1); // this empties the edit field, so the typed text goes back in
    setEditText(text);
    lineEdit()->setCursorPosition(cursor);
}

} // namespace yomibako::ui
