/*
 * Drives the main window through Qt Test as a user would: start-up from CONF.INI, the list of
 * labels, layout and menu, the editable list, Get!! with its prompts and player start, the failure
 * messages, and file work that runs beside the window's thread with a progress dialog, cancel and
 * close. init gives every test a fresh application folder, a ModalDriver that answers message
 * boxes from a queue, and a counter of progress dialogs. A test writes CONF.INI with Conf and any
 * templates, then loads the window with 9 March 2005 as today, so every list and playlist is
 * fixed. cleanup lifts the injected disk faults, waits for file work to end, and fails the test if
 * a box came that nobody queued, a queued answer went unused, or a progress dialog was shown that
 * the test did not reset. main also lets this program run as the child process that the crash-save
 * test starts.
 */
#include "calendar/calendar.h"
#include "ui/background_job.h"
#include "ui/frm_conf.h"
#include "ui/frm_main.h"
#include "ui/message.h"
#include "ui/selection_combo.h"
#include "ui/window_style.h"

#include "../support/app_folder.h"
#include "../support/crash_save.h"
#include "../support/faults.h"
#include "../support/files.h"
#include "../support/main_window.h"
#include "../support/modal_driver.h"
#include "../support/processes.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

using namespace yomibako;
using namespace yomibako::ui;
using namespace Qt::StringLiterals;
using testsupport::AppFolder;
using testsupport::ModalDriver;
using testsupport::ReadBytes;
using testsupport::SeenBox;

namespace {

// Today for every window these tests load; the weekly playlist of the UTF-8 test runs from Monday
// 7 to this Wednesday.
const QDate kWednesday(2005, 3, 9);
const QString kPrompt = u"こころの選択"_s;

// Builds a CONF.INI body with CRLF line ends; Conf("2005/01") gives
// "[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=\r\n", so an empty player leaves the key present with no
// value.
QByteArray Conf(const QByteArray& start, const QByteArray& player = {})
{
    return "[APP]\r\nEDATE=" + start + "\r\nPLAYERPATH=" + player + "\r\n";
}

} // namespace

class TestFrmMain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void startup_badSettingsEndTheProgram_data();
    void startup_badSettingsEndTheProgram();
    void startup_fillsListWithNothingSelected_data();
    void startup_fillsListWithNothingSelected();
    void startup_finishesSavesThatACrashCutShort();
    void window_hasItsLayoutAndMenu();
    void window_opensCentredAndIsNeverMaximized();
    void window_oneInterfaceFont();
    void combo_typingLeavesNothingSelected();
    void combo_appendsAtTheEndAndKeepsSelection();
    void get_withNothingSelectedDoesNothing_data();
    void get_withNothingSelectedDoesNothing();
    void get_utf8Templates_keepEveryByte();
    void get_writesChosenPlaylistAndAsks_data();
    void get_writesChosenPlaylistAndAsks();
    void get_yesStartsPlayerWithThePlaylistOnly();
    void get_missingTemplateReportsGenerationFailure();
    void get_playerThatCannotStartReportsPlaybackFailure_data();
    void get_playerThatCannotStartReportsPlaybackFailure();
    void get_fullDiskOrReadOnlyFileReportsGenerationFailure_data();
    void get_fullDiskOrReadOnlyFileReportsGenerationFailure();
    void close_endsTheWindow();
    void get_longBuild_windowAnswersAndShowsProgress();
    void get_cancelOrClose_keepsEarlierPlaylistWhole_data();
    void get_cancelOrClose_keepsEarlierPlaylistWhole();
    void get_readHangingOnADeadShare_closeEndsAtOnce();
    void reads_hangingShare_windowAnswersAndCancelFreesIt_data();
    void reads_hangingShare_windowAnswersAndCancelFreesIt();
    void startup_slowRead_showsAWindowWhoseCancelEnds();
    void return_pressesTheFocusedButtonOnly_data();
    void return_pressesTheFocusedButtonOnly();

private:
    // Templates whose monthly playlist takes seconds to write on a slow disk.
    void addLargeTemplates();
    // Null when no progress dialog exists, which the tests use to see that the file work has
    // ended.
    QProgressDialog* progress() const { return m_window->FileWork().progressDialog(); }

    // Creates and loads the window; the start-up must succeed.
    frmMain* loadWindow();
    // The same with the templates and a recording stand-in as the player.
    bool loadWindowWithPlayer(const QString& player)
    {
        // The && chain stops at the first step that fails, so no window is loaded when the
        // recorder, CONF.INI or the templates could not be written; the player path goes into
        // CONF.INI in the local 8-bit encoding.
        return testsupport::WriteRecorder(player) &&
               m_app->writeConf(Conf("2005/01", player.toLocal8Bit())) && m_app->addTemplates() &&
               loadWindow();
    }
    SelectionCombo* combo() const { return m_window->CmbDate(); }
    void choose(const QString& label);
    // Get!! by its button or its menu item, and what follows it: the build runs beside the
    // window's thread, and then come the messages.
    void clickGet(bool viaMenu = false)
    {
        if (viaMenu)
            m_window->findChild<QAction*>(u"MGet"_s)->trigger();
        else
            QTest::mouseClick(m_window->findChild<QPushButton*>(u"CmdGetStart"_s), Qt::LeftButton);
        // Answers to the boxes that follow must already be queued with m_driver->press, because
        // they come while this waits for Busy() to clear, for up to 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->Busy(), 60000);
    }

    std::unique_ptr<AppFolder> m_app;
    std::unique_ptr<frmMain> m_window;
    std::unique_ptr<ModalDriver> m_driver;
    // How many progress dialogs were shown: none, but where a test expects one.
    int m_progressShown = 0;
    // Holds the ShowCounter that writes to m_progressShown; being declared after that int, it is
    // destroyed first and so never writes to a destroyed counter.
    std::unique_ptr<QObject> m_progressWatch;
};

namespace {

// Counts the shows of progress dialogs in the whole program.
class ShowCounter : public QObject
{
public:
    // Filters on the application object, so it sees the events of every object in the program; Qt
    // removes the filter when this object is destroyed.
    explicit ShowCounter(int& count) : m_count(count) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched))
            ++m_count;
        // Returning false lets every event go on to its object, so counting changes nothing the
        // window does.
        return false;
    }

