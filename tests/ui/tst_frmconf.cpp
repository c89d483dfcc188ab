/*
 * Drives the settings dialog through its main window the way a user does, with clicks, keys and
 * typed text, while a ModalDriver answers the boxes and file dialogs that come up. Each test then
 * checks CONF.INI's bytes, the dialog's visibility and the main window's month list. Every test
 * starts from a fresh app folder whose CONF.INI holds EDATE 2005/01 and PLAYERPATH C:\p.exe, and
 * the four XDG variables point at empty folders of the test's own. The main window and the dialog
 * are made lazily on first use, so a test can rewrite CONF.INI between them. On Unix, interposed
 * faults make the slow-disk, failing-write and failing-sync cases.
 */
#include "calendar/calendar.h"
#include "settings/modini.h"
#include "ui/background_job.h"
#include "ui/frm_conf.h"
#include "ui/frm_main.h"
#include "ui/selection_combo.h"
#include "ui/window_style.h"

#include "../support/app_folder.h"
#include "../support/faults.h"
#include "../support/files.h"
#include "../support/main_window.h"
#include "../support/modal_driver.h"
#include "../support/processes.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

using namespace yomibako;
using namespace yomibako::ui;
using namespace Qt::StringLiterals;
using testsupport::AppFolder;
using testsupport::ModalDriver;
using testsupport::ReadBytes;
using testsupport::SeenBox;

namespace {
// The text of the refusal box for a bad start month, ending in two CRLFs. The tests expect it with
// NoIcon.
const QString kInvalidDate = u"正しい日付を入力してください。\r\n\r\n"_s;
}

class TestFrmConf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void dialog_hasItsLayout();
    void dialog_keepsItsFixedSize();
    void textBoxes_takeAnyLength();
    void opening_fillsBoxesFromSettings_data();
    void opening_fillsBoxesFromSettings();
    void save_validatesStartMonth_data();
    void save_validatesStartMonth();
    void save_writesBothKeysAndRebuildsList();
    void closeAndTitleBar_storeNothing();
    void escapeAndEnter_leaveDialogOpen();
    void tab_walksControlsInOrder();
    void browse_setsPathAndCancelKeepsIt();
    void templateButtons_startEditorWithPath_data();
    void templateButtons_startEditorWithPath();
    void templateButtons_missingEditorGivesMessage();
    void save_playerPathTheFileCannotHold_isRefused_data();
    void save_playerPathTheFileCannotHold_isRefused();
    void save_utf8File_storesAnyPath();
    void save_failedWriteIsReportedAndDialogStays();
    void save_fullDiskOrReadOnlyFileIsReported_data();
    void save_fullDiskOrReadOnlyFileIsReported();
    void save_folderNotSynced_saysSoAndMainWindowShowsTheFile();
    void save_longSave_showsProgressAndStopsWhole_data();
    void save_longSave_showsProgressAndStopsWhole();
    void menu_opensDialogModally();
    void return_pressesTheFocusedButtonOnly_data();
    void return_pressesTheFocusedButtonOnly();

