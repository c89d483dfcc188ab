// A power cut at any point of a save: every state it can leave, replayed.
//
// The file layer runs here on an in-memory file system (support/memory_fs.h) that keeps what a
// power cut keeps: what fdatasync, fsync and a folder's fsync made durable, and any subset of
// what was still pending (each write torn into 512-byte sectors). After every call of a save it
// notes the moment; for each moment, every state the weak model allows (every subset of the
// pending operations, or a seeded sample where they are many) is booted, the start-up settles
// it, and the file is read: its old or its new content, whole, with its mode, its names still
// one file. One more save then goes through and leaves no name but the files' own. The same
// under a disk that comes back renumbered (a stick plugged in again) and a clock behind the
// files' times.
#include "platform/file_io.h"
#include "platform/journal_p.h"
#include "settings/modini.h"
#include "settings/profile_file.h"

#include "../support/files.h"
#include "../support/memory_fs.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTest>

#include <functional>
#include <set>

using namespace yomibako;
using namespace Qt::StringLiterals;
using testsupport::memfs::CrashPoint;
using testsupport::memfs::Machine;
using testsupport::memfs::Picture;

namespace {

// Every subset of this many pending operations is tried; beyond, a seeded sample.
constexpr int kAllSubsetsUpTo = 10;
constexpr int kSampled = 160;

const QByteArray kConf = "[APP]\r\nPLAYERPATH=/usr/bin/vlc\r\nEDATE=2005/01\r\n";

Machine& M() { return Machine::instance(); }

struct Workload
{
    std::function<void()> setUp;  // the disk before the save, settled
    std::function<void()> run;    // the save, whose every moment is a crash point
    QByteArray file;              // the file it saves
    QList<QByteArray> otherNames; // the file's other names (hard links)
    QList<QByteArray> contents;   // what the file may hold after a cut and a start
    bool mayBeMissing = false;    // a new file: not there yet
    quint32 mode = 0;             // the mode it keeps
    bool settings = false;        // CONF.INI: its save lock, the settings' start-up
    QList<QByteArray> names;      // the folder once the next save is done
};

// The subsets of n pending operations that a cut may keep, in their order.
QList<QList<bool>> Subsets(qsizetype n, quint32 seed)
{
    QList<QList<bool>> subsets;
    if (n <= kAllSubsetsUpTo) {
        for (quint32 mask = 0; mask < (1u << n); ++mask) {
            QList<bool> kept(n);
            for (qsizetype i = 0; i < n; ++i)
                kept[i] = (mask >> i) & 1;
            subsets.append(kept);
        }
        return subsets;
    }
    // Every prefix (a cut that keeps things in order), every one lost alone, and a sample.
    for (qsizetype k = 0; k <= n; ++k) {
        QList<bool> kept(n, false);
        for (qsizetype i = 0; i < k; ++i)
            kept[i] = true;
        subsets.append(kept);
        QList<bool> allButOne(n, true);
        if (k < n) {
            allButOne[k] = false;
            subsets.append(allButOne);
        }
    }
    QRandomGenerator random(seed);
    for (int s = 0; s < kSampled; ++s) {
        QList<bool> kept(n);
        for (qsizetype i = 0; i < n; ++i)
            kept[i] = random.bounded(2) == 1;
        subsets.append(kept);
    }
    return subsets;
}

// A journal of a save from `before` to `after`, as the program writes it.
QByteArray JournalBytes(const QByteArray& before, const QByteArray& after)
{
    platform::detail::JournalHeader header;
    header.oldLength = before.size();
    header.newLength = after.size();
    header.oldHash = QCryptographicHash::hash(before, QCryptographicHash::Blake2b_256);
    header.newHash = QCryptographicHash::hash(after, QCryptographicHash::Blake2b_256);
    return header.bytes() + before + after;
}

QString Describe(const CrashPoint& point, const QList<bool>& kept)
{
    QString mask;
    for (const bool k : kept)
        mask += k ? u'1' : u'0';
    return u"after "_s + point.step + u", pending kept "_s + mask;
}

} // namespace