private:
    // Refers to the test's counter, which must outlive this filter.
    int& m_count;
};

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    // Installed on one widget only; count starts at zero and is read directly by the tests.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

void TestFrmMain::init()
{
    // Each test gets its own folder; a folder that could not be made fails the test before
    // anything is written.
    m_app = std::make_unique<AppFolder>();
    QVERIFY(m_app->dir.isValid());
    m_driver = std::make_unique<ModalDriver>();
    m_progressShown = 0;
    // Replacing the pointer destroys the previous test's counter, whose filter then leaves the
    // application.
    m_progressWatch = std::make_unique<ShowCounter>(m_progressShown);
}

void TestFrmMain::cleanup()
{
    // Delays and hung reads are lifted first, so that background work still held by them can end
    // in the wait below.
    testsupport::faults::SetWriteDelay(0);
    testsupport::faults::ReleaseReads();
    // Waiting for the file work before the window is destroyed keeps a thread from outliving the
    // window it reports to.
    if (m_window)
        QVERIFY(m_window->FinishFileWork(60000));
    // Tests that expect a progress dialog set the count back to zero themselves, so any other
    // dialog fails here.
    QCOMPARE(m_progressShown, 0);
    if (m_driver) {
        // A box that nobody queued an answer for is listed in unexpected(); an answer queued but
        // never used leaves pending() above zero.
        QCOMPARE(m_driver->unexpected(), QStringList());
        QCOMPARE(m_driver->pending(), 0);
    }
    // The window goes before the driver and the folder it reads from.
    m_window.reset();
    m_driver.reset();
    m_app.reset();
}

frmMain* TestFrmMain::loadWindow()
{
    // Ownership stays with m_window; callers only test the returned pointer against null.
    m_window = testsupport::LoadedMainWindow(m_app->text(), kWednesday);
    return m_window.get();
}

void TestFrmMain::choose(const QString& label)
{
    // As the user does: open the list and click the item.
    combo()->showPopup();
    // Looked up before clicking, so a label that is not in the list fails at once rather than
    // clicking some other row.
    const int index = combo()->findText(label);
    QVERIFY(index >= 0);
    QAbstractItemView* view = combo()->view();
    // The popup opens asynchronously, and a click on a hidden viewport would select nothing.
    QTRY_VERIFY(view->isVisible());
    const QModelIndex item = view->model()->index(index, 0);
    // Scrolling first puts the item inside the viewport, so the centre of its rectangle is a point
    // the click can hit.
    view->scrollTo(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
    // The popup closing shows that the click was taken as a choice.
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(combo()->currentIndex(), index);
}

void TestFrmMain::startup_badSettingsEndTheProgram_data()
{
    QTest::addColumn<bool>("hasConf");
    QTest::addColumn<QByteArray>("conf");
    // Every row, from a missing file to a month of 13, ends with the same critical message and no
    // window.
    QTest::newRow("no CONF.INI") << false << QByteArray();
    QTest::newRow("no EDATE") << true << QByteArray("[APP]\r\nPLAYERPATH=x\r\n");
    QTest::newRow("empty EDATE") << true << Conf("");
    QTest::newRow("month 13") << true << Conf("2005/13");
    QTest::newRow("letters") << true << Conf("abc");
}

void TestFrmMain::startup_badSettingsEndTheProgram()
{
    QFETCH(bool, hasConf);
    QFETCH(QByteArray, conf);
    if (hasConf)
        QVERIFY(m_app->writeConf(conf));
    SeenBox box;
    // Queued before Load, which shows the box modally and returns only after it is answered.
    m_driver->press(box, QMessageBox::Ok);
    // Built directly rather than through loadWindow, because Load is expected to fail.
    frmMain window(m_app->text(), [] { return kWednesday; });

    QVERIFY(!window.Load());
    QVERIFY(!window.isVisible());
    VERIFY_BOX(box, u"設定ファイルエラーが発生しました。\r\nYomibakoを終了します。"_s,
               QMessageBox::Critical);
    // The list is not filled when the settings are bad.
    QCOMPARE(window.CmbDate()->count(), 0);
}

void TestFrmMain::startup_fillsListWithNothingSelected_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QStringList>("list");
    // The weekly label always comes first; month labels follow, newest first, from the current
    // month back to EDATE.
    const QString w = calendar::WeeklyLabel();
    // clang-format off
    QTest::newRow("back to January") << QByteArray("2005/01") << QStringList{w, u"2005年03月のこころ"_s, u"2005年02月のこころ"_s, u"2005年01月のこころ"_s};
    // A start month after today's month, March, adds no monthly label.
    QTest::newRow("a later month: the weekly label alone") << QByteArray("2005/04") << QStringList{w};
    // clang-format on
}

void TestFrmMain::startup_fillsListWithNothingSelected()
{
    QFETCH(QByteArray, start);
    QVERIFY(m_app->writeConf(Conf(start)));
    QVERIFY(loadWindow());
    QStringList items;
    for (int i = 0; i < combo()->count(); ++i)
        items.append(combo()->itemText(i));
    QTEST(items, "list");
    QCOMPARE(combo()->currentIndex(), -1);
    // With nothing selected the edit field shows the prompt rather than an item.
    QCOMPARE(combo()->currentText(), kPrompt);
    // No playlist path exists until a Get!! sets out to write one.
    QCOMPARE(m_window->AsxPath(), QString());
}

