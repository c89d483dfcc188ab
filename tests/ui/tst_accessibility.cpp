// What a screen reader is told of both windows, through Qt's accessibility interfaces: every
// control's role, name, description, states and label relations, and the list of the combo
// box with its items, closed and open.
#include "ui/frm_conf.h"
#include "ui/frm_main.h"
#include "ui/message.h"
#include "ui/selection_combo.h"

#include "../support/app_folder.h"
#include "../support/main_window.h"
#include "../support/modal_driver.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace yomibako::ui;
using namespace Qt::StringLiterals;
using testsupport::AppFolder;

namespace {

// The states a screen reader says or acts on, in a fixed order.
QString States(QAccessible::State s)
{
    QStringList names;
    // The order of this table is the order of the words in the result, which the data rows spell
    // out. A state that is set but not listed here is left out.
    const std::pair<bool, const char*> flags[] = {
        {bool(s.focusable), "focusable"},   {bool(s.editable), "editable"},
        {bool(s.readOnly), "read-only"},    {bool(s.expandable), "expandable"},
        {bool(s.expanded), "expanded"},     {bool(s.invisible), "invisible"},
        {bool(s.selectable), "selectable"}, {bool(s.selected), "selected"},
        {bool(s.checkable), "checkable"},   {bool(s.disabled), "disabled"},
    };
    for (const auto& [set, name] : flags)
        if (set)
            names.append(QLatin1String(name));
    // Joined by single spaces: with focusable, editable and expandable set the result is
    // "focusable editable expandable", and with none set it is an empty string.
    return names.join(u' ');
}

// The label relations, as "labelled by NAME" or "label for NAME" (by object names).
QString LabelRelations(QAccessibleInterface* iface)
{
    QStringList relations;
    // Both label directions are asked for at once; each entry pairs the other interface with its
    // relation flags.
    for (const auto& [other, relation] :
         iface->relations(QAccessible::Label | QAccessible::Labelled)) {
        // An interface with no QObject behind it gives an empty name.
        const QString name = other->object() ? other->object()->objectName() : QString();
        // A Label flag is written as "labelled by" and any other as "label for"; the rows expect
        // lblp as "label for txtPly" and txtPly as "labelled by lblp".
        relations.append((relation & QAccessible::Label ? u"labelled by "_s : u"label for "_s) +
                         name);
    }
    // Sorted, so the result does not depend on the order in which the relations are reported.
    relations.sort();
    return relations.join(u", "_s);
}

// The menu item of a QAction, found in the menu bar's tree by its text.
QAccessibleInterface* MenuItem(QMainWindow* window, const QString& actionName)
{
    auto* action = window->findChild<QAction*>(actionName);
    auto* menu = window->findChild<QMenu*>(actionName);
    // An action's text is used first, and a menu's title when no action has that name; '&' is
    // removed, e.g. a title "&File" would be matched as "File".
    const QString text = (action ? action->text() : menu->title()).remove(u'&');
    // Breadth-first over the accessible tree from the menu bar; the first menu item whose name
    // matches is returned, and null when none does.
    QList<QAccessibleInterface*> todo{QAccessible::queryAccessibleInterface(window->menuBar())};
    while (!todo.isEmpty()) {
        QAccessibleInterface* iface = todo.takeFirst();
        if (iface->role() == QAccessible::MenuItem && iface->text(QAccessible::Name) == text)
            return iface;
        for (int i = 0; i < iface->childCount(); ++i)
            todo.append(iface->child(i));
    }
    return nullptr;
}

// Each role is given as its number, so the list can be compared and printed as a QStringList.
QStringList ChildRoles(QAccessibleInterface* iface)
{
    QStringList roles;
    for (int i = 0; i < iface->childCount(); ++i)
        roles.append(QString::number(int(iface->child(i)->role())));
    return roles;
}

QStringList Names(const QList<QAccessibleInterface*>& list)
{
    QStringList names;
    for (QAccessibleInterface* iface : list)
        names.append(iface->text(QAccessible::Name));
    return names;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void controls_areHeardAsSeen_data();
    void controls_areHeardAsSeen();
    void combo_hasItsListAndEditFieldAsChildren_data();
    void combo_hasItsListAndEditFieldAsChildren();
    void combo_itsActionOpensTheListOnTheChosenItem();
    void messageBox_describedByItsText_returnPressesTheFocusedButton_data();
    void messageBox_describedByItsText_returnPressesTheFocusedButton();

private:
    std::unique_ptr<AppFolder> m_app;
    std::unique_ptr<frmMain> m_main;
    // Set only by the rows that show the settings dialog.
    std::unique_ptr<frmConf> m_dialog;
};

void TestAccessibility::init()
{
    m_app = std::make_unique<AppFolder>();
    // The combo box tests rely on this start month and on the date below for their list of items.
    QVERIFY(m_app->writeConf("[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=/usr/bin/vlc\r\n"));
    m_main = testsupport::LoadedMainWindow(m_app->text(), QDate(2005, 3, 9));
    QVERIFY(m_main);
}

void TestAccessibility::cleanup()
{
    // Torn down in the reverse order of creation: the dialog before the window it was shown from,
    // and the window before the folder it read.
    m_dialog.reset();
    m_main.reset();
    m_app.reset();
}

void TestAccessibility::controls_areHeardAsSeen_data()
{
    // The rows below give the states in the order used by States, and the relations in the format
    // of LabelRelations.
    QTest::addColumn<bool>("settings"); // the settings dialog, else the main window
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QString>("relations");
    // Shared by the year and month fields, as their description, and by the example label, as its
    // name.
    const QString hint = u"から (例：2005年01)"_s;
    using R = QAccessible::Role;
    // clang-format off
    QTest::newRow("main: the list") << false << u"CmbDate"_s << R::ComboBox << u"こころの選択"_s << "" << "focusable editable expandable" << "";
    QTest::newRow("main: Get!!") << false << u"CmdGetStart"_s << R::Button << u"Get!!"_s << "" << "focusable" << "";
    QTest::newRow("main: 終了") << false << u"CmdClose"_s << R::Button << u"終了"_s << "" << "focusable" << "";
    QTest::newRow("main: the file menu") << false << u"MFile"_s << R::MenuItem << u"ﾌｧｲﾙ(F)"_s << "" << "" << "";
    // Items of a closed menu are reported invisible; the item of the file menu in the bar is not.
    QTest::newRow("main: Get!! in the menu") << false << u"MGet"_s << R::MenuItem << u"Get!!'(G)"_s << "" << "invisible" << "";
    QTest::newRow("main: 設定 in the menu") << false << u"MConfig"_s << R::MenuItem << u"設定(S)"_s << "" << "invisible" << "";
    QTest::newRow("main: 終了 in the menu") << false << u"MCls"_s << R::MenuItem << u"終了(X)"_s << "" << "invisible" << "";
    QTest::newRow("settings: player label") << true << u"lblp"_s << R::StaticText << u"プレーヤーのパス"_s << "" << "read-only" << "label for txtPly";
    // The field takes its name from lblp, and the label relation is reported from both ends.
    QTest::newRow("settings: player path") << true << u"txtPly"_s << R::EditableText << u"プレーヤーのパス"_s << "" << "focusable editable" << "labelled by lblp";
    QTest::newRow("settings: 参照...") << true << u"cmdRef"_s << R::Button << u"参照..."_s << "" << "focusable" << "";
    QTest::newRow("settings: date label") << true << u"lblD"_s << R::StaticText << u"再生する日付"_s << "" << "read-only" << "";
    QTest::newRow("settings: 西暦") << true << u"lbll"_s << R::StaticText << u"西暦"_s << "" << "read-only" << "";
    // The year field's name joins the date label, 西暦 and 年, and the hint is its description; lblD
    // and lbll carry no label relation even so.
    QTest::newRow("settings: year") << true << u"txtYYYY"_s << R::EditableText << u"再生する日付 西暦 年"_s << hint << "focusable editable" << "";
    QTest::newRow("settings: 年") << true << u"lbly"_s << R::StaticText << u"年"_s << "" << "read-only" << "";
    QTest::newRow("settings: month") << true << u"txtMM"_s << R::EditableText << u"再生する日付 月"_s << hint << "focusable editable" << "";
    QTest::newRow("settings: 月") << true << u"Label2"_s << R::StaticText << u"月"_s << "" << "read-only" << "";
    QTest::newRow("settings: the example") << true << u"lblstr"_s << R::StaticText << hint << "" << "read-only" << "";
    QTest::newRow("settings: asx.tpl") << true << u"cmdAsxTpl"_s << R::Button << u"asx.tplの編集"_s << "" << "focusable" << "";
    QTest::newRow("settings: entry.tpl") << true << u"cmdEntryTpl"_s << R::Button << u"entry.tplの編集"_s << "" << "focusable" << "";
    QTest::newRow("settings: version") << true << u"lblm"_s << R::StaticText << u"Yomibako Ver. 1.0.5 Yomibako Developers"_s << "" << "read-only" << "";
    QTest::newRow("settings: 設定") << true << u"cmdConf"_s << R::Button << u"設定"_s << "" << "focusable" << "";
    QTest::newRow("settings: 閉じる") << true << u"cmdClose"_s << R::Button << u"閉じる"_s << "" << "focusable" << "";
    // clang-format on
}

void TestAccessibility::controls_areHeardAsSeen()
{
    QFETCH(bool, settings);
    QFETCH(QString, control);
    QAccessibleInterface* iface = nullptr;
    // The dialog is shown only for settings rows and kept in m_dialog so that cleanup destroys it.
    if (settings) {
        m_dialog = testsupport::ShownSettingsDialog(*m_main);
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        iface = QAccessible::queryAccessibleInterface(m_dialog->findChild<QWidget*>(control));
    } else if (auto* widget = m_main->findChild<QWidget*>(control); widget && widget->isVisible()) {
        iface = QAccessible::queryAccessibleInterface(widget);
    } else {
        // A name that finds no widget, or only a hidden one, is taken as a menu entry and looked
        // up in the menu bar's tree.
        iface = MenuItem(m_main.get(), control);
    }
    QVERIFY(iface);
    QTEST(iface->role(), "role");
    QTEST(iface->text(QAccessible::Name), "name");
    QTEST(iface->text(QAccessible::Description), "description");
    QAccessible::State state = iface->state();
    // The focused flag is cleared, because where the focus happens to be depends on the window and
    // not on the control under test.
    state.focused = false; // where the focus is, is not the control's own
    QTEST(States(state), "states");
    QTEST(LabelRelations(iface), "relations");
}

void TestAccessibility::combo_hasItsListAndEditFieldAsChildren_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("selection");
    // clang-format off
    QTest::newRow("closed, nothing chosen") << -1 << false << u"こころの選択"_s << QStringList();
    QTest::newRow("closed, a month chosen") << 2 << false << u"2005年02月のこころ"_s << QStringList();
    QTest::newRow("open, nothing chosen") << -1 << true << u"こころの選択"_s << QStringList();
    QTest::newRow("open, a month chosen") << 2 << true << u"2005年02月のこころ"_s << QStringList{u"2005年02月のこころ"_s};
    // clang-format on
}