private:
    // today only counts on the first call, because the window is made once per test. The default
    // of 2005-06-15 gives a list of seven entries with EDATE 2005/01.
    frmMain& main(QDate today = QDate(2005, 6, 15));
    // Makes the dialog on first use and returns it. A dialog deleted by a test is made again here,
    // and the new one reads CONF.INI anew.
    frmConf& dialog();
    QLineEdit* edit(const char* name)
    {
        return m_dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    QPushButton* button(const char* name)
    {
        return m_dialog->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // The path of the folder's CONF.INI, whose bytes most tests compare before and after.
    QString conf() const { return m_app->path(u"CONF.INI"_s); }
    // 設定 and what follows it: the save runs beside the window's thread, then come the
    // messages and the dialog's closing.
    void clickSave()
    {
        QTest::mouseClick(button("cmdConf"), Qt::LeftButton);
        // The QTRY loop runs the event loop, which lets the save's result reach the window and
        // lets the driver answer its boxes.
        QTRY_VERIFY_WITH_TIMEOUT(!main().Busy(), 60000);
    }
    void setMonth(const QString& year, const QString& month)
    {
        edit("txtYYYY")->setText(year);
        edit("txtMM")->setText(month);
    }

    std::unique_ptr<AppFolder> m_app;
    std::unique_ptr<ModalDriver> m_driver;
    std::unique_ptr<frmMain> m_main;
    // A QPointer, so it becomes null when the dialog is deleted, either by a test or through its
    // parent window.
    QPointer<frmConf> m_dialog;
    // The PATH from init. Tests put recording programs first on PATH, and cleanup restores this
    // value.
    QByteArray m_savedPath;
    // A temporary folder holding one subfolder per XDG variable. The next init's assignment
    // destroys the previous one.
    std::unique_ptr<QTemporaryDir> m_xdg;
};

void TestFrmConf::init()
{
    m_app = std::make_unique<AppFolder>();
    QVERIFY(m_app->dir.isValid());
    // The values the dialog is expected to show by default: 2005, 01 and C:\p.exe.
    QVERIFY(m_app->writeConf("[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=C:\\p.exe\r\n"));
    m_driver = std::make_unique<ModalDriver>();
    m_savedPath = qgetenv("PATH");
    // The desktop's own applications never answer: each test says which editor there is.
    m_xdg = std::make_unique<QTemporaryDir>();
    const QString xdg = m_xdg->path();
    // Each variable gets an empty folder named after it, for example <tmp>/XDG_DATA_HOME, so no
    // application of the desktop's is found unless a test writes one.
    for (const char* variable :
         {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
        const QString folder = xdg + u'/' + QString::fromLatin1(variable);
        QVERIFY(QDir().mkpath(folder));
        qputenv(variable, folder.toLocal8Bit());
    }
}

void TestFrmConf::cleanup()
{
    // The write delay is cleared first, so no write that follows is slowed.
    testsupport::faults::SetWriteDelay(0);
    qputenv("PATH", m_savedPath);
    for (const char* variable :
         {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
        qunsetenv(variable);
    // No window may have come up that the driver was not told of, and no queued answer may be left
    // unused.
    QCOMPARE(m_driver->unexpected(), QStringList());
    QCOMPARE(m_driver->pending(), 0);
    // The dialog is deleted before the main window, its parent. Deleting through a null QPointer
    // does nothing.
    delete m_dialog;
    m_main.reset();
    m_driver.reset();
    m_app.reset();
}

frmMain& TestFrmConf::main(QDate today)
{
    if (!m_main) {
        m_main = testsupport::LoadedMainWindow(m_app->text(), today);
    }
    return *m_main;
}

frmConf& TestFrmConf::dialog()
{
    if (!m_dialog) {
        // release hands the dialog to the QPointer. The main window is its parent, as
        // dialog_hasItsLayout checks.
        m_dialog = testsupport::ShownSettingsDialog(main()).release();
    }
    return *m_dialog;
}

void TestFrmConf::dialog_hasItsLayout()
{
    frmConf& d = dialog();
    QCOMPARE(d.windowTitle(), u"Yomibako 設定"_s);
    // The sizes are given in twips and converted for this dialog. A minimum equal to the maximum
    // makes the size fixed.
    QCOMPARE(d.size(), TwipsSize(4620, 2520, &d));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    // The title bar may offer no minimize, maximize or help button, and must offer the close
    // button.
    QVERIFY(!(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                 Qt::WindowContextHelpButtonHint)));
    QVERIFY(d.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(d.parentWidget(), &main()); // owned by the main window: not in the taskbar
    // Equal cache keys mean the dialog shows the same icon as the main window.
    QCOMPARE(d.windowIcon().cacheKey(), main().windowIcon().cacheKey());

    // Each control is checked by object name, text and geometry. The geometry is given as {x, y,
    // width, height} in twips and compared after conversion.
    const struct
    {
        const char* name;
        QString text;
        QRect twips;
    } fixedControls[] = {
        {"txtPly", u"C:\\p.exe"_s, {120, 380, 3615, 270}},
        {"cmdRef", u"参照..."_s, {3840, 390, 615, 255}},
        {"txtYYYY", u"2005"_s, {600, 1080, 735, 270}},
        {"txtMM", u"01"_s, {1800, 1080, 615, 270}},
        {"lbll", u"西暦"_s, {120, 1160, 615, 255}},
        {"cmdAsxTpl", u"asx.tplの編集"_s, {120, 1560, 2055, 375}},
        {"cmdEntryTpl", u"entry.tplの編集"_s, {2400, 1560, 2055, 375}},
        {"cmdConf", u"設定"_s, {2160, 2040, 1095, 375}},
        {"cmdClose", u"閉じる"_s, {3360, 2040, 1095, 375}},
    };
    for (const auto& c : fixedControls) {
        QWidget* w = d.findChild<QWidget*>(QString::fromLatin1(c.name));
        QVERIFY2(w, c.name);
        QCOMPARE(w->geometry(),
                 TwipsRect(c.twips.x(), c.twips.y(), c.twips.width(), c.twips.height(), &d));
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            QCOMPARE(b->text(), c.text);
            // No button is a default or auto-default button; return_pressesTheFocusedButtonOnly
            // depends on this.
            QVERIFY(!b->isDefault() && !b->autoDefault());
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            QCOMPARE(e->text(), c.text);
        } else {
            QCOMPARE(qobject_cast<QLabel*>(w)->text(), c.text);
        }
    }
    // Labels that size themselves stand at their place.
    const struct
    {
        const char* name;
        QString text;
        QPoint twips;
    } labels[] = {{"lblp", u"プレーヤーのパス"_s, {120, 120}},
                  {"lblD", u"再生する日付"_s, {120, 840}},
                  {"lbly", u"年"_s, {1440, 1155}},
                  {"Label2", u"月"_s, {2520, 1160}},
                  {"lblstr", u"から (例：2005年01)"_s, {2880, 1155}},
                  {"lblm", QString(), {140, 2060}}};
    for (const auto& l : labels) {
        auto* label = d.findChild<QLabel*>(QString::fromLatin1(l.name));
        QVERIFY2(label, l.name);
        QCOMPARE(label->pos(),
                 QPoint(TwipsToPixels(l.twips.x(), &d), TwipsToPixels(l.twips.y(), &d)));
        if (!l.text.isEmpty())
            QCOMPARE(label->text(), l.text);
        QVERIFY(label->width() >= label->sizeHint().width());
    }
    auto* lblm = d.findChild<QLabel*>(u"lblm"_s);
    // The first CRLF-separated line is the version line, and something must follow it.
    QCOMPARE(lblm->text().section(u"\r\n"_s, 0, 0), u"Yomibako Ver. 1.0.5"_s);
    QVERIFY(!lblm->text().section(u"\r\n"_s, 1).isEmpty());
    QCOMPARE(lblm->font().family(), u"ＭＳ Ｐゴシック"_s);
    // The font is checked by family, by a size of 8.25 pt and by a plain style.
    QCOMPARE(lblm->font().pointSizeF(), 8.25);
    QVERIFY(!lblm->font().bold() && !lblm->font().italic() && !lblm->font().underline());
    // QTRY is used because the focus arrives only once the dialog is active; it starts on 閉じる.
    QTRY_COMPARE(QApplication::focusWidget(), button("cmdClose"));
}

void TestFrmConf::opening_fillsBoxesFromSettings_data()
{
    // Each row gives CONF.INI's bytes and the three texts the boxes should show. EDATE is split at
    // its first slash as typed: 2005/1 gives "1" with no padding, 2005/01/15 drops the day and
    // gives "01", and 20 gives year "20" with an empty month. A path over 300 characters with a
    // non-ASCII name is read back whole.
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("player");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("month");
    // clang-format off
    QTest::newRow("one-digit month") << QByteArray("[APP]\r\nEDATE=2005/1\r\nPLAYERPATH=x\r\n") << "x" << "2005" << "1";
    QTest::newRow("with a day") << QByteArray("[APP]\r\nEDATE=2005/01/15\r\n") << "" << "2005" << "01";
    QTest::newRow("short text") << QByteArray("[APP]\r\nEDATE=20\r\n") << "" << "20" << "";
    QTest::newRow("empty file") << QByteArray() << "" << "" << "";
    QTest::newRow("long Japanese player path") << QByteArray("[APP]\r\nPLAYERPATH=C:\\" + QByteArray(300, 'x') + "\\\x95\x5c.exe\r\n") << u"C:\\"_s + QString(300, u'x') + u"\\表.exe"_s << "" << "";
    // clang-format on
}

void TestFrmConf::opening_fillsBoxesFromSettings()
{
    QFETCH(QByteArray, conf);
    main(); // loads with the default settings, then the file changes
    QVERIFY(m_app->writeConf(conf));
    // The dialog reads the file when it opens, so it shows the rewritten values and not the ones
    // the window was loaded with.
    dialog();
    QTEST(edit("txtPly")->text(), "player");
    QTEST(edit("txtYYYY")->text(), "year");
    QTEST(edit("txtMM")->text(), "month");
}

void TestFrmConf::save_validatesStartMonth_data()
{
    // The rows show the rule: a start month up to today's month is accepted, and a day part up to
    // today is accepted too, so 06/01 passes and 06/16 fails on June 15. Months 0 and 13, a
    // two-digit year, a trailing blank, letters, full-width digits and empty boxes are all
    // refused.
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("month");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("lastLabel"); // the list's last month once stored
    const QDate june(2005, 6, 15), november(2005, 11, 20);
    // clang-format off
    QTest::newRow("the current month") << june << "2005" << "06" << true << u"2005年06月のこころ"_s;
    QTest::newRow("the month before") << june << "2005" << "05" << true << u"2005年05月のこころ"_s;
    QTest::newRow("the year before") << june << "2004" << "12" << true << u"2004年12月のこころ"_s;
    QTest::newRow("one digit, current month") << june << "2005" << "6" << true << u"2005年06月のこころ"_s;
    QTest::newRow("one digit, earlier month") << june << "2005" << "2" << true << u"2005年02月のこころ"_s;
    QTest::newRow("one digit, earlier year") << june << "2004" << "9" << true << u"2004年09月のこころ"_s;
    QTest::newRow("with the 1st as day") << june << "2005" << "06/01" << true << u"2005年06月のこころ"_s;
    QTest::newRow("November: month 1") << november << "2005" << "1" << true << u"2005年01月のこころ"_s;
    QTest::newRow("November: month 2") << november << "2005" << "2" << true << u"2005年02月のこころ"_s;
    QTest::newRow("a later month") << june << "2005" << "07" << false << QString();
    QTest::newRow("one digit, later month") << june << "2005" << "7" << false << QString();
    QTest::newRow("a later year") << june << "2006" << "01" << false << QString();
    QTest::newRow("tomorrow") << june << "2005" << "06/16" << false << QString();
    QTest::newRow("November: month 12") << november << "2005" << "12" << false << QString();
    QTest::newRow("month 13") << june << "2004" << "13" << false << QString();
    QTest::newRow("month 0") << june << "2004" << "0" << false << QString();
    QTest::newRow("letters in the year") << june << "abcd" << "01" << false << QString();
    QTest::newRow("letters in the month") << june << "2004" << "ab" << false << QString();
    QTest::newRow("both empty") << june << "" << "" << false << QString();
    QTest::newRow("two-digit year") << june << "05" << "01" << false << QString();
    QTest::newRow("blank after the month") << june << "2004" << "01 " << false << QString();
    QTest::newRow("full-width digits") << june << u"２００４"_s << "01" << false << QString();
    // clang-format on
}

void TestFrmConf::save_validatesStartMonth()
{
    QFETCH(QDate, today);
    QFETCH(QString, year);
    QFETCH(QString, month);
    QFETCH(bool, accepted);
    QFETCH(QString, lastLabel);
    main(today);
    dialog();
    const QByteArray before = ReadBytes(conf());
    setMonth(year, month);
    SeenBox refusal;
    // The refusal box is queued only for refused rows. An accepted row must show no box, which
    // cleanup checks through unexpected().
    if (!accepted)
        m_driver->press(refusal, QMessageBox::Ok);
    clickSave();

    // For example, "2005" and "06/01" give "2005/06/01", and it is stored exactly like that.
    const QString typed = year + u'/' + month;
    if (!accepted) {
        VERIFY_BOX(refusal, kInvalidDate, QMessageBox::NoIcon);
        QCOMPARE(ReadBytes(conf()), before);
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(edit("txtMM")->text(), month);
        // The list holds the weekly entry and then every month from EDATE's month to today's. For
        // June with 2005/01 that is 1 + 6 entries.
        QCOMPARE(main().CmbDate()->count(), 1 + today.month()); // the list as it was
    } else {
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        // Stored as typed.
        QCOMPARE(ReadBytes(conf()),
                 "[APP]\r\nEDATE=" + typed.toLatin1() + "\r\nPLAYERPATH=C:\\p.exe\r\n");
        SelectionCombo* list = main().CmbDate();
        // The weekly entry comes first, then today's month, then months going back to the stored
        // start, which is last. With today in June and start 2004/12, the last entry is December
        // 2004.
        QCOMPARE(list->itemText(0), calendar::WeeklyLabel());
        QCOMPARE(list->itemText(1), calendar::MonthLabel(today));
        QCOMPARE(list->itemText(list->count() - 1), lastLabel);
    }
}

void TestFrmConf::save_writesBothKeysAndRebuildsList()
{
    // A file that holds neither key: an unchanged save still writes both.
    QVERIFY(m_app->writeConf("[APP]\r\nEDATE=2005/01\r\n"));
    main();
    // An entry is selected before the save, to show that the rebuilt list loses the selection.
    m_main->CmbDate()->setCurrentIndex(2);
    // The file now holds another section only, so the dialog opens with an empty player path.
    QVERIFY(m_app->writeConf("[OTHER]\r\nX=1\r\n"));
    dialog();
    QCOMPARE(edit("txtPly")->text(), QString());
    setMonth(u"2005"_s, u"04"_s);
    clickSave();
    QVERIFY(!m_dialog->isVisible());
    // The missing [APP] section is added after the existing one, with PLAYERPATH before EDATE. The
    // empty player path is still written.
    QCOMPARE(ReadBytes(conf()),
             QByteArray("[OTHER]\r\nX=1\r\n[APP]\r\nPLAYERPATH=\r\nEDATE=2005/04\r\n"));
    SelectionCombo* list = main().CmbDate();
    // These are the weekly entry plus June, May and April of 2005. No entry stays selected, and
    // the box shows the placeholder text.
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(list->currentText(), u"こころの選択"_s);
}

void TestFrmConf::closeAndTitleBar_storeNothing()
{
    const QByteArray before = ReadBytes(conf());
    dialog();
    edit("txtPly")->setText(u"/new/player"_s);
    setMonth(u"2005"_s, u"03"_s);
    // 閉じる rejects the dialog and stores nothing of what was typed.
    QTest::mouseClick(button("cmdClose"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    // Deleting the dialog makes dialog() build a new one, which reads CONF.INI again.
    delete m_dialog;

    dialog(); // the next opening shows the stored values again
    QCOMPARE(edit("txtPly")->text(), u"C:\\p.exe"_s);
    QCOMPARE(edit("txtMM")->text(), u"01"_s);
    edit("txtPly")->setText(u"/new/player"_s);
    // close() returns true, so the dialog agrees to be closed this way too.
    QVERIFY(m_dialog->close()); // the title bar's close button
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(ReadBytes(conf()), before);
    // The list is still the default one: the weekly entry plus January to June 2005.
    QCOMPARE(main().CmbDate()->count(), 1 + 6);
}

void TestFrmConf::escapeAndEnter_leaveDialogOpen()
{
    const QByteArray before = ReadBytes(conf());
    dialog();
    setMonth(u"2005"_s, u"02"_s);
    edit("txtYYYY")->setFocus();
    // Neither Return nor Enter in a text box saves, and Escape closes nothing, whether it is
    // pressed in a text box or on 閉じる.
    QTest::keyClick(edit("txtYYYY"), Qt::Key_Return);
    QTest::keyClick(edit("txtYYYY"), Qt::Key_Enter);
    QTest::keyClick(edit("txtYYYY"), Qt::Key_Escape);
    QTest::keyClick(button("cmdClose"), Qt::Key_Escape);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(ReadBytes(conf()), before);
}

void TestFrmConf::tab_walksControlsInOrder()
{
    dialog();
    QTRY_COMPARE(QApplication::focusWidget(), button("cmdClose"));
    // Focus starts on 閉じる, and after eight Tabs it comes back to it.
    const char* order[] = {"cmdConf",   "txtPly",  "cmdRef", "cmdEntryTpl",
                           "cmdAsxTpl", "txtYYYY", "txtMM",  "cmdClose"};
    for (const char* name : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
    }
}

void TestFrmConf::browse_setsPathAndCancelKeepsIt()
{
    const QString chosen = m_app->path(u"プレーヤー.exe"_s);
    QVERIFY(testsupport::WriteBytes(chosen, "x"));
    dialog();
    QString filter;
    // Any window other than a file dialog is closed, and the handler returns close()'s result. A
    // file dialog has its filters recorded and is then cancelled.
    m_driver->expect([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd)
            return w->close();
        filter = fd->nameFilters().join(u';');
        fd->reject();
        return true;
    });
    QTest::mouseClick(button("cmdRef"), Qt::LeftButton);
    QCOMPARE(edit("txtPly")->text(), u"C:\\p.exe"_s); // a cancel keeps the stored path
    QCOMPARE(filter, u"All (*)"_s);

    m_driver->expect([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd)
            return w->close();
        // Typed into the file name box and confirmed, as a user does.
        auto* name = fd->findChild<QLineEdit*>(u"fileNameEdit"_s);
        if (!name)
            return fd->close();
        name->setText(chosen);
        QTest::keyClick(name, Qt::Key_Return);
        return true;
    });
    QTest::mouseClick(button("cmdRef"), Qt::LeftButton);
    // The chosen path is shown with native separators.
    QCOMPARE(edit("txtPly")->text(), QDir::toNativeSeparators(chosen));
}

void TestFrmConf::dialog_keepsItsFixedSize()
{
    const QSize size = dialog().size();
    for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        m_dialog->setWindowState(state);
        // The window system applies states later, so QTRY waits until neither maximized nor full
        // screen is left and the size is unchanged.
        QTRY_COMPARE(m_dialog->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen),
                     Qt::WindowStates());
        QCOMPARE(m_dialog->size(), size);
    }
    // A resize to double the size has no effect, because the minimum equals the maximum.
    m_dialog->resize(size * 2);
    QCOMPARE(m_dialog->size(), size);
}

void TestFrmConf::textBoxes_takeAnyLength()
{
    // A pasted path is never cut (a plain line edit stops at 32,767 characters).
    const QString longPath = u"/opt/"_s + QString(40000, u'p');
    dialog();
    // The same text goes into each of the three boxes.
    for (const char* name : {"txtPly", "txtYYYY", "txtMM"}) {
        edit(name)->clear();
        edit(name)->insert(longPath);
        QCOMPARE(edit(name)->text(), longPath);
    }
}

void TestFrmConf::templateButtons_startEditorWithPath_data()
{
    // editor picks the way the editor is found. On Windows it is Notepad. Elsewhere it is
    // mimeapps.list under XDG_CONFIG_HOME, or mimeinfo.cache under the data folder, or "none",
    // where no text/plain application exists and xdg-open is used.
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("editor"); // how the desktop names its text editor
    QTest::addColumn<bool>("missing");
    // clang-format off
#ifdef Q_OS_WIN
    QTest::newRow("asx.tpl, Notepad") << QByteArray("cmdAsxTpl") << "asx.tpl" << "notepad" << false;
    QTest::newRow("entry.tpl, Notepad") << QByteArray("cmdEntryTpl") << "entry.tpl" << "notepad" << false;
    QTest::newRow("missing asx.tpl is handed over") << QByteArray("cmdAsxTpl") << "asx.tpl" << "notepad" << true;
    // On Windows, the rows for the desktop are not added.
    return;
#endif
    QTest::newRow("asx.tpl, mimeapps.list") << QByteArray("cmdAsxTpl") << "asx.tpl" << "mimeapps" << false;
    QTest::newRow("entry.tpl, mimeapps.list") << QByteArray("cmdEntryTpl") << "entry.tpl" << "mimeapps" << false;
    QTest::newRow("missing asx.tpl is handed over") << QByteArray("cmdAsxTpl") << "asx.tpl" << "mimeapps" << true;
    QTest::newRow("what applications say they handle") << QByteArray("cmdEntryTpl") << "entry.tpl" << "cache" << false;
    QTest::newRow("no text editor: xdg-open") << QByteArray("cmdAsxTpl") << "asx.tpl" << "none" << false;
    // clang-format on
}

void TestFrmConf::templateButtons_startEditorWithPath()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, file);
    QFETCH(QString, editor);
    QFETCH(bool, missing);
    const QString path = m_app->text() + QDir::separator() + file;
    // The missing rows skip the templates, so the path is handed over without any file existing
    // there.
    QVERIFY(missing || m_app->addTemplates());
    // A recording stand-in: the desktop's text editor, or xdg-open (Notepad on Windows) first
    // on the PATH.
    const QString bin = m_app->path(u"bin"_s);
    // The recorder is named after whatever is expected to be started. For the desktop's editor
    // that name holds a space, and the Exec line below quotes it.
    const QString program = bin + (editor == u"none"_s      ? u"/xdg-open"_s
                                   : editor == u"notepad"_s ? u"/notepad.exe"_s
                                                            : u"/text editor"_s);
    QVERIFY(testsupport::WriteRecorder(program));
    // The bin folder comes first on PATH, so the recorder is found before any real program.
    qputenv("PATH", QDir::toNativeSeparators(bin).toLocal8Bit() + QDir::listSeparator().toLatin1() +
                        m_savedPath);
    // The recorder's record is the argument count and then each argument on its own line. For
    // example, "1\n<path>\n" means the template path alone.
    QString expected = u"1\n"_s + path + u'\n';
    if (editor != u"none"_s && editor != u"notepad"_s) {
        const QString data = qEnvironmentVariable("XDG_DATA_DIRS");
        QVERIFY(QDir().mkpath(data + u"/applications"_s));
        // The Exec line's %U is replaced by the file, so the editor receives two arguments:
        // --new-window and the path.
        QVERIFY(testsupport::WriteBytes(data + u"/applications/org.example.Editor.desktop"_s,
                                        "[Desktop Entry]\nType=Application\nName=Editor\nExec=\"" +
                                            program.toUtf8() + "\" --new-window %U\n"));
        // gone.desktop is listed first but is never written, so the lookup has to pass over it to
        // the entry that exists.
        const QByteArray association = "text/plain=gone.desktop;org.example.Editor.desktop;\n";
        if (editor == u"mimeapps"_s)
            QVERIFY(testsupport::WriteBytes(qEnvironmentVariable("XDG_CONFIG_HOME") +
                                                u"/mimeapps.list"_s,
                                            "[Default Applications]\n" + association));
        else
            QVERIFY(testsupport::WriteBytes(data + u"/applications/mimeinfo.cache"_s,
                                            "[MIME Cache]\n" + association));
        expected = u"2\n--new-window\n"_s + path + u'\n';
    }
    dialog();
    QTest::mouseClick(this->button(button.constData()), Qt::LeftButton);
    QTRY_COMPARE(testsupport::RecordedArguments(program), expected);
    QVERIFY(m_dialog->isVisible());          // the dialog neither waits nor closes
    // A missing template stays missing after the button is clicked.
    QCOMPARE(QFile::exists(path), !missing); // the program itself creates nothing
}

