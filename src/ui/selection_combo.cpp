#include "ui/selection_combo.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QLineEdit>
#include <QStringListModel>

#include "ui/window_style.h"

namespace yomibako::ui {

namespace {

// What a screen reader is told of the list: everything Qt's own combo box tells (the list and
// the edit field as its children, the list's items, the expandable and expanded states, the
// text as its value, the action that opens the list), with one difference: Qt names a combo
// box on Linux by its text, which here is whatever the user typed or chose; this one is named
// by its accessible name, こころの選択, as its window shows it.
class AccessibleSelectionCombo : public QAccessibleWidget
{
public:
    explicit AccessibleSelectionCombo(SelectionCombo* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    SelectionCombo* combo() const { return static_cast<SelectionCombo*>(widget()); }

    // The list first, then the edit field.
    int childCount() const override { return 2; }

    QAccessibleInterface* child(int index) const override
    {
        switch (index) {
        case 0:
            return QAccessible::queryAccessibleInterface(combo()->view());
        case 1:
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        default:
            return nullptr;
        }
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child->object() == combo()->view())
            return 0;
        if (child->object() == combo()->lineEdit())
            return 1;
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QRect edit(combo()->lineEdit()->mapToGlobal(QPoint()), combo()->lineEdit()->size());
        return edit.contains(x, y) ? child(1) : nullptr;
    }

    // The combo box is the focus proxy of its edit field, which takes the keys.
    QAccessibleInterface* focusChild() const override { return child(1); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return combo()->accessibleName();
        case QAccessible::Value:
            return combo()->currentText();
        case QAccessible::Accelerator:
            return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    QString localizedActionDescription(const QString& name) const override
    {
        if (name == showMenuAction() || name == pressAction())
            return QComboBox::tr("Open the combo box selection popup");
        return {};
    }

    void doAction(const QString& name) override
    {
        if (name != showMenuAction() && name != pressAction())
            return;
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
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

void SelectionCombo::showPopup()
{
    // A screen reader hears the list open and close, whichever way it closes (a choice, Escape,
    // a click elsewhere): the list's window is watched.
    if (QWidget* popup = view()->parentWidget(); popup && !m_watchingPopup) {
        popup->installEventFilter(this);
        m_watchingPopup = true;
    }
    QComboBox::showPopup();
}

bool SelectionCombo::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
        watched == view()->parentWidget()) {
        QAccessible::State changed;
        changed.expanded = true;
        QAccessibleStateChangeEvent expanded(this, changed);
        QAccessible::updateAccessibility(&expanded);
    }
    return QComboBox::eventFilter(watched, event);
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
