// Each figure of the program beside its baseline, measured in one run; the table at the end
// gives the ratios and the goals.
#include "calendar/calendar.h"
#include "platform/file_io.h"
#include "playlist/playlist.h"
#include "settings/modini.h"
#include "text/codepage.h"
#include "ui/frm_main.h"
#include "ui/selection_combo.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace yomibako;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::abort();
}

// A durable atomic replace, as every save of the program is: the file written beside the old
// one, synced and renamed over it, then its folder synced so that the rename itself survives a
// power cut.
void AtomicReplace(const QString& path, const QByteArray& bytes, bool syncFolder = true)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        std::abort();
    if (!syncFolder)
        return;
    const int folder = open(QFile::encodeName(QFileInfo(path).path()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0)
        std::abort();
    close(folder);
}

// The benchmarks' files live in a folder on disk below the build folder, like a program's.
QString Scratch()
{
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-XXXXXX"));
    return QDir::toNativeSeparators(dir.path());
}

QString Folder(const char* name)
{
    const QString folder = Scratch() + u'/' + QLatin1String(name);
    QDir().mkpath(folder);
    return folder;
}

// ---- start-up to the main window shown and idle, and peak memory -----------------------

// One start of a program, ended by the preloaded library once its first window is shown and
// idle: the wall time and the peak memory.
struct Start
{
    double seconds = 0;
    long peakKb = 0;
};

Start StartOnce(const char* program, const QString& folder, bool japaneseLabel)
{
    const QByteArray quit = "LD_PRELOAD=" QUIT_LIBRARY;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "LD_PRELOAD=", 11) != 0 && strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
            strncmp(*e, "BARE_WINDOW_TEXT=", 17) != 0)
            env.push_back(*e);
    env.push_back(const_cast<char*>(quit.constData()));
    env.push_back(const_cast<char*>("QT_QPA_PLATFORM=offscreen"));
    if (japaneseLabel)
        env.push_back(const_cast<char*>("BARE_WINDOW_TEXT=1"));
    env.push_back(nullptr);
    const QByteArray path =
        (folder + u'/' + QString::fromLatin1(program).section(u'/', -1)).toLocal8Bit();
    if (!QFile::exists(QString::fromLocal8Bit(path)))
        QFile::copy(QString::fromLatin1(program), QString::fromLocal8Bit(path));
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, env.data()) != 0)
        std::abort();
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

template <typename T> T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? T() : values[values.size() / 2];
}

// The program against the bare Qt program with the same Japanese label, started in turns
// (which one goes first alternates), so that whatever else the machine does meets both alike.
void Startup_InterleavedPairs(benchmark::State& state)
{
    const QString folder = Folder("startup");
    WriteAll(folder + QStringLiteral("/CONF.INI"), "[APP]\r\nEDATE=2026/01\r\nPLAYERPATH=x\r\n");
    const QString bare = Folder("bare");
    std::vector<double> oursTime, bareTime;
    std::vector<long> oursPeak, barePeak;
    int pair = 0;
    for (auto _ : state) {
        Start ours;
        Start baseline;
        if (pair++ % 2 == 0) {
            ours = StartOnce(YOMIBAKO_EXECUTABLE, folder, false);
            baseline = StartOnce(BARE_EXECUTABLE, bare, true);
        } else {
            baseline = StartOnce(BARE_EXECUTABLE, bare, true);
            ours = StartOnce(YOMIBAKO_EXECUTABLE, folder, false);
        }
        if (ours.seconds <= 0 || baseline.seconds <= 0)
            state.SkipWithError("a program did not end well");
        oursTime.push_back(ours.seconds);
        bareTime.push_back(baseline.seconds);
        oursPeak.push_back(ours.peakKb);
        barePeak.push_back(baseline.peakKb);
        state.SetIterationTime(ours.seconds);
    }
    state.counters["ours_ms"] = Median(oursTime) * 1000;
    state.counters["bare_ms"] = Median(bareTime) * 1000;
    state.counters["ours_peak_kB"] = double(Median(oursPeak));
    state.counters["bare_peak_kB"] = double(Median(barePeak));
}

// ---- the monthly build of 23 entries with small templates ---------------------------------

void CopyTemplates(const QString& folder)
{
    for (const char* name : {"asx.tpl", "entry.tpl"})
        WriteAll(folder + u'/' + QLatin1String(name),
                 ReadAll(QStringLiteral(YOMIBAKO_TEST_DATA "/worked/") + QLatin1String(name)));
}