void TestFrmMain::startup_finishesSavesThatACrashCutShort()
{
    // A crash while CONF.INI and a playlist were rewritten in place (each has a second name):
    // each is half new, its journal beside it (on Windows, where no write can be stopped from
    // within, the crash comes while the journal is written); a temporary file and the lock of
    // the program that died are left too.
    const QByteArray conf = Conf("2005/01");
    QVERIFY(m_app->writeConf(conf));
    const QString playlist = m_app->path(u"200503.asx"_s);
    QVERIFY(testsupport::WriteBytes(playlist, "<ASX>whole"));
    for (const QString& file : {m_app->path(u"CONF.INI"_s), playlist}) {
        // The second name makes each file one that is rewritten in place, with a journal beside
        // it, instead of being replaced.
        QVERIFY(testsupport::MakeHardLink(file, file + u".library"_s));
        QVERIFY(testsupport::CrashWhileWriting(file));
    }
    // Only where faults can be injected is the crash sure to have left CONF.INI altered before the
    // window loads.
    if (testsupport::faults::Available())
        QVERIFY(ReadBytes(m_app->path(u"CONF.INI"_s)) != conf);
    QVERIFY(testsupport::WriteBytes(m_app->path(u".200503.asx.yomibako-0123456789abcdef.tmp"_s),
                                    "<ASX>ha"));
    // The lock comes from a child started with --exit, which main lets end at once, so the lock
    // names a process that is gone.
    const QByteArray lock = testsupport::LockOfAProgramThatIsGone(u"--exit"_s);
    QVERIFY(!lock.isEmpty());
    QVERIFY(testsupport::WriteBytes(m_app->path(u"CONF.INI.yomibako-lock"_s), lock));

    QVERIFY(loadWindow());
    // Four items, the weekly label and January to March, show that CONF.INI was put back to
    // EDATE=2005/01.
    QCOMPARE(combo()->count(), 4); // back to 2005/01
    QCOMPARE(ReadBytes(m_app->path(u"CONF.INI"_s)), conf);
    QCOMPARE(ReadBytes(playlist), QByteArray("<ASX>whole"));
    // The journals, the temporary file and the dead lock are all gone; only the two files and
    // their second names remain.
    QCOMPARE(testsupport::Entries(m_app->dir.path()),
             (QStringList{u"200503.asx"_s, u"200503.asx.library"_s, u"CONF.INI"_s,
                          u"CONF.INI.library"_s}));
}

void TestFrmMain::window_hasItsLayoutAndMenu()
{
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    QVERIFY(loadWindow());
    frmMain& w = *m_window;
    QCOMPARE(w.windowTitle(), u"Yomibako"_s);
    QVERIFY(!w.windowIcon().isNull());
    // No maximize button, but minimize and close remain.
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(w.centralWidget()->size(), TwipsSize(2460, 960, &w));

    // Expected geometry of each control in twips, converted to pixels by TwipsRect against the
    // window.
    const struct
    {
        const char* name;
        QRect twips;
    } controls[] = {{"CmbDate", {120, 120, 2175, 300}},
                    {"CmdGetStart", {120, 480, 975, 375}},
                    {"CmdClose", {1320, 480, 975, 375}}};
    for (const auto& c : controls) {
        auto* widget = w.findChild<QWidget*>(QString::fromLatin1(c.name));
        QVERIFY2(widget, c.name);
        QCOMPARE(widget->geometry(),
                 TwipsRect(c.twips.x(), c.twips.y(), c.twips.width(), c.twips.height(), &w));
    }
    auto* get = w.findChild<QPushButton*>(u"CmdGetStart"_s);
    auto* close = w.findChild<QPushButton*>(u"CmdClose"_s);
    QCOMPARE(get->text(), u"Get!!"_s);
    QCOMPARE(close->text(), u"終了"_s);
    // Neither button is a default or auto-default button, which is why Return in the list presses
    // nothing.
    QVERIFY(!get->isDefault() && !get->autoDefault() && !close->isDefault() &&
            !close->autoDefault());

    // Focus starts in the list; Tab walks the list, Get!!, 終了.
    QTRY_COMPARE(QApplication::focusWidget(), combo());
    // Three Tab presses go round the whole cycle and come back to the list.
    for (QWidget* next : {static_cast<QWidget*>(get), static_cast<QWidget*>(close),
                          static_cast<QWidget*>(combo())}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }

    const QList<QAction*> menus = w.menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus[0]->text(), u"ﾌｧｲﾙ(&F)"_s);
    QStringList items;
    for (QAction* a : menus[0]->menu()->actions()) {
        items.append(a->objectName() + u' ' + a->text());
        // Menu items have mnemonics only, and no keyboard shortcuts.
        QVERIFY(a->shortcut().isEmpty());
    }
    QCOMPARE(items, (QStringList{u"MGet Get!!'(&G)"_s, u"MConfig 設定(&S)"_s, u"MCls 終了(&X)"_s}));
}

void TestFrmMain::window_opensCentredAndIsNeverMaximized()
{
    // Also where a window manager maximizes it all the same: the request is undone, and the
    // window keeps its size and place. It can still be resized and minimized.
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    QVERIFY(loadWindow());
    // It opens centred on the screen, its frame included.
    const QPoint offCentre =
        m_window->frameGeometry().center() - m_window->screen()->availableGeometry().center();
    // A few pixels of tolerance cover the halving of odd sizes; the message shows the offsets when
    // it fails.
    QVERIFY2(qAbs(offCentre.x()) <= 3 && qAbs(offCentre.y()) <= 3, // rounding only
             qPrintable(u"%1 %2"_s.arg(offCentre.x()).arg(offCentre.y())));
    // Moved and resized first, so the geometry kept after a maximize is one chosen after opening,
    // not merely the initial one.
    m_window->setGeometry(QRect(m_window->pos() + QPoint(7, 5), m_window->size() + QSize(30, 20)));
    QTRY_VERIFY(m_window->isVisible());
    const QRect before = m_window->geometry();
    // Both requests are undone, and the window returns to its earlier rectangle each time.
    for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        m_window->setWindowState(state);
        QTRY_COMPARE(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen),
                     Qt::WindowStates());
        QTRY_COMPARE(m_window->geometry(), before);
    }
    m_window->showMinimized();
    QTRY_VERIFY(m_window->isMinimized());
    QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(m_window->windowFlags() & Qt::WindowMinimizeButtonHint);
}