class TestPowerCut : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void save_everyStateACutLeaves_isOldOrNewWhole_data();
    void save_everyStateACutLeaves_isOldOrNewWhole();

private:
    QMap<QString, Workload> m_workloads;
};

void TestPowerCut::save_everyStateACutLeaves_isOldOrNewWhole_data()
{
    const QByteArray old = testsupport::Pattern(1300, 'o');
    const QByteArray now = testsupport::Pattern(1700, 'n');
    m_workloads.clear();

    Workload replace;
    replace.setUp = [old] {
        M().makeFolder("/app");
        M().makeFile("/app/200503.asx", old, 0640);
    };
    replace.run = [now] { platform::SaveFile(u"/app/200503.asx"_s, now); };
    replace.file = "/app/200503.asx";
    replace.contents = {old, now};
    replace.mode = 0640;
    replace.names = {"200503.asx"};
    m_workloads[u"replace a playlist"_s] = replace;

    Workload create;
    create.setUp = [] { M().makeFolder("/app"); };
    create.run = [now] { platform::SaveFile(u"/app/200504.asx"_s, now); };
    create.file = "/app/200504.asx";
    create.contents = {now};
    create.mayBeMissing = true;
    create.mode = 0644;
    create.names = {"200504.asx"};
    m_workloads[u"create a playlist"_s] = create;

    Workload inPlace;
    inPlace.setUp = [old] {
        M().makeFolder("/app");
        M().makeFile("/app/200502.asx", old, 0640);
        M().link("/app/200502.asx", "/app/library.asx");
    };
    inPlace.run = [now] { platform::SaveFile(u"/app/200502.asx"_s, now); };
    inPlace.file = "/app/200502.asx";
    inPlace.otherNames = {"/app/library.asx"};
    inPlace.contents = {old, now};
    inPlace.mode = 0640;
    inPlace.names = {"200502.asx", "library.asx"};
    m_workloads[u"in place, two names"_s] = inPlace;

    const QByteArray saved = QByteArray(kConf).replace("2005/01", "2006/02");
    for (const bool linked : {false, true}) {
        Workload conf;
        conf.setUp = [linked] {
            M().makeFolder("/app");
            M().makeFile("/app/CONF.INI", kConf, 0600);
            if (linked)
                M().link("/app/CONF.INI", "/app/CONF.INI.library");
            // What an old version's QLockFile left when it was cut short twice.
            M().makeFile("/app/CONF.INI.yomibako-lock.rmlock", "4242\nYomibako\nhost\n");
        };
        conf.run = [] {
            settings::WriteProfileStrings(u"/app/CONF.INI"_s, u"APP", {{u"EDATE"_s, u"2006/02"_s}});
        };
        conf.file = "/app/CONF.INI";
        if (linked)
            conf.otherNames = {"/app/CONF.INI.library"};
        conf.contents = {kConf, saved};
        conf.mode = 0600;
        conf.settings = true;
        conf.names = linked ? QList<QByteArray>{"CONF.INI", "CONF.INI.library"}
                            : QList<QByteArray>{"CONF.INI"};
        m_workloads[linked ? u"CONF.INI in place under its lock"_s : u"CONF.INI under its lock"_s] =
            conf;
    }

    Workload puttingBack;
    const QByteArray torn = now.left(1024) + old.mid(1024);
    puttingBack.setUp = [old, now, torn] {
        M().makeFolder("/app");
        M().makeFile("/app/200501.asx", torn, 0640);
        M().link("/app/200501.asx", "/app/library.asx");
        M().makeFile("/app/.200501.asx.yomibako-0123456789abcdef.journal", JournalBytes(old, now),
                     0600);
    };
    puttingBack.run = [] { platform::FinishInterruptedSaves(u"/app"_s); };
    puttingBack.file = "/app/200501.asx";
    puttingBack.otherNames = {"/app/library.asx"};
    puttingBack.contents = {old};
    puttingBack.mode = 0640;
    puttingBack.names = {"200501.asx", "library.asx"};
    m_workloads[u"a cut while the start-up puts a torn file back"_s] = puttingBack;

    QTest::addColumn<QString>("workload");
    QTest::addColumn<bool>("renumber");
    QTest::addColumn<qint64>("clockOffset");
    for (const QString& name : m_workloads.keys()) {
        QTest::addRow("%s", qPrintable(name)) << name << false << qint64(0);
        QTest::addRow("%s, renumbered", qPrintable(name)) << name << true << qint64(0);
        QTest::addRow("%s, the clock behind the files", qPrintable(name))
            << name << false << qint64(-10) * 365 * 24 * 3600;
    }
}