const QDate kEndOfMarch(2005, 3, 31); // March 2005 has 23 weekdays

void Monthly_Build(benchmark::State& state)
{
    const QString folder = Folder("monthly");
    CopyTemplates(folder);
    QString asxPath;
    for (auto _ : state)
        asxPath = playlist::BuildMonthly(folder, kEndOfMarch, u"2005年03月のこころ");
}

void ReplaceMonthly(benchmark::State& state, bool syncFolder)
{
    const QString folder = Folder("monthly");
    CopyTemplates(folder);
    QString asxPath = playlist::BuildMonthly(folder, kEndOfMarch, u"2005年03月のこころ");
    const QByteArray bytes = ReadAll(asxPath);
    for (auto _ : state)
        AtomicReplace(asxPath, bytes, syncFolder);
}

void Monthly_AtomicWrite(benchmark::State& state) { ReplaceMonthly(state, true); }

// What the folder sync adds to a replace of the same bytes.
void Monthly_AtomicWriteNoFolderSync(benchmark::State& state) { ReplaceMonthly(state, false); }

// ---- from the click on Get!! to the play prompt, small templates ----------------------------

// The prompt is answered No as soon as it shows; the time is taken when it shows.
class PromptTimer : public QObject
{
public:
    PromptTimer() { qApp->installEventFilter(this); }
    ~PromptTimer() override { qApp->removeEventFilter(this); }
    std::chrono::steady_clock::time_point shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                shown = std::chrono::steady_clock::now();
                QTimer::singleShot(0, box->button(QMessageBox::No), &QAbstractButton::click);
            }
        }
        return false;
    }
};

// Get!! as the Get command runs it (the build beside the window's thread) and the build on the
// window's own thread, as the program once ran it, in turns on the same window, so that the
// disk's syncs and whatever else the machine does meet both alike.
void GetToPrompt_InterleavedPairs(benchmark::State& state)
{
    const QString folder = Folder("prompt");
    CopyTemplates(folder);
    WriteAll(folder + QStringLiteral("/CONF.INI"), "[APP]\r\nEDATE=2005/01\r\nPLAYERPATH=x\r\n");
    ui::frmMain window(folder, [] { return kEndOfMarch; });
    if (!window.Load())
        std::abort();
    window.show();
    const QString label = QStringLiteral("2005年03月のこころ");
    window.CmbDate()->setCurrentIndex(window.CmbDate()->findText(label));
    auto* get = window.findChild<QPushButton*>(QStringLiteral("CmdGetStart"));
    PromptTimer prompt;
    std::vector<double> onThread, onWindowThread;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        get->click();
        while (window.Busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        onThread.push_back(std::chrono::duration<double>(prompt.shown - start).count());
        start = std::chrono::steady_clock::now();
        window.MakeMonthlyAsx(label);
        window.AskAndPlay();
        onWindowThread.push_back(std::chrono::duration<double>(prompt.shown - start).count());
        state.SetIterationTime(onThread.back());
    }
    state.counters["thread_us"] = Median(onThread) * 1e6;
    state.counters["window_us"] = Median(onWindowThread) * 1e6;
}

// ---- a 1 MiB entry template x 23 days -----------------------------------------------------

QString BigTemplates()
{
    const QString folder = Folder("big");
    QByteArray entry;
    const QByteArray line = *text::codepage::EncodeExact(
        u"<ENTRY><TITLE>こころ {$DATE$}</TITLE><REF HREF=\"x/{$DATE$}\"/></ENTRY>\r\n");
    while (entry.size() + line.size() <= 1024 * 1024)
        entry += line;
    WriteAll(folder + QStringLiteral("/entry.tpl"), entry);
    WriteAll(folder + QStringLiteral("/asx.tpl"), "<ASX version=\"3.0\">\r\n{$ENTRY$}</ASX>\r\n");
    return folder;
}

void BigEntry_Build(benchmark::State& state)
{
    const QString folder = BigTemplates();
    QString asxPath;
    for (auto _ : state)
        asxPath = playlist::BuildMonthly(folder, kEndOfMarch, u"2005年03月のこころ");
    state.SetBytesProcessed(int64_t(state.iterations()) * ReadAll(asxPath).size());
}