void TestFrmMain::window_oneInterfaceFont()
{
    // The window, its menu and the message boxes share one font (the version label of the
    // settings dialog alone has its own).
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    QVERIFY(loadWindow());
    const QFont font = m_window->font();
#ifdef Q_OS_WIN
    // The expected family differs by platform; the size is 9 points on both.
    QCOMPARE(font.families().value(0), u"MS UI Gothic"_s);
#else
    QCOMPARE(font.families().value(0), u"Noto Sans CJK JP"_s);
#endif
    QCOMPARE(font.pointSizeF(), 9.0);
    auto* menu = m_window->findChild<QMenu*>(u"MFile"_s);
    QVERIFY(menu);
    QCOMPARE(menu->font(), font);
    QCOMPARE(m_window->menuBar()->font(), font);
    QFont boxFont;
    // Captures the box's font and closes the box with Ok; returning true tells the driver the box
    // was handled.
    m_driver->expect([&](QWidget* w) {
        boxFont = w->font();
        static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
        return true;
    });
    // A box with no parent still takes the interface font.
    ShowCritical(nullptr, u"x"_s);
    QCOMPARE(boxFont, font);
}

void TestFrmMain::combo_typingLeavesNothingSelected()
{
    // Only Qt's public interface is used: on any Qt 6 no warning is printed.
    QTest::failOnWarning(QRegularExpression(u"disconnect|No such slot"_s));
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    QVERIFY(loadWindow());
    choose(u"2005年02月のこころ"_s);
    QCOMPARE(combo()->currentText(), u"2005年02月のこころ"_s);

    // Any edit of the text leaves no item selected.
    QTest::keyClick(combo()->lineEdit(), Qt::Key_X);
    QCOMPARE(combo()->currentIndex(), -1);
    QCOMPARE(combo()->currentText(), u"2005年02月のこころx"_s);

    // Typing back the exact text of an item, even with Enter and a change of focus, selects
    // nothing.
    QTest::keyClick(combo()->lineEdit(), Qt::Key_Backspace);
    // A QComboBox whose text can be edited by default appends the typed text as a new item on
    // Return; the count of 4 below shows nothing was added.
    QTest::keyClick(combo()->lineEdit(), Qt::Key_Return);
    QCOMPARE(combo()->currentIndex(), -1);
    QTest::keyClick(combo()->lineEdit(), Qt::Key_Tab);
    QCOMPARE(combo()->currentIndex(), -1);
    m_window->findChild<QPushButton*>(u"CmdClose"_s)->setFocus();
    QCOMPARE(combo()->currentText(), u"2005年02月のこころ"_s);
    QCOMPARE(combo()->currentIndex(), -1);
    QCOMPARE(combo()->count(), 4);

    // Choosing an item in the list selects it.
    choose(u"2005年01月のこころ"_s);
    QCOMPARE(combo()->currentIndex(), 3);
    combo()->lineEdit()->end(false);
    // QLineEdit limits text to 32767 characters by default, so 40000 shows that the list's edit
    // field takes more.
    combo()->lineEdit()->insert(QString(40000, u'x')); // and the edit field takes any length
    QCOMPARE(combo()->currentText(), u"2005年01月のこころ"_s + QString(40000, u'x'));
}

void TestFrmMain::combo_appendsAtTheEndAndKeepsSelection()
{
    // Starting in March gives two items, the weekly label and March, so the two appended ones land
    // at indices 2 and 3.
    QVERIFY(m_app->writeConf(Conf("2005/03")));
    QVERIFY(loadWindow());
    choose(calendar::WeeklyLabel());
    combo()->AppendItems({u"b"_s, u"a"_s});
    QCOMPARE(combo()->count(), 4);
    QCOMPARE(combo()->itemText(2), u"b"_s); // never sorted
    QCOMPARE(combo()->itemText(3), u"a"_s);
    QCOMPARE(combo()->currentIndex(), 0);
    QCOMPARE(combo()->currentText(), calendar::WeeklyLabel());
    // Reset empties the list and shows the given text with nothing selected.
    combo()->Reset(u"こころの選択"_s);
    QCOMPARE(combo()->count(), 0);
    QCOMPARE(combo()->currentIndex(), -1);
    QCOMPARE(combo()->currentText(), u"こころの選択"_s);
}

void TestFrmMain::get_withNothingSelectedDoesNothing_data()
{
    QTest::addColumn<bool>("typeLabel");
    QTest::addColumn<bool>("viaMenu");
    QTest::newRow("right after start, button") << false << false;
    QTest::newRow("right after start, menu") << false << true;
    QTest::newRow("a label typed by hand") << true << false;
}

void TestFrmMain::get_withNothingSelectedDoesNothing()
{
    QFETCH(bool, typeLabel);
    QFETCH(bool, viaMenu);
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    QVERIFY(m_app->addTemplates());
    QVERIFY(loadWindow());
    // The typed text equals the weekly label, yet no item is selected, so Get!! must still do
    // nothing.
    if (typeLabel) {
        // Selecting all first makes the typed characters replace the prompt.
        combo()->lineEdit()->selectAll();
        for (QChar c : calendar::WeeklyLabel())
            QTest::sendKeyEvent(QTest::Click, combo()->lineEdit(), Qt::Key_A, QString(c),
                                Qt::NoModifier);
        QCOMPARE(combo()->currentText(), calendar::WeeklyLabel());
    }
    // No answer is queued, so any box shown here is listed as unexpected and fails the test in
    // cleanup.
    clickGet(viaMenu);
    // Only the settings and the two templates are in the folder: no playlist was written.
    QCOMPARE(testsupport::Entries(m_app->dir.path()),
             (QStringList{u"CONF.INI"_s, u"asx.tpl"_s, u"entry.tpl"_s}));
    QCOMPARE(m_window->AsxPath(), QString());
}