void TestAccessibility::combo_hasItsListAndEditFieldAsChildren()
{
    // The list is a child of the combo box, open or closed, with every item; the open list
    // shows the chosen item as its selection. The combo box keeps its name whatever it shows.
    QFETCH(int, chosen);
    QFETCH(bool, open);
    SelectionCombo* combo = m_main->CmbDate();
    // With -1 the index is left as loading set it.
    if (chosen >= 0)
        combo->setCurrentIndex(chosen);
    if (open) {
        combo->showPopup();
        // showPopup only asks for the list; QTRY_VERIFY runs the event loop until the view is
        // shown.
        QTRY_VERIFY(combo->view()->isVisible());
    }
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
    QCOMPARE(iface->text(QAccessible::Name), u"こころの選択"_s);
    QTEST(iface->text(QAccessible::Value), "value");
    QCOMPARE(bool(iface->state().expandable), true);
    QCOMPARE(bool(iface->state().expanded), open);
    // Two children in this order: the list at index 0 and the line edit at index 1.
    QCOMPARE(ChildRoles(iface), (QStringList{QString::number(int(QAccessible::List)),
                                             QString::number(int(QAccessible::EditableText))}));

    QAccessibleInterface* list = iface->child(0);
    QCOMPARE(list->parent(), iface);
    QCOMPARE(iface->indexOfChild(list), 0);
    // A closed list is still a child, but it is reported invisible.
    QCOMPARE(bool(list->state().invisible), !open);
    QList<QAccessibleInterface*> items;
    for (int i = 0; i < list->childCount(); ++i)
        items.append(list->child(i));
    // The items in the order of the combo box: this week's first, then the months, newest first.
    QCOMPARE(Names(items), (QStringList{u"今週のこころ"_s, u"2005年03月のこころ"_s,
                                        u"2005年02月のこころ"_s, u"2005年01月のこころ"_s}));
    for (QAccessibleInterface* item : items)
        QCOMPARE(item->role(), QAccessible::ListItem);
    QVERIFY(list->tableInterface());
    // The selection is read through the table interface; the rows expect it to be empty while the
    // list is closed, even when a month is chosen.
    QTEST(Names(list->tableInterface()->selectedCells()), "selection");

    QAccessibleInterface* edit = iface->child(1);
    QCOMPARE(edit->object(), combo->lineEdit());
    QCOMPARE(edit->parent(), iface);
    QTEST(edit->text(QAccessible::Value), "value");
    // The edit field is the focus child whether the list is open or closed.
    QCOMPARE(iface->focusChild(), edit);
    // Closes the popup that this test opened.
    if (open)
        combo->hidePopup();
}

