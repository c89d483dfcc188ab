#include "ui/selection_combo.h"

#include <QAccessibleWidget>
#include <QLineEdit>
#include <QStringListModel>

#include "ui/window_style.h"

namespace yomibako::ui {

namespace {

// What a screen reader is told of the list. Qt's own description of a combo box on Linux
// names it by its text, which here is whatever the user typed or chose; this one names it by
// its accessible name, gives its text as its value, and opens the list as its action.
class AccessibleSelectionCombo : public QAccessibleWidget
{
public:
    explicit AccessibleSelectionCombo(SelectionCombo* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        auto* combo = static_cast<SelectionCombo*>(widget());
        switch (t) {
        case QAccessible::Name:
            return combo->accessibleName();
        case QAccessible::Value:
            return combo->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction())
            static_cast<SelectionCombo*>(widget())->showPopup();
    }
};

QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("yomibako::ui::SelectionCombo") && object->isWidgetType())
        return new AccessibleSelectionCombo(static_cast<SelectionCombo*>(object));
    return nullptr;
}

} // namespace

SelectionCombo::SelectionCombo(QWidget* parent)
    : QComboBox(parent), m_items(new QStringListModel(this))
{
    static const bool factoryInstalled = (QAccessible::installFactory(AccessibleFactory), true);
    Q_UNUSED(factoryInstalled);
    // The list is plain text: a string list model takes a long list in one piece, where the
    // default model makes an item object for every entry.
    setModel(m_items);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    setCompleter(nullptr);
    // QComboBox itself listens to its edit field, and leaving it (Enter, Tab, a click
    // elsewhere) would select the item whose text was typed: those connections go.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
    lineEdit()->setMaxLength(kNoLengthLimit);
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