void TestFrmMain::get_utf8Templates_keepEveryByte()
{
    // Templates that a Linux editor saved: UTF-8 without a mark, with characters CP932 lacks.
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    // The title holds characters CP932 lacks, so any conversion through that code page would
    // change these bytes.
    const QByteArray title =
        (u"<TITLE>NHKラジオ「こころをよむ」第1回 〜 心の時代</TITLE>\r\n"_s).toUtf8();
    QVERIFY(testsupport::WriteBytes(m_app->path(u"asx.tpl"_s), title + "{$ENTRY$}</ASX>\r\n"));
    QVERIFY(
        testsupport::WriteBytes(m_app->path(u"entry.tpl"_s), (u"こころ {$DATE$}\r\n"_s).toUtf8()));
    QVERIFY(loadWindow());
    choose(calendar::WeeklyLabel());
    SeenBox prompt;
    m_driver->press(prompt, QMessageBox::No);
    clickGet();
    QVERIFY(prompt.seen);
    // The output is the template bytes unchanged, one entry for each day from Monday 7 to
    // Wednesday 9 March, and an extra CRLF after </ASX>.
    QCOMPARE(ReadBytes(m_window->AsxPath()),
             title + (u"こころ 20050307\r\nこころ 20050308\r\nこころ 20050309\r\n</ASX>\r\n\r\n"_s)
                         .toUtf8());
}

void TestFrmMain::get_writesChosenPlaylistAndAsks_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("viaMenu");
    // The weekly label writes a file of that name, a month label a file named by year and month.
    QTest::newRow("week, button") << calendar::WeeklyLabel() << u"今週のこころ.asx"_s << false;
    QTest::newRow("month, menu") << u"2005年03月のこころ"_s << u"200503.asx"_s << true;
}