void BigEntry_ReadAndWriteRaw(benchmark::State& state)
{
    const QString folder = BigTemplates();
    QString asxPath = playlist::BuildMonthly(folder, kEndOfMarch, u"2005年03月のこころ");
    const QByteArray output = ReadAll(asxPath);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadAll(folder + QStringLiteral("/asx.tpl")));
        benchmark::DoNotOptimize(ReadAll(folder + QStringLiteral("/entry.tpl")));
        AtomicReplace(asxPath, output);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * output.size());
}

// The peak memory of this benchmark program started again with the flag and the folder: a
// child process, so that its peak is that work's alone.
void MeasureChildPeak(benchmark::State& state, const char* flag, const QString& folder)
{
    const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
    const QByteArray arg = folder.toLocal8Bit();
    long peakKb = 0;
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>(self.constData()), const_cast<char*>(flag),
                        const_cast<char*>(arg.constData()), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, self.constData(), nullptr, nullptr, argv, environ) != 0)
            std::abort();
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the child did not end well");
        peakKb = std::max(peakKb, usage.ru_maxrss);
    }
    state.counters["peak_kB"] = double(peakKb);
}

// ---- peak memory of a monthly build with a 200 MB entry template --------------------------

constexpr qint64 kHugeEntryBytes = 200LL * 1000 * 1000;

// Run in a child process (the benchmark program started with --build-monthly), so that its
// peak memory is the build's alone: two days of March 2005, 400 MB written.
int BuildMonthlyAndQuit(const char* folder)
{
    playlist::BuildMonthly(QString::fromLocal8Bit(folder), QDate(2005, 3, 2),
                           u"2005年03月のこころ");
    return 0;
}

void HugeEntry_PeakMemory(benchmark::State& state)
{
    const QString folder = Folder("huge");
    {
        QFile entry(folder + QStringLiteral("/entry.tpl"));
        const QByteArray line = *text::codepage::EncodeExact(
            u"<ENTRY><TITLE>こころ {$DATE$}</TITLE><REF HREF=\"x/{$DATE$}\"/></ENTRY>\r\n");
        QByteArray block;
        while (block.size() + line.size() <= 1 << 20)
            block += line;
        if (!entry.open(QIODevice::WriteOnly))
            std::abort();
        for (qint64 written = 0; written < kHugeEntryBytes; written += block.size())
            entry.write(
                block.left(qsizetype(std::min<qint64>(block.size(), kHugeEntryBytes - written))));
    }
    WriteAll(folder + QStringLiteral("/asx.tpl"), "<ASX version=\"3.0\">\r\n{$ENTRY$}</ASX>\r\n");
    MeasureChildPeak(state, "--build-monthly", folder);
    QFile::remove(folder + QStringLiteral("/200503.asx"));
    QFile::remove(folder + QStringLiteral("/entry.tpl"));
}

// ---- peak memory of a settings save into a 150 MB CONF.INI ----------------------------------

constexpr qint64 kHugeConfBytes = 150LL * 1000 * 1000;

// Run in a child process (the benchmark program started with --write-conf), so that its peak
// memory is the save's alone: both values of the settings dialog in one save.
int WriteConfAndQuit(const char* folder)
{
    const auto outcome = settings::ModINI::WriteIniValues(
        QStringLiteral("APP"),
        {{QStringLiteral("PLAYERPATH"), QStringLiteral("C:\\Program Files\\Player\\play.exe")},
         {QStringLiteral("EDATE"), QStringLiteral("2006/02")}},
        QString::fromLocal8Bit(folder));
    return outcome == platform::SaveOutcome::Saved ? 0 : 1;
}

void HugeConf_PeakMemory(benchmark::State& state)
{
    const QString folder = Folder("hugeconf");
    {
        // Other programs' sections before ours, as a shared settings file might hold them.
        QFile conf(folder + QStringLiteral("/CONF.INI"));
        if (!conf.open(QIODevice::WriteOnly))
            std::abort();
        QByteArray block;
        for (int i = 0; block.size() < (1 << 20); ++i)
            block += "Key" + QByteArray::number(i) + "=C:\\Program Files\\Player\\play.exe\r\n";
        qint64 written = 0;
        for (int section = 0; written < kHugeConfBytes; ++section) {
            const QByteArray header = "[SECTION" + QByteArray::number(section) + "]\r\n";
            conf.write(header);
            conf.write(block);
            written += header.size() + block.size();
        }
        conf.write("[APP]\r\nPLAYERPATH=C:\\p.exe\r\nEDATE=2005/01\r\n");
    }
    const qint64 size = QFileInfo(folder + QStringLiteral("/CONF.INI")).size();
    MeasureChildPeak(state, "--write-conf", folder);
    QFile::remove(folder + QStringLiteral("/CONF.INI"));
    state.counters["file_kB"] = double(size) / 1024;
}