void TestFrmConf::templateButtons_missingEditorGivesMessage()
{
    // PATH names a folder with no recorder in it and the XDG folders are empty, so no editor can
    // be started.
    qputenv("PATH", m_app->path(u"empty"_s).toLocal8Bit());
    dialog();
    SeenBox box;
    m_driver->press(box, QMessageBox::Ok);
    QTest::mouseClick(button("cmdAsxTpl"), Qt::LeftButton);
    VERIFY_BOX(box, u"テキストエディタを起動できませんでした。"_s, QMessageBox::Critical);
    QVERIFY(m_dialog->isVisible());
}

void TestFrmConf::save_playerPathTheFileCannotHold_isRefused_data()
{
    // These are paths the file cannot hold: characters the file's encoding lacks, and line breaks.
    // Written as they are, "\n[X]" would put a section header on a line of its own.
    QTest::addColumn<QString>("path");
    QTest::newRow("ü") << u"/home/müller/bin/mpv"_s;
    QTest::newRow("é") << u"/home/josé/vlc"_s;
    QTest::newRow("Hangul") << u"/opt/플레이어"_s;
    QTest::newRow("emoji") << u"/opt/\U0001F3B5"_s;
    QTest::newRow("wave dash U+301C") << u"/opt/a〜b"_s;
    QTest::newRow("line break") << u"/usr/bin/vlc\n[X]"_s;
    QTest::newRow("CR LF pasted") << u"/usr/bin/vlc\r\n"_s;
}