void TestFrmMain::get_writesChosenPlaylistAndAsks()
{
    QFETCH(QString, label);
    QFETCH(QString, file);
    QFETCH(bool, viaMenu);
    // A program name made to suit the platform, placed in the application folder.
    const QString player = m_app->path(testsupport::ProgramName(u"player"_s));
    QVERIFY(loadWindowWithPlayer(player));
    choose(label);

    SeenBox prompt;
    m_driver->press(prompt, QMessageBox::No);
    clickGet(viaMenu);

    // The expected path uses the native separator, as the window reports it.
    const QString asxPath = m_app->text() + QDir::separator() + file;
    QCOMPARE(m_window->AsxPath(), asxPath);
    // The bytes must match the reference playlist for the same file name.
    QCOMPARE(ReadBytes(asxPath), ReadBytes(testsupport::DataPath(u"worked/"_s + file)));
    QVERIFY(prompt.seen);
    QCOMPARE(prompt.text, asxPath + u"が生成されました。\r\n再生しますか？"_s);
    QCOMPARE(prompt.title, u"Yomibako"_s);
    QCOMPARE(prompt.icon, QMessageBox::NoIcon);
    QCOMPARE(prompt.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(prompt.defaultButton, QMessageBox::Yes);
    // No starts nothing, and the item stays selected.
    QVERIFY(!QFile::exists(player + u".args"_s));
    QCOMPARE(combo()->currentText(), label);
}

void TestFrmMain::get_yesStartsPlayerWithThePlaylistOnly()
{
    // A path with a blank, a ";" and a "$( )" is one program and nothing else.
    const QString player = m_app->path(
        testsupport::ProgramName(u"my player; touch INJECTED $(touch INJECTED2)/play"_s));
    QVERIFY(loadWindowWithPlayer(player));
    choose(calendar::WeeklyLabel());

    SeenBox prompt;
    m_driver->press(prompt, QMessageBox::Yes);
    clickGet();
    QVERIFY(prompt.seen);
    // The player starts on its own and may write its record later, hence the waits.
    QTRY_VERIFY(QFile::exists(player + u".args"_s));
    // The record shows exactly one argument, the playlist path, so the path was passed as one
    // program name.
    QTRY_COMPARE(testsupport::RecordedArguments(player), u"1\n"_s + m_window->AsxPath() + u'\n');
    // The files that those commands would have made exist neither in the working folder nor in the
    // application folder.
    QVERIFY(!QFile::exists(u"INJECTED"_s) && !QFile::exists(u"INJECTED2"_s));
    QVERIFY(!QFile::exists(m_app->path(u"INJECTED"_s)));
}

void TestFrmMain::get_missingTemplateReportsGenerationFailure()
{
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    QVERIFY(loadWindow()); // no templates
    choose(u"2005年02月のこころ"_s);
    SeenBox box;
    m_driver->press(box, QMessageBox::Ok);
    clickGet();
    VERIFY_BOX(box, u"asxファイルの生成に失敗しました。"_s, QMessageBox::Critical);
    QCOMPARE(combo()->currentText(), u"2005年02月のこころ"_s);
    // With no template the build fails before a target path is chosen, unlike the write fault
    // below, where the path is set.
    QCOMPARE(m_window->AsxPath(), QString()); // it failed before it set out to write
    // Nothing but CONF.INI was created, not even a temporary file.
    QCOMPARE(testsupport::Entries(m_app->dir.path()), QStringList{u"CONF.INI"_s});
}

void TestFrmMain::get_playerThatCannotStartReportsPlaybackFailure_data()
{
    QTest::addColumn<QByteArray>("player");
    // An empty path, a missing program and a folder all fail to start and give the same message.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no such program") << QByteArray("/nonexistent/player");
    QTest::newRow("a folder") << QByteArray("/tmp");
}

void TestFrmMain::get_playerThatCannotStartReportsPlaybackFailure()
{
    QFETCH(QByteArray, player);
    QVERIFY(m_app->writeConf(Conf("2005/01", player)));
    QVERIFY(m_app->addTemplates());
    QVERIFY(loadWindow());
    choose(calendar::WeeklyLabel());
    SeenBox prompt, failure;
    // Answers are given in the order queued: Yes to the prompt, then Ok to the failure.
    m_driver->press(prompt, QMessageBox::Yes).press(failure, QMessageBox::Ok);
    clickGet();
    QVERIFY(prompt.seen);
    VERIFY_BOX(failure, u"asxファイルの再生に失敗しました。"_s, QMessageBox::Critical);
    // A player that fails does not remove the playlist that was written.
    QVERIFY(QFile::exists(m_window->AsxPath())); // the playlist stays
}

void TestFrmMain::get_fullDiskOrReadOnlyFileReportsGenerationFailure_data()
{
    testsupport::faults::AddWriteFaultRows();
}

void TestFrmMain::get_fullDiskOrReadOnlyFileReportsGenerationFailure()
{
    QFETCH(testsupport::faults::WriteFault, fault);
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    QVERIFY(m_app->addTemplates());
    // 2000 bytes before the entries make the output longer than the 1024 bytes the fault allows
    // below.
    QVERIFY(
        testsupport::WriteBytes(m_app->path(u"asx.tpl"_s), QByteArray(2000, 'a') + "{$ENTRY$}"));
    // The earlier playlist that a failed write must leave untouched.
    QVERIFY(testsupport::WriteBytes(m_app->path(u"200503.asx"_s), "earlier"));
    QVERIFY(loadWindow());
    choose(u"2005年03月のこころ"_s);
    SeenBox box;
    {
        // The fault holds only for this block, so the checks below run on a normal disk.
        testsupport::faults::WriteFaultScope made(fault, m_app->path(u"200503.asx"_s), 1024);
        // Where the fault cannot be made, the test is skipped rather than passed.
        if (!made.active())
            QSKIP("file size limits are a Unix facility");
        m_driver->press(box, QMessageBox::Ok);
        clickGet();
    }
    QVERIFY(box.seen);
    QCOMPARE(box.text, u"asxファイルの生成に失敗しました。"_s);
    // The path of the playlist it set out to write.
    QCOMPARE(m_window->AsxPath(), m_app->text() + QDir::separator() + u"200503.asx"_s);
    // The earlier contents survive, and no temporary file is left beside them.
    QCOMPARE(ReadBytes(m_app->path(u"200503.asx"_s)), QByteArray("earlier"));
    QCOMPARE(testsupport::Entries(m_app->dir.path()),
             (QStringList{u"200503.asx"_s, u"CONF.INI"_s, u"asx.tpl"_s, u"entry.tpl"_s}));
}

void TestFrmMain::close_endsTheWindow()
{
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    QVERIFY(loadWindow());
    QTest::mouseClick(m_window->findChild<QPushButton*>(u"CmdClose"_s), Qt::LeftButton);
    // 終了 hides the window; the menu's 終了 then does the same once it is shown again.
    QVERIFY(!m_window->isVisible());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->findChild<QAction*>(u"MCls"_s)->trigger();
    QVERIFY(!m_window->isVisible());
}

void TestFrmMain::addLargeTemplates()
{
    QVERIFY(testsupport::WriteBytes(m_app->path(u"asx.tpl"_s), "<ASX>\r\n{$ENTRY$}</ASX>\r\n"));
    // An entry body of 300 KiB, so a month's playlist is megabytes and a slowed disk takes
    // seconds.
    QVERIFY(
        testsupport::WriteBytes(m_app->path(u"entry.tpl"_s),
                                "<ENTRY>{$DATE$}" + QByteArray(300 * 1024, 'e') + "</ENTRY>\r\n"));
}

void TestFrmMain::get_longBuild_windowAnswersAndShowsProgress()
{
    // Seven entries of 300 kB on a disk that takes a while for every write: seconds of work,
    // during which the window paints, its timers run, and a progress dialog shows how far the
    // playlist is written. Get!! and 設定 do nothing meanwhile.
    if (!testsupport::faults::Available())
        QSKIP("a slow disk is made by interposing write(), on Unix only");
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    addLargeTemplates();
    QVERIFY(loadWindow());
    choose(u"2005年03月のこころ"_s);
    SeenBox prompt;
    m_driver->press(prompt, QMessageBox::No);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    PaintCounter paints(combo());

    // The delay is set before the click, so every write of the build is slowed from the start.
    testsupport::faults::SetWriteDelay(300000);
    QTest::mouseClick(m_window->findChild<QPushButton*>(u"CmdGetStart"_s), Qt::LeftButton);
    // Busy and the busy cursor are set within the click itself, before any event loop runs.
    QVERIFY(m_window->Busy());
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);

    // The dialog shows only after a while, so it is awaited; exactly one must appear.
    QTRY_VERIFY_WITH_TIMEOUT(progress() && progress()->isVisible(), 30000);
    QCOMPARE(m_progressShown, 1);
    QVERIFY(m_window->Busy());
    QProgressDialog* dialog = progress();
    QCOMPARE(dialog->windowTitle(), u"Yomibako"_s);
    QCOMPARE(dialog->labelText(), u"asxファイルを生成しています..."_s);
    QCOMPARE(dialog->parentWidget(), m_window.get());
    // Non-modal, so the window still takes the clicks below, which must then be ignored.
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    auto* cancel = dialog->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), u"キャンセル"_s);
    // The bar and the button must reach accessibility tools with these roles and names.
    QAccessibleInterface* bar =
        QAccessible::queryAccessibleInterface(dialog->findChild<QProgressBar*>());
    QVERIFY(bar);
    QCOMPARE(bar->role(), QAccessible::ProgressBar);
    QCOMPARE(bar->text(QAccessible::Name), u"asxファイルを生成しています..."_s);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(cancel);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), u"キャンセル"_s);

    // The window answers: its timers run, it paints, and the bar moves.
    const int ticksBefore = ticks;
    const int paintsBefore = paints.count;
    combo()->update();
    // With the timer set to 20 ms, more than three ticks and a new paint show the event loop
    // running while the build goes on.
    QTRY_VERIFY(ticks > ticksBefore + 3 && paints.count > paintsBefore);
    // A value above zero shows that writing has begun and is reported.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->value() > 0, 30000);
    QVERIFY(m_window->Busy());
    // A second Get!!, its menu item and 設定 start nothing.
    QTest::mouseClick(m_window->findChild<QPushButton*>(u"CmdGetStart"_s), Qt::LeftButton);
    m_window->findChild<QAction*>(u"MGet"_s)->trigger();
    m_window->findChild<QAction*>(u"MConfig"_s)->trigger();
    // 設定 opened no settings dialog while the build was busy.
    QVERIFY(!m_window->findChild<frmConf*>());

    // Removing the delay lets the build finish quickly.
    testsupport::faults::SetWriteDelay(0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->Busy(), 60000);
    // Only one answer was queued, so a second prompt would fail in cleanup as unexpected.
    QVERIFY(prompt.seen); // once
    QVERIFY(!progress());
    QVERIFY(!QGuiApplication::overrideCursor());
    // <ASX>, the entries of 1 to 9 March, </ASX> and the final line end.
    QCOMPARE(ReadBytes(m_window->AsxPath()).size(), 7 + 7 * (7 + 8 + 300 * 1024 + 10) + 8 + 2);
    // This test expected its one dialog, so the count is reset before cleanup checks it.
    m_progressShown = 0;
}