// ---- ReadIni on a CONF.INI of 10,000 lines ------------------------------------------------

QString LongConf()
{
    const QString folder = Folder("longconf");
    QByteArray conf;
    for (int i = 0; conf.count('\n') < 9997; ++i) {
        if (i % 50 == 0)
            conf += "[SECTION" + QByteArray::number(i / 50) + "]\r\n";
        else
            conf += "Key" + QByteArray::number(i) + "=C:\\Program Files\\Player " +
                    QByteArray::number(i) + "\\play.exe\r\n";
    }
    conf +=
        "[APP]\r\nPLAYERPATH=C:\\p.exe\r\nEDATE=2005/01\r\n"; // at the end: the whole file is read
    WriteAll(folder + QStringLiteral("/CONF.INI"), conf);
    return folder;
}

void ReadIni_LongFile(benchmark::State& state)
{
    const QString folder = LongConf();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            settings::ModINI::ReadIni(QStringLiteral("APP"), QStringLiteral("EDATE"), folder));
}

void ReadIni_RawRead(benchmark::State& state)
{
    const QString folder = LongConf();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadAll(folder + QStringLiteral("/CONF.INI")));
}

// ---- the selection list of 100 years into the combo box -----------------------------------

void List_BuildAndFill(benchmark::State& state)
{
    const QDate today(2026, 12, 13);
    for (auto _ : state) {
        state.PauseTiming();
        auto* combo = new ui::SelectionCombo;
        state.ResumeTiming();
        combo->AppendItems(calendar::BuildSelectionList(today, u"1926/12"));
        state.PauseTiming();
        delete combo;
        state.ResumeTiming();
    }
}

void List_AppendPrepared(benchmark::State& state)
{
    QStringList prepared;
    for (int i = 0; i < 1201; ++i)
        prepared.append(QStringLiteral("%1年%2月のこころ")
                            .arg(2026 - i / 12)
                            .arg(12 - i % 12, 2, 10, QChar(u'0')));
    for (auto _ : state) {
        state.PauseTiming();
        auto* combo = new QComboBox;
        state.ResumeTiming();
        combo->addItems(prepared);
        state.PauseTiming();
        delete combo;
        state.ResumeTiming();
    }
}

// ---- a large file saved in place, with its journal ------------------------------------------

constexpr qint64 kLargeBytes = 64LL << 20;

QByteArray LargeContent(char fill)
{
    QByteArray bytes(qsizetype(kLargeBytes), fill);
    for (qsizetype i = 0; i < bytes.size(); i += 4096)
        bytes[i] = char(i >> 12);
    return bytes;
}

// A 64 MiB playlist saved again: in place where it has a second name (the journal takes the old
// and the new content first, the file is rewritten from it), else by a rename.
void LargeSave(benchmark::State& state, bool hardLinked)
{
    const QString folder = Folder(hardLinked ? "large-in-place" : "large-replace");
    const QString file = folder + QStringLiteral("/200503.asx");
    QFile::remove(file + QStringLiteral(".library"));
    WriteAll(file, LargeContent('o'));
    if (hardLinked && link(QFile::encodeName(file).constData(),
                           QFile::encodeName(file + QStringLiteral(".library")).constData()) != 0)
        std::abort();
    const QByteArray a = LargeContent('a');
    const QByteArray b = LargeContent('b');
    bool flip = false;
    for (auto _ : state) {
        if (platform::SaveFile(file, (flip = !flip) ? a : b) != platform::SaveOutcome::Saved)
            std::abort();
    }
}

void Large_SaveInPlace(benchmark::State& state) { LargeSave(state, true); }
void Large_SaveByRename(benchmark::State& state) { LargeSave(state, false); }