void TestAccessibility::combo_itsActionOpensTheListOnTheChosenItem()
{
    // A screen reader's "open" shows the list with the focus on the chosen item, and the combo
    // box is expanded while it shows; the same action closes it again. (What is announced then
    // was heard with the real Orca.)
    SelectionCombo* combo = m_main->CmbDate();
    // Index 1 is the March item, which the focused list item must match below.
    combo->setCurrentIndex(1);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    QTRY_VERIFY(combo->view()->isVisible());
    QVERIFY(iface->state().expanded);
    // QTRY_COMPARE waits for the focus to move from the combo box into the list view.
    QTRY_COMPARE(QApplication::focusWidget(), combo->view());
    QAccessibleInterface* focused = iface->child(0)->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->text(QAccessible::Name), u"2005年03月のこころ"_s);
    // Index 1 of 4 children, which a screen reader reads as 2 of 4.
    QCOMPARE(iface->child(0)->indexOfChild(focused), 1);
    QCOMPARE(iface->child(0)->childCount(), 4); // "2 of 4"

    // The same action, done again, closes the list.
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    QTRY_VERIFY(!combo->view()->isVisible());
    QVERIFY(!iface->state().expanded);
    // Closing through the action leaves the choice unchanged.
    QCOMPARE(combo->currentIndex(), 1);
}