void TestFrmConf::save_playerPathTheFileCannotHold_isRefused()
{
    QFETCH(QString, path);
    main();
    const QByteArray before = ReadBytes(conf());
    dialog();
    setMonth(u"2005"_s, u"02"_s);
    edit("txtPly")->setText(path);
    SeenBox box;
    m_driver->press(box, QMessageBox::Ok);
    clickSave();
    // The refusal leaves the typed path, the file and the list all as they were.
    VERIFY_BOX(box, u"プレーヤーのパスに保存できない文字が含まれています。"_s, QMessageBox::NoIcon);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(edit("txtPly")->text(), path);
    QCOMPARE(ReadBytes(conf()), before);
    QCOMPARE(main().CmbDate()->count(), 1 + 6);
}

// The same ü and 〜 that the test above refuses are stored here, written as UTF-8.
void TestFrmConf::save_utf8File_storesAnyPath()
{
    // A CONF.INI that an editor saved as UTF-8 holds any character, and stays UTF-8.
    QVERIFY(m_app->writeConf("[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=/opt/\xE8\xA1\xA8\r\n"));
    main();
    dialog();
    QCOMPARE(edit("txtPly")->text(), u"/opt/表"_s);
    edit("txtPly")->setText(u"/home/müller/〜/vlc"_s);
    clickSave();
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(ReadBytes(conf()), "[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=" +
                                    (u"/home/müller/〜/vlc"_s).toUtf8() + "\r\n");
}