void TestFrmMain::get_cancelOrClose_keepsEarlierPlaylistWhole_data()
{
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("hardLinked");
    // Without a second name the playlist is replaced; with the hard link it is rewritten in place.
    QTest::newRow("cancelled, replaced") << false << false;
    QTest::newRow("cancelled, in place") << false << true;
    QTest::newRow("window closed, replaced") << true << false;
    QTest::newRow("window closed, in place") << true << true;
}

void TestFrmMain::get_cancelOrClose_keepsEarlierPlaylistWhole()
{
    // Stopped halfway through the writing: the earlier playlist is whole, no temporary file
    // is left, and nothing is said.
    if (!testsupport::faults::Available())
        QSKIP("a slow disk is made by interposing write(), on Unix only");
    QFETCH(bool, close);
    QFETCH(bool, hardLinked);
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    addLargeTemplates();
    QVERIFY(testsupport::WriteBytes(m_app->path(u"200503.asx"_s), "earlier"));
    QStringList entries{u"200503.asx"_s, u"CONF.INI"_s, u"asx.tpl"_s, u"entry.tpl"_s};
    // kept.asx shares the file's contents, so it shows whether an in-place rewrite left the
    // earlier bytes whole.
    if (hardLinked) {
        QVERIFY(
            testsupport::MakeHardLink(m_app->path(u"200503.asx"_s), m_app->path(u"kept.asx"_s)));
        entries.append(u"kept.asx"_s);
    }
    QVERIFY(loadWindow());
    choose(u"2005年03月のこころ"_s);
    testsupport::faults::SetWriteDelay(200000);
    QTest::mouseClick(m_window->findChild<QPushButton*>(u"CmdGetStart"_s), Qt::LeftButton);
    // Waits until writing is under way, so the stop comes halfway through.
    QTRY_VERIFY_WITH_TIMEOUT(progress() && progress()->value() > 0, 60000);
    if (close) {
        // close succeeds at once and the window stops being busy; the wait then lets the
        // background thread end.
        QVERIFY(m_window->close());
        QVERIFY(!m_window->isVisible());
        QVERIFY(!m_window->Busy());
        QVERIFY(m_window->FinishFileWork(60000));
    } else {
        // The dialog's only button is キャンセル.
        QTest::mouseClick(progress()->findChild<QPushButton*>(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->Busy(), 60000);
        QVERIFY(m_window->isVisible());
    }
    QCOMPARE(ReadBytes(m_app->path(u"200503.asx"_s)), QByteArray("earlier"));
    if (hardLinked)
        QCOMPARE(ReadBytes(m_app->path(u"kept.asx"_s)), QByteArray("earlier"));
    // The folder holds just the files from before: no temporary file or journal is left.
    QCOMPARE(testsupport::Entries(m_app->dir.path()), entries);
    QVERIFY(!QGuiApplication::overrideCursor());
    m_progressShown = 0;
}

void TestFrmMain::get_readHangingOnADeadShare_closeEndsAtOnce()
{
    // The templates lie on a network share that stopped answering: the window still closes at
    // once, and the read that hangs is left behind; when it returns at last, nothing is written.
    if (!testsupport::faults::Available())
        QSKIP("a read that hangs is made by interposing read(), on Unix only");
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    QVERIFY(m_app->addTemplates());
    QVERIFY(loadWindow());
    choose(calendar::WeeklyLabel());
    testsupport::faults::HangReadsOf("/asx.tpl");
    QTest::mouseClick(m_window->findChild<QPushButton*>(u"CmdGetStart"_s), Qt::LeftButton);
    // Waits until the read is held, so the close comes while it hangs.
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::faults::ReadHangs(), 60000);
    QTest::mouseClick(m_window->findChild<QPushButton*>(u"CmdClose"_s), Qt::LeftButton);
    QVERIFY(!m_window->isVisible());
    // Closing does not wait for the read; the window is hidden and no longer busy at once.
    QVERIFY(!m_window->Busy());
    // A zero wait returns false while the hung read still holds the thread.
    QVERIFY(!m_window->FinishFileWork(0)); // the thread is still held
    testsupport::faults::ReleaseReads();
    QVERIFY(m_window->FinishFileWork(60000));
    // Lets queued events from the ended thread be delivered, so a late result would have acted
    // before the check.
    QTest::qWait(0);
    // The read that came back wrote nothing.
    QCOMPARE(testsupport::Entries(m_app->dir.path()),
             (QStringList{u"CONF.INI"_s, u"asx.tpl"_s, u"entry.tpl"_s}));
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestFrmMain::reads_hangingShare_windowAnswersAndCancelFreesIt_data()
{
    QTest::addColumn<QString>("read");
    QTest::newRow("the settings dialog's opening") << u"settings"_s;
    QTest::newRow("the player's path after はい") << u"player"_s;
}

void TestFrmMain::reads_hangingShare_windowAnswersAndCancelFreesIt()
{
    // CONF.INI lies on a share that stopped answering: the window paints and answers, a
    // progress dialog says what it waits for, and its キャンセル frees the window at once: no
    // dialog opens, no player starts, also when the read returns at last.
    if (!testsupport::faults::Available())
        QSKIP("a read that hangs is made by interposing read(), on Unix only");
    QFETCH(QString, read);
    const QString player = m_app->path(testsupport::ProgramName(u"player"_s));
    QVERIFY(loadWindowWithPlayer(player));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    PaintCounter paints(combo());

    // Both rows read CONF.INI again: one on opening the settings dialog, the other for the player
    // path after はい.
    testsupport::faults::HangReadsOf("/CONF.INI");
    SeenBox prompt;
    // Only the player row queues Yes, which leads to the read of the player path.
    if (read == u"player"_s) {
        choose(calendar::WeeklyLabel());
        m_driver->press(prompt, QMessageBox::Yes);
        QTest::mouseClick(m_window->findChild<QPushButton*>(u"CmdGetStart"_s), Qt::LeftButton);
    } else {
        m_window->findChild<QAction*>(u"MConfig"_s)->trigger();
    }
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::faults::ReadHangs(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(progress() && progress()->isVisible(), 60000);
    QCOMPARE(progress()->labelText(), u"設定ファイルを読み込んでいます..."_s);
    // The same text is the dialog's accessible description.
    QCOMPARE(QAccessible::queryAccessibleInterface(progress())->text(QAccessible::Description),
             u"設定ファイルを読み込んでいます..."_s);
    QVERIFY(m_window->Busy());
    const int ticksBefore = ticks;
    const int paintsBefore = paints.count;
    combo()->update();
    QTRY_VERIFY(ticks > ticksBefore + 3 && paints.count > paintsBefore);

    // キャンセル frees the window while the read still hangs.
    QTest::mouseClick(progress()->findChild<QPushButton*>(), Qt::LeftButton);
    QTRY_VERIFY(!m_window->Busy());
    QCOMPARE(m_progressShown, 1);
    m_progressShown = 0;
    QVERIFY(!QGuiApplication::overrideCursor());
    testsupport::faults::ReleaseReads();
    QVERIFY(m_window->FinishFileWork(60000));
    QTest::qWait(0);
    QVERIFY(!m_window->findChild<frmConf*>());
    // The player never ran, not even once the read returned.
    QCOMPARE(testsupport::RecordedArguments(player), QString());
    // The prompt came only in the player row.
    QCOMPARE(prompt.seen, read == u"player"_s);
    // And the window works on.
    SeenBox again;
    choose(calendar::WeeklyLabel());
    m_driver->press(again, QMessageBox::No);
    clickGet();
    QVERIFY(again.seen);
}

void TestFrmMain::startup_slowRead_showsAWindowWhoseCancelEnds()
{
    // CONF.INI's read at start-up hangs: a small window says so, and its キャンセル ends the
    // start-up at once, with no message; the main window is never shown.
    if (!testsupport::faults::Available())
        QSKIP("a read that hangs is made by interposing read(), on Unix only");
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    testsupport::faults::HangReadsOf("/CONF.INI");
    QString label;
    QString description;
    QTimer watcher;
    // Load blocks this test until start-up ends, so the dialog is found and cancelled by a timer
    // that fires inside the waiting that Load does; label stops it clicking a second time.
    connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(w);
            if (!dialog || !dialog->isVisible() || !label.isEmpty())
                continue;
            label = dialog->labelText();
            description = dialog->accessibleDescription();
            dialog->findChild<QPushButton*>()->click();
        }
    });
    watcher.start(20);
    frmMain window(m_app->text(), [] { return kWednesday; });
    // Cancelling ends the start-up with Load failing and the window never shown.
    QVERIFY(!window.Load());
    watcher.stop();
    QCOMPARE(label, u"設定ファイルを読み込んでいます..."_s);
    QCOMPARE(description, label);
    QCOMPARE(m_progressShown, 1);
    m_progressShown = 0;
    QVERIFY(!window.isVisible());
    // Checked here as well as in cleanup: the cancel gave no message box.
    QCOMPARE(m_driver->unexpected(), QStringList());
    testsupport::faults::ReleaseReads();
    // The hung read is released and awaited before the window goes out of scope.
    QVERIFY(window.FinishFileWork(60000));
}