void TestAccessibility::messageBox_describedByItsText_returnPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("description");
    QTest::newRow("the play prompt")
        << QString() << u"/a/200503.asxが生成されました。\r\n再生しますか？"_s;
    // The cause is added after a single \n, while the prompt itself keeps its \r\n.
    QTest::newRow("with a cause under it")
        << u"200503.asx は読み取り専用です。"_s
        << u"/a/200503.asxが生成されました。\r\n再生しますか？\n200503.asx は読み取り専用です。"_s;
}

void TestAccessibility::messageBox_describedByItsText_returnPressesTheFocusedButton()
{
    // Where Am I on a button of the box gives its question, and a screen reader that arrives
    // late still hears it; Return on the focused いいえ answers いいえ, though はい is the default.
    QFETCH(QString, cause);
    QFETCH(QString, description);
    QString heard;
    // ShowMessage runs a modal loop and returns only once the box is answered, so a timer started
    // before the call reads the box and answers it from inside that loop.
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks before the box is active do nothing, and once heard is set, later ticks return at
        // once.
        if (!box || !heard.isEmpty())
            return;
        heard = QAccessible::queryAccessibleInterface(box)->text(QAccessible::Description);
        QAbstractButton* no = box->button(QMessageBox::No);
        // On each button too: Where Am I there speaks the button's description.
        for (QAbstractButton* button : box->buttons())
            if (QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description) !=
                heard)
                heard = u"<a button without the question>"_s;
        no->setFocus();
        // The focus is moved to いいえ before Return, so the expected No shows that Return pressed
        // the focused button and not the default はい.
        QTest::keyClick(no, Qt::Key_Return);
    });
    // Fires every 20 ms until a tick finds the box.
    answer.start(20);
    const QMessageBox::StandardButton pressed = yomibako::ui::ShowMessage(
        m_main.get(), u"/a/200503.asxが生成されました。\r\n再生しますか？"_s, QMessageBox::NoIcon,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, cause);
    QCOMPARE(heard, description);
    QCOMPARE(pressed, QMessageBox::No);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
