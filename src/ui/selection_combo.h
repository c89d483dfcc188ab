#pragma once

#include <QComboBox>
#include <QStringList>

class QStringListModel;

namespace yomibako::ui {

// An editable, unsorted combo box in which typing leaves no item selected: only choosing an
// item from the list selects one. A plain QComboBox keeps its selection while the user types
// and selects an item whose text the user typed; neither is wanted here.
class SelectionCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit SelectionCombo(QWidget* parent = nullptr);

    // Appends the texts at the end of the list; the selection and the edit text stay as they are.
    void AppendItems(const QStringList& texts);

    // Empties the list and sets the edit text; nothing is selected afterwards.
    void Reset(const QString& editText);

    void showPopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_watchingPopup = false;
    void OnTextEdited(const QString& text);

    QStringListModel* m_items;
};

} // namespace yomibako::ui