// A 64 MiB file torn by a cut-short save, read: its journal judged by what the file holds and
// the old content put back first; beside the plain read of the same file.
void LargeRead(benchmark::State& state, bool torn)
{
    const QString folder = Folder(torn ? "large-torn" : "large-whole");
    const QString file = folder + QStringLiteral("/200503.asx");
    const QByteArray before = LargeContent('o');
    const QByteArray after = LargeContent('n');
    QByteArray read;
    for (auto _ : state) {
        state.PauseTiming();
        WriteAll(file, torn ? after.left(kLargeBytes / 2) + before.mid(kLargeBytes / 2) : before);
        if (torn) {
            // The journal as a save writes it (journal.cpp's format).
            QByteArray header(144, '\0');
            std::memcpy(header.data(), "YOMIBAKO JOURNAL", 16);
            qToLittleEndian<quint32>(2, header.data() + 16);
            qToLittleEndian<quint32>(144, header.data() + 20);
            qToLittleEndian<qint64>(before.size(), header.data() + 24);
            qToLittleEndian<qint64>(after.size(), header.data() + 32);
            const auto hash = [](const QByteArray& bytes) {
                return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
            };
            std::memcpy(header.data() + 40, hash(before).constData(), 32);
            std::memcpy(header.data() + 72, hash(after).constData(), 32);
            std::memcpy(header.data() + 112, hash(header.left(112)).constData(), 32);
            WriteAll(folder + QStringLiteral("/.200503.asx.yomibako-0123456789abcdef.journal"),
                     header + before + after);
        }
        state.ResumeTiming();
        if (platform::ReadRegularFile(file, read) != platform::ReadStatus::Ok || read != before)
            std::abort();
    }
}

void Large_ReadTornPutBack(benchmark::State& state) { LargeRead(state, true); }
void Large_ReadWhole(benchmark::State& state) { LargeRead(state, false); }

// ---- the table of ratios --------------------------------------------------------------------

struct Figure
{
    double time = 0; // seconds
    double peak = 0; // kB
    double file = 0; // kB
};

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            Figure& f = m_figures[run.run_name.function_name];
            f.time = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const auto peak = run.counters.find("peak_kB");
            if (peak != run.counters.end())
                f.peak = peak->second;
            const auto file = run.counters.find("file_kB");
            if (file != run.counters.end())
                f.file = file->second;
            if (run.counters.count("thread_us")) {
                m_figures["prompt thread"] = {run.counters.at("thread_us").value / 1e6, 0, 0};
                m_figures["prompt window"] = {run.counters.at("window_us").value / 1e6, 0, 0};
            }
            // The interleaved start-ups give both programs' figures in one run.
            if (run.counters.count("ours_ms")) {
                m_figures["start-up ours"] = {run.counters.at("ours_ms").value / 1000,
                                              run.counters.at("ours_peak_kB").value, 0};
                m_figures["start-up bare"] = {run.counters.at("bare_ms").value / 1000,
                                              run.counters.at("bare_peak_kB").value, 0};
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %14s %14s %7s %6s\n", "figure", "ours", "baseline", "ratio", "goal");
        Row("start-up, in pairs", "start-up ours", "start-up bare", 1.05, false);
        Row("start-up peak memory, pairs", "start-up ours", "start-up bare", 1.05, true);
        Row("click to play prompt, pairs", "prompt thread", "prompt window", 1.05, false);
        Row("monthly build, 23 entries", "Monthly_Build", "Monthly_AtomicWrite", 1.5, false);
        Row("replace with folder sync", "Monthly_AtomicWrite", "Monthly_AtomicWriteNoFolderSync", 0,
            false);
        Row("1 MiB entry x 23", "BigEntry_Build", "BigEntry_ReadAndWriteRaw", 2.0, false);
        Row("ReadIni, 10,000 lines", "ReadIni_LongFile", "ReadIni_RawRead", 3.0, false);
        Row("100 years into the list", "List_BuildAndFill", "List_AppendPrepared", 1.2, false);
        // Peak memory against the file's size: at most 1.5 times it plus 64 MiB.
        Row("64 MiB save, in place", "Large_SaveInPlace", "Large_SaveByRename", 0, false);
        Row("64 MiB torn file, read", "Large_ReadTornPutBack", "Large_ReadWhole", 0, false);
        PeakRow("200 MB entry, peak memory", m_figures["HugeEntry_PeakMemory"].peak,
                double(kHugeEntryBytes) / 1024);
        PeakRow("150 MB CONF.INI save, peak", m_figures["HugeConf_PeakMemory"].peak,
                m_figures["HugeConf_PeakMemory"].file);
    }