void TestPowerCut::save_everyStateACutLeaves_isOldOrNewWhole()
{
    QFETCH(QString, workload);
    QFETCH(bool, renumber);
    QFETCH(qint64, clockOffset);
    const Workload w = m_workloads.value(workload);
    M().reset();
    w.setUp();
    M().settle();
    M().record(true);
    w.run();
    M().record(false);
    const QList<CrashPoint> points = M().takeCrashPoints();
    QVERIFY(!points.isEmpty());

    int states = 0;
    std::set<Picture> seen;
    for (qsizetype p = 0; p < points.size(); ++p) {
        for (const QList<bool>& kept : Subsets(points[p].pending.size(), quint32(p))) {
            ++states;
            M().boot(points[p], kept, renumber, clockOffset);
            if (!seen.insert(M().picture("/app")).second)
                continue;
            const QString state = Describe(points[p], kept);
            // The start-up.
            if (w.settings)
                settings::ModINI::FinishInterruptedSaves(u"/app"_s);
            else
                platform::FinishInterruptedSaves(u"/app"_s);
            QByteArray read;
            platform::FileFailure failure;
            const platform::ReadStatus status =
                platform::ReadRegularFile(QString::fromLatin1(w.file), read, &failure);
            if (w.mayBeMissing && status == platform::ReadStatus::Missing) {
                QVERIFY2(!M().exists(w.file), qPrintable(state));
            } else {
                QVERIFY2(status == platform::ReadStatus::Ok,
                         qPrintable(state + u": "_s + failure.describe()));
                QVERIFY2(w.contents.contains(read), qPrintable(state + u": neither old nor new"_s));
                QVERIFY2(M().mode(w.file) == w.mode,
                         qPrintable(state + u": mode 0"_s + QString::number(M().mode(w.file), 8)));
                for (const QByteArray& other : w.otherNames)
                    QVERIFY2(M().number(other) == M().number(w.file) && M().content(other) == read,
                             qPrintable(state + u": the names are two files now"_s));
            }
            // One more save, and nothing is left beside the files.
            const QByteArray third = "third save\r\n";
            const platform::SaveOutcome outcome =
                w.settings ? settings::WriteProfileStrings(QString::fromLatin1(w.file), u"APP",
                                                           {{u"EDATE"_s, u"2009/09"_s}})
                           : platform::SaveFile(QString::fromLatin1(w.file), third);
            QVERIFY2(outcome == platform::SaveOutcome::Saved, qPrintable(state));
            QVERIFY2(M().names("/app") == w.names,
                     qPrintable(state + u": "_s +
                                QString::fromLatin1(QByteArrayList(M().names("/app")).join(' '))));
        }
    }
    qInfo("%s: %d crash points, %d crash states tried, %d distinct folders replayed",
          qPrintable(workload), int(points.size()), states, int(seen.size()));
}

QTEST_GUILESS_MAIN(TestPowerCut)
#include "tst_power_cut.moc"