void TestFrmConf::save_failedWriteIsReportedAndDialogStays()
{
    main();
    QVERIFY(QFile::remove(conf()));
    // A folder with something inside it stands where the file should be, so the save cannot
    // replace it.
    QVERIFY(QDir().mkpath(conf() + u"/inside"_s)); // a folder in the file's place
    dialog();
    setMonth(u"2005"_s, u"02"_s);
    edit("txtPly")->setText(u"/usr/bin/player"_s);
    SeenBox box;
    m_driver->press(box, QMessageBox::Ok);
    clickSave();
    VERIFY_BOX(box, u"設定ファイルの保存に失敗しました。"_s, QMessageBox::Critical);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(edit("txtPly")->text(), u"/usr/bin/player"_s);
    QCOMPARE(edit("txtMM")->text(), u"02"_s);
    // The typed values stay in the boxes, so the user can retry without typing them again.
    QCOMPARE(main().CmbDate()->count(), 1 + 6); // the list was not rebuilt
}

void TestFrmConf::save_fullDiskOrReadOnlyFileIsReported_data()
{
    // The rows add a "fault" column that the test reads.
    testsupport::faults::AddWriteFaultRows();
}

void TestFrmConf::save_fullDiskOrReadOnlyFileIsReported()
{
    QFETCH(testsupport::faults::WriteFault, fault);
    const QByteArray before = ReadBytes(conf());
    dialog();
    // A 3000-character path makes the new file's write long.
    edit("txtPly")->setText(u"/opt/"_s + QString(3000, u'p'));
    setMonth(u"2005"_s, u"02"_s);
    SeenBox box;
    {
        // The fault holds only inside this block. When active() is false it could not be made and
        // the row is skipped.
        testsupport::faults::WriteFaultScope made(fault, conf(), 2048);
        if (!made.active())
            QSKIP("file size limits are a Unix facility");
        m_driver->press(box, QMessageBox::Ok);
        clickSave();
    }
    QVERIFY(box.seen);
    QCOMPARE(box.text, u"設定ファイルの保存に失敗しました。"_s);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(ReadBytes(conf()), before);
    // No other entry is left in the folder after the failed save; CONF.INI is the only one.
    QCOMPARE(testsupport::Entries(m_app->dir.path()), QStringList{u"CONF.INI"_s});
    QCOMPARE(main().CmbDate()->count(), 1 + 6);
}

