#include "ui/selection_combo.h"

#include <QLineEdit>
#include <QStringListModel>

namespace yomibako::ui {

SelectionCombo::SelectionCombo(QWidget* parent)
    : QComboBox(parent), m_items(new QStringListModel(this))
{
    // The list is plain text: a string list model takes a long list in one piece, where the
    // default model makes an item object for every entry.
    setModel(m_items);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    setCompleter(nullptr);
    // Leaving the edit field would otherwise select the item whose text was typed.
    disconnect(lineEdit(), SIGNAL(editingFinished()), this, SLOT(_q_editingFinished()));
    connect(lineEdit(), &QLineEdit::textEdited, this, &SelectionCombo::OnTextEdited);
}

void SelectionCombo::AppendItems(const QStringList& texts)
{
    const int index = currentIndex();
    const QString text = currentText();
    if (m_items->rowCount() == 0) {
        m_items->setStringList(texts);
    } else {
        const int first = m_items->rowCount();
        m_items->insertRows(first, int(texts.size()));
        for (int i = 0; i < texts.size(); ++i)
            m_items->setData(m_items->index(first + i), texts[i]);
    }
    // Filling an empty list selects its first item and replaces the edit text; neither is wanted.
    if (currentIndex() != index || currentText() != text) {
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