private:
    static void PeakRow(const char* label, double peakKb, double fileKb)
    {
        if (peakKb <= 0 || fileKb <= 0) {
            std::printf("%-28s %14s %14s %7s %6s not measured\n", label, "-", "-", "-", "-");
            return;
        }
        const double goal = 1.5 + 64 * 1024 / fileKb;
        std::printf("%-28s %11.1f kB %11.1f kB %7.2f %6.2f %s\n", label, peakKb, fileKb,
                    peakKb / fileKb, goal, peakKb / fileKb <= goal ? "met" : "MISSED");
    }

    void Row(const char* label, const char* ours, const char* base, double goal, bool memory)
    {
        const Figure& a = m_figures[ours];
        const Figure& b = m_figures[base];
        const double x = memory ? a.peak : a.time;
        const double y = memory ? b.peak : b.time;
        const char* unit = memory ? "kB" : "us";
        const double scale = memory ? 1.0 : 1e6; // times are kept in seconds
        if (x <= 0 || y <= 0) {
            std::printf("%-28s %14s %14s %7s %6.2f not measured\n", label, "-", "-", "-", goal);
            return;
        }
        const double ratio = x / y;
        if (goal <= 0) { // a cost shown, with no goal of its own
            std::printf("%-28s %11.1f %s %11.1f %s %7.2f %6s\n", label, x * scale, unit, y * scale,
                        unit, ratio, "-");
            return;
        }
        std::printf("%-28s %11.1f %s %11.1f %s %7.2f %6.2f %s\n", label, x * scale, unit, y * scale,
                    unit, ratio, goal, ratio <= goal ? "met" : "MISSED");
    }

    std::map<std::string, Figure> m_figures;
};

} // namespace

// Every figure is taken three times and its median reported.
benchmark::internal::Benchmark* Measured(benchmark::internal::Benchmark* b,
                                         benchmark::TimeUnit unit)
{
    return b->Repetitions(3)->ReportAggregatesOnly(true)->Unit(unit);
}

// The start-up of a program, timed by hand: 20 starts a repetition.
benchmark::internal::Benchmark* StartUp(benchmark::internal::Benchmark* b)
{
    return Measured(b->UseManualTime()->Iterations(20), benchmark::kMillisecond);
}

BENCHMARK(Startup_InterleavedPairs)->Apply([](auto* b) { StartUp(b); });
BENCHMARK(GetToPrompt_InterleavedPairs)->Apply([](auto* b) {
    Measured(b->UseManualTime()->Iterations(300), benchmark::kMicrosecond);
});
BENCHMARK(Monthly_Build)->Apply([](auto* b) { Measured(b, benchmark::kMicrosecond); });
BENCHMARK(Monthly_AtomicWriteNoFolderSync)->Apply([](auto* b) {
    Measured(b, benchmark::kMicrosecond);
});
BENCHMARK(Monthly_AtomicWrite)->Apply([](auto* b) { Measured(b, benchmark::kMicrosecond); });
BENCHMARK(BigEntry_Build)->Apply([](auto* b) { Measured(b, benchmark::kMillisecond); });
BENCHMARK(BigEntry_ReadAndWriteRaw)->Apply([](auto* b) { Measured(b, benchmark::kMillisecond); });
BENCHMARK(HugeEntry_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(HugeConf_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Large_SaveInPlace)->Apply([](auto* b) { Measured(b, benchmark::kMillisecond); });
BENCHMARK(Large_SaveByRename)->Apply([](auto* b) { Measured(b, benchmark::kMillisecond); });
BENCHMARK(Large_ReadTornPutBack)->Apply([](auto* b) { Measured(b, benchmark::kMillisecond); });
BENCHMARK(Large_ReadWhole)->Apply([](auto* b) { Measured(b, benchmark::kMillisecond); });
BENCHMARK(ReadIni_LongFile)->Apply([](auto* b) { Measured(b, benchmark::kMicrosecond); });
BENCHMARK(ReadIni_RawRead)->Apply([](auto* b) { Measured(b, benchmark::kMicrosecond); });
BENCHMARK(List_BuildAndFill)->Apply([](auto* b) { Measured(b, benchmark::kMicrosecond); });
BENCHMARK(List_AppendPrepared)->Apply([](auto* b) { Measured(b, benchmark::kMicrosecond); });

int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--build-monthly") == 0)
        return BuildMonthlyAndQuit(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--write-conf") == 0)
        return WriteConfAndQuit(argv[2]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