void TestFrmMain::return_pressesTheFocusedButtonOnly_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("Get!!") << u"CmdGetStart"_s;
    QTest::newRow("終了") << u"CmdClose"_s;
    // The list's row is told apart by this string; it is mapped to combo() directly, not looked up
    // by name.
    QTest::newRow("the list") << u"CmdDate"_s;
}

void TestFrmMain::return_pressesTheFocusedButtonOnly()
{
    // Return on a focused button presses it, as Space does; neither button is a default
    // button, so Return in the list presses nothing.
    QVERIFY(m_app->writeConf(Conf("2005/01")));
    QVERIFY(m_app->addTemplates());
    QVERIFY(loadWindow());
    QFETCH(QString, control);
    choose(calendar::WeeklyLabel());
    SeenBox prompt;
    // Only Get!! should lead to a prompt, so only that row queues an answer.
    if (control == u"CmdGetStart"_s)
        m_driver->press(prompt, QMessageBox::No);
    // A cast is needed because the two operands have different pointer types.
    QWidget* widget = control == u"CmdDate"_s ? static_cast<QWidget*>(combo())
                                              : m_window->findChild<QPushButton*>(control);
    QVERIFY(widget);
    widget->setFocus();
    QTRY_VERIFY(widget->hasFocus());
    QTest::keyClick(widget, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->Busy(), 60000);
    if (control == u"CmdGetStart"_s) {
        QTRY_VERIFY(prompt.seen);
        // Return on Get!! wrote the weekly playlist, as a click would.
        QVERIFY(QFile::exists(m_app->path(u"今週のこころ.asx"_s)));
    } else if (control == u"CmdClose"_s) {
        QTRY_VERIFY(!m_window->isVisible());
    } else {
        QVERIFY(m_window->isVisible());
        QCOMPARE(combo()->currentText(), calendar::WeeklyLabel());
        // Return in the list kept the selection and wrote nothing.
        QVERIFY(!QFile::exists(m_app->path(u"今週のこころ.asx"_s)));
    }
}

int main(int argc, char* argv[])
{
    // The application object is made before either child mode, so those modes run with Qt set up.
    QApplication app(argc, argv);
    // Started by startup_finishesSavesThatACrashCutShort: a process that is gone at once.
    if (argc == 2 && qstrcmp(argv[1], "--exit") == 0)
        return 0;
    // Started again by the same test: a save cut short by a crash.
    if (const int crashed = testsupport::CrashSaveMain(argc, argv, 64 * 1024); crashed >= 0)
        return crashed;
    TestFrmMain test;
    // Sets the source path of the test, which Qt Test uses to find test data files relative to
    // this source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_frmmain.moc"