void TestFrmConf::save_folderNotSynced_saysSoAndMainWindowShowsTheFile()
{
    // The new values are in CONF.INI, but its folder could not be synced: said as such (saved,
    // not confirmed on the disk), the main window's list is what the file now holds, and the
    // dialog closes as after a save.
    if (!testsupport::faults::Available())
        QSKIP("a failing folder sync is made by interposing fsync(), on Unix only");
    main();
    dialog();
    setMonth(u"2005"_s, u"04"_s);
    SeenBox box;
    m_driver->press(box, QMessageBox::Ok);
    // The sync fails only during this save.
    testsupport::faults::SetFolderSyncFails(true);
    clickSave();
    testsupport::faults::SetFolderSyncFails(false);
    VERIFY_BOX(box, u"設定は保存されましたが、ディスクへの書き込みを確認できませんでした。"_s,
               QMessageBox::Warning);
    QCOMPARE(box.informativeText, u"ディスクの読み書きでエラーが起きました。"_s);
    // The file already holds the new start month, read back through the settings reader.
    QCOMPARE(settings::ModINI::ReadIni(u"APP"_s, u"EDATE"_s, m_app->text()), u"2005/04"_s);
    // These are the weekly entry plus June, May and April of 2005, which matches the new file.
    QCOMPARE(main().CmbDate()->count(), 1 + 3);
    QCOMPARE(main().CmbDate()->itemText(3), u"2005年04月のこころ"_s);
    // The dialog closes only after the warning box, so the test waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->isVisible(), 60000);
}

void TestFrmConf::save_longSave_showsProgressAndStopsWhole_data()
{
    QTest::addColumn<bool>("closeDialog");
    QTest::newRow("cancelled") << false;
    QTest::newRow("dialog closed") << true;
}

void TestFrmConf::save_longSave_showsProgressAndStopsWhole()
{
    // A large CONF.INI on a disk that takes a while for every write: the save shows its
    // progress over the dialog, and a cancel or the dialog's closing stops it with CONF.INI as
    // it was and nothing said.
    if (!testsupport::faults::Available())
        QSKIP("a slow disk is made by interposing write(), on Unix only");
    QFETCH(bool, closeDialog);
    QByteArray other;
    // Adds sections of the form "[OTHERn]\r\nX=" followed by 100 x's until at least 4 MiB is
    // built. With every write delayed, the save then takes long enough to be stopped.
    for (int i = 0; other.size() < 4 * 1024 * 1024; ++i)
        other += "[OTHER" + QByteArray::number(i) + "]\r\nX=" + QByteArray(100, 'x') + "\r\n";
    const QByteArray before = other + "[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=C:\\p.exe\r\n";
    QVERIFY(m_app->writeConf(before));
    main();
    dialog();
    setMonth(u"2005"_s, u"03"_s);
    testsupport::faults::SetWriteDelay(300000);
    QTest::mouseClick(button("cmdConf"), Qt::LeftButton);
    // The save has started away from the window's thread when the click returns.
    QVERIFY(main().Busy());
    QProgressDialog* progress = nullptr;
    // The progress dialog may come late, so the test waits until it exists, is visible and shows
    // some progress.
    QTRY_VERIFY_WITH_TIMEOUT((progress = main().FileWork().progressDialog()) &&
                                 progress->isVisible() && progress->value() > 0,
                             60000);
    QCOMPARE(progress->labelText(), u"設定を保存しています..."_s);
    QCOMPARE(progress->parentWidget(), m_dialog.data());
    auto* cancel = progress->findChild<QPushButton*>();
    QCOMPARE(cancel->text(), u"キャンセル"_s);
    // 設定 again starts nothing.
    QTest::mouseClick(button("cmdConf"), Qt::LeftButton);
    if (closeDialog) {
        // Closing the settings dialog moves the progress dialog to the main window, where it stays
        // until the save has stopped.
        QVERIFY(m_dialog->close());
        // Until the save has stopped, its progress and the busy cursor stay, over the main
        // window: Get!! and 設定 are not silently dead meanwhile.
        QVERIFY(main().Busy());
        QProgressDialog* moved = main().FileWork().progressDialog();
        QVERIFY(moved);
        QCOMPARE(moved->parentWidget(), &main());
        QVERIFY(moved->isVisible());
        QCOMPARE(moved->labelText(), u"設定を保存しています..."_s);
        QVERIFY(QGuiApplication::overrideCursor());
    } else {
        QTest::mouseClick(cancel, Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!main().Busy(), 60000);
    testsupport::faults::SetWriteDelay(0);
    // The dialog is still open only in the cancelled row.
    QCOMPARE(m_dialog->isVisible(), !closeDialog);
    // The file is byte for byte as it was, and no other entry is left in the folder.
    QCOMPARE(ReadBytes(conf()), before);
    QCOMPARE(testsupport::Entries(m_app->dir.path()), QStringList{u"CONF.INI"_s});
    QCOMPARE(main().CmbDate()->count(), 1 + 6); // the list as it was
}

void TestFrmConf::menu_opensDialogModally()
{
    main();
    bool wasModal = false;
    QString title;
    // The driver handles the dialog while it is open: it records whether the dialog is the active
    // modal widget and what its title is, then clicks 閉じる.
    m_driver->expect([&](QWidget* w) {
        wasModal = w->isModal() && QApplication::activeModalWidget() == w;
        title = w->windowTitle();
        w->findChild<QPushButton*>(u"cmdClose"_s)->click();
    });
    // CONF.INI is read beside the window's thread; the dialog opens once it is read.
    m_main->findChild<QAction*>(u"MConfig"_s)->trigger();
    // QTRY waits because CONF.INI is read first, and the dialog opens only after that.
    QTRY_VERIFY_WITH_TIMEOUT(wasModal, 60000);
    QCOMPARE(title, u"Yomibako 設定"_s);
    // findChild returning null shows the dialog was destroyed once it closed.
    QTRY_VERIFY(!m_main->findChild<frmConf*>()); // destroyed when it closed
}

void TestFrmConf::return_pressesTheFocusedButtonOnly_data()
{
    QTest::addColumn<QByteArray>("control");
    QTest::newRow("閉じる") << QByteArray("cmdClose");
    QTest::newRow("設定") << QByteArray("cmdConf");
    QTest::newRow("参照...") << QByteArray("cmdRef");
    QTest::newRow("entry.tplの編集") << QByteArray("cmdEntryTpl");
    QTest::newRow("asx.tplの編集") << QByteArray("cmdAsxTpl");
    QTest::newRow("the player's path") << QByteArray("txtPly");
    QTest::newRow("the year") << QByteArray("txtYYYY");
    QTest::newRow("the month") << QByteArray("txtMM");
}

void TestFrmConf::return_pressesTheFocusedButtonOnly()
{
    // Return on a focused button does what a click does; no button is a default button, so
    // Return in a text box presses nothing.
    QFETCH(QByteArray, control);
    const QByteArray before = ReadBytes(conf());
#ifdef Q_OS_WIN
    // The recorder takes the editor's place, so the template buttons can be seen to work.
    const QString editor = m_app->path(u"bin/notepad.exe"_s);
#else
    const QString editor = m_app->path(u"bin/xdg-open"_s); // no text editor on this desktop
#endif
    QVERIFY(testsupport::WriteRecorder(editor));
    qputenv("PATH", QDir::toNativeSeparators(m_app->path(u"bin"_s)).toLocal8Bit() +
                        QDir::listSeparator().toLatin1() + m_savedPath);
    dialog();
    setMonth(u"2005"_s, u"02"_s);
    bool fileDialog = false;
    // For 参照..., the file dialog is recorded as seen and then closed.
    if (control == "cmdRef")
        m_driver->expect([&](QWidget* w) {
            fileDialog = qobject_cast<QFileDialog*>(w) != nullptr;
            w->close();
        });
    QWidget* widget = m_dialog->findChild<QWidget*>(QString::fromLatin1(control));
    QVERIFY(widget);
    widget->setFocus();
    QTRY_VERIFY(widget->hasFocus());
    QTest::keyClick(widget, Qt::Key_Return);
    // Only 設定 starts work off the window's thread, but every row waits for Busy() to clear.
    QTRY_VERIFY_WITH_TIMEOUT(!main().Busy(), 60000);
    if (control == "cmdClose") {
        QTRY_VERIFY(!m_dialog->isVisible());
        QCOMPARE(ReadBytes(conf()), before);
    } else if (control == "cmdConf") {
        QTRY_VERIFY(!m_dialog->isVisible());
        // Only EDATE changes, from 2005/01 to 2005/02; the rest of the file stays as it was.
        QCOMPARE(ReadBytes(conf()), QByteArray(before).replace("2005/01", "2005/02"));
    } else if (control == "cmdRef") {
        QTRY_VERIFY(fileDialog);
        QVERIFY(m_dialog->isVisible());
    } else if (control.startsWith("cmd")) {
        const QString name = control == "cmdAsxTpl" ? u"asx.tpl"_s : u"entry.tpl"_s;
        // The editor received one argument, the template's path.
        QTRY_COMPARE(testsupport::RecordedArguments(editor),
                     u"1\n"_s + m_app->text() + QDir::separator() + name + u'\n');
        QVERIFY(m_dialog->isVisible());
    } else {
        // In a text box, Return does nothing: the dialog stays open, the file is unchanged and no
        // editor is started.
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(ReadBytes(conf()), before);
        QCOMPARE(testsupport::RecordedArguments(editor), QString());
    }
}

// QTEST_MAIN makes the application object and runs every slot in the class.
QTEST_MAIN(TestFrmConf)
#include "tst_frmconf.moc"
