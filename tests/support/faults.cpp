/*
 * Replaces write, read, flock, fdatasync and fsync for the whole test program with definitions
 * that first check fault settings, then call the C library's own function, which dlsym(RTLD_NEXT)
 * finds. The setters only store settings, in atomics or in path suffixes guarded by mutexes. The
 * replaced calls read those settings on every call, so a setting applies from the next call on any
 * thread. Path filters compare the end of the path that /proc/self/fd gives for the descriptor.
 * Without Unix the fault functions do nothing and Available() is false.
 */
#include "faults.h"

#include "files.h"

#include <QTest>

#ifdef Q_OS_UNIX

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport::faults {

namespace {

std::atomic<bool> g_syncFails{false};
std::atomic<bool> g_folderSyncFails{false};
// -1 turns each of these byte budgets off; 0 or more is the number of bytes still allowed before
// the fault fires.
std::atomic<qint64> g_writeBudget{-1};
std::atomic<bool> g_failOnce{false};
std::atomic<int> g_writeDelay{0};
std::atomic<qint64> g_stopBudget{-1};
std::atomic<int> g_stopAtSync{0};
// One count shared by fdatasync and the regular-file case of fsync, so the nth sync is counted
// across both.
std::atomic<int> g_syncs{0};
std::mutex g_failIntoMutex;
QByteArray g_failIntoSuffix;
std::mutex g_stopIntoMutex;
QByteArray g_stopIntoSuffix;
std::atomic<qint64> g_stopIntoBudget{-1};

std::atomic<int> g_flockError{0};
std::mutex g_endlessMutex;
QByteArray g_endlessSuffix;

std::mutex g_hangMutex;
std::condition_variable g_hangReleased;
QByteArray g_hangSuffix;
std::atomic<bool> g_hanging{false};

template <typename F> F Real(const char* name)
{
    // RTLD_NEXT finds the next definition after this program's own, which is the C library's, so
    // the replaced calls never reach themselves.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

ssize_t RealWrite(int fd, const void* data, size_t size)
{
    // Cached once; every caller of RealWrite, Stop included, goes past the budgets in write().
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, data, size);
}

bool IsRegular(int fd)
{
    struct stat st
    {
    };
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(int fd)
{
    struct stat st
    {
    };
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void Stop()
{
    static const char line[] = "stopped\n";
    // Through RealWrite so the line uses no budget even when standard output is a regular file.
    RealWrite(STDOUT_FILENO, line, sizeof line - 1);
    // pause() loops until a signal kills the process, so the crash point is exactly where the
    // parent kills it.
    for (;;)
        pause();
}

// Takes up to `size` bytes from a budget; the number allowed, or -1 when the budget is off.
qint64 Take(std::atomic<qint64>& budget, size_t size)
{
    qint64 left = budget.load();
    if (left < 0)
        return -1;
    // Example: 100 left and a write of 150 gives 100 allowed and leaves 0; a later write then gets
    // 0.
    const qint64 allowed = std::min<qint64>(left, qint64(size));
    budget = left - allowed;
    return allowed;
}

bool PathEndsWith(int fd, const QByteArray& suffix)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target);
    // readlink gives no terminating zero, so only the n bytes it returned are compared; a failed
    // readlink matches nothing.
    return n > 0 && QByteArray(target, int(n)).endsWith(suffix);
}

} // namespace

bool Available() { return true; }

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    if (bytes < 0)
        return;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered and the old one is kept; the hard limit stays.
    m_old = qint64(limit.rlim_cur);
    limit.rlim_cur = rlim_t(bytes);
    // When setrlimit fails, active() is false and the destructor restores nothing.
    m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (!m_active)
        return;
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_old);
    setrlimit(RLIMIT_FSIZE, &limit);
}

void SetSyncFails(bool fails) { g_syncFails = fails; }

void SetFolderSyncFails(bool fails) { g_folderSyncFails = fails; }

void FailWritesAfter(qint64 bytes, bool once, const QByteArray& suffix)
{
    {
        std::lock_guard lock(g_failIntoMutex);
        // The suffix is set before the budget: the budget is what arms the fault in write(), so a
        // write never sees the new budget with the old suffix.
        g_failIntoSuffix = suffix;
    }
    g_failOnce = once;
    g_writeBudget = bytes;
}

void SetWriteDelay(int microseconds) { g_writeDelay = microseconds; }

void HangReadsOf(const QByteArray& suffix)
{
    std::lock_guard lock(g_hangMutex);
    g_hangSuffix = suffix;
}

bool ReadHangs() { return g_hanging; }

void ReleaseReads()
{
    {
        std::lock_guard lock(g_hangMutex);
        g_hangSuffix.clear();
    }
    g_hangReleased.notify_all();
}

void SetFlockFails(int error) { g_flockError = error; }

void SetEndlessReadsOf(const QByteArray& suffix)
{
    std::lock_guard lock(g_endlessMutex);
    g_endlessSuffix = suffix;
}

void StopAfterBytes(qint64 bytes) { g_stopBudget = bytes; }

void StopAtSync(int sync)
{
    // Resetting the count makes the sync numbering start from 1 at the next sync.
    g_syncs = 0;
    g_stopAtSync = sync;
}

void StopAfterBytesInto(const QByteArray& suffix, qint64 bytes)
{
    std::lock_guard lock(g_stopIntoMutex);
    g_stopIntoSuffix = suffix;
    // An empty suffix keeps the budget at -1, so write() does not look at paths at all.
    g_stopIntoBudget = suffix.isEmpty() ? -1 : bytes;
}

} // namespace testsupport::faults

using namespace testsupport::faults;

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    // The fstat of IsRegular is only paid while some write fault is armed; writes to pipes,
    // terminals and sockets are never touched.
    if ((g_writeBudget >= 0 || g_stopBudget >= 0 || g_stopIntoBudget >= 0 || g_writeDelay > 0) &&
        IsRegular(fd)) {
        if (g_writeDelay > 0)
            usleep(useconds_t(g_writeDelay.load()));
        const qint64 stop = Take(g_stopBudget, size);
        // Example: a stop budget of 100 and a write of 150 writes the first 100 bytes, then stops;
        // a write of exactly the budget passes and leaves 0, and the next non-empty write stops
        // after 0 bytes.
        if (stop >= 0 && stop < qint64(size)) {
            RealWrite(fd, data, size_t(stop));
            Stop();
        }
        if (g_stopIntoBudget >= 0) {
            std::lock_guard lock(g_stopIntoMutex);
            if (PathEndsWith(fd, g_stopIntoSuffix)) {
                const qint64 into = Take(g_stopIntoBudget, size);
                if (into >= 0 && into < qint64(size)) {
                    RealWrite(fd, data, size_t(into));
                    Stop();
                }
            }
        }
        bool counted = true;
        if (g_writeBudget >= 0) {
            std::lock_guard lock(g_failIntoMutex);
            // With a suffix, writes into other files neither use the budget nor fail.
            counted = g_failIntoSuffix.isEmpty() || PathEndsWith(fd, g_failIntoSuffix);
        }
        const qint64 allowed = counted ? Take(g_writeBudget, size) : -1;
        // A write that crosses the mark was shortened to the bytes before it; the following write
        // finds 0 left and fails. Example: budget 10, writes of 25 give 10 bytes, then EIO.
        if (allowed == 0) {
            // A passing fault turns itself off after its first failure; otherwise the budget stays
            // at 0 and every later write fails.
            if (g_failOnce)
                g_writeBudget = -1;
            errno = EIO;
            return -1;
        }
        if (allowed > 0)
            size = size_t(allowed);
    }
    return RealWrite(fd, data, size);
}

extern "C" ssize_t read(int fd, void* data, size_t size)
{
    static const auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
    {
        // The condition variable needs g_hangMutex, so the suffix is checked and waited on under
        // that lock; the predicate also guards against spurious wake-ups.
        std::unique_lock lock(g_hangMutex);
        if (!g_hangSuffix.isEmpty() && PathEndsWith(fd, g_hangSuffix)) {
            g_hanging = true;
            g_hangReleased.wait(lock, [] { return g_hangSuffix.isEmpty(); });
            g_hanging = false;
        }
    }
    bool endless = false;
    {
        std::lock_guard lock(g_endlessMutex);
        endless = !g_endlessSuffix.isEmpty() && PathEndsWith(fd, g_endlessSuffix);
    }
    const ssize_t n = real(fd, data, size);
    // Only at the real end of the file (0 bytes read) is the buffer filled with 'x', so the reader
    // first gets the file's own bytes and then never an end.
    if (endless && n == 0 && size > 0) {
        std::memset(data, 'x', size);
        return ssize_t(size);
    }
    return n;
}

extern "C" int flock(int fd, int operation)
{
    static const auto real = Real<int (*)(int, int)>("flock");
    // While set, the real flock is never called, so no lock is taken.
    if (const int error = g_flockError.load(); error != 0) {
        errno = error;
        return -1;
    }
    return real(fd, operation);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = Real<int (*)(int)>("fdatasync");
    // Once the count has passed the chosen number the stop never fires again, until StopAtSync
    // resets it.
    if (g_stopAtSync > 0 && ++g_syncs == g_stopAtSync)
        Stop();
    if (g_syncFails) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

extern "C" int fsync(int fd)
{
    static const auto real = Real<int (*)(int)>("fsync");
    // A folder sync fails before the counting below, so it is not counted as a file sync.
    if (g_folderSyncFails && IsFolder(fd)) {
        errno = EIO;
        return -1;
    }
    // A file's full sync is a file sync too.
    if (IsRegular(fd)) {
        if (g_stopAtSync > 0 && ++g_syncs == g_stopAtSync)
            Stop();
        if (g_syncFails) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd);
}

#else

namespace testsupport::faults {

// Each fault function does nothing here, so a test can check Available() and skip.
bool Available() { return false; }
FileSizeLimit::FileSizeLimit(qint64) {}
FileSizeLimit::~FileSizeLimit() = default;
void SetSyncFails(bool) {}
void SetFolderSyncFails(bool) {}
void FailWritesAfter(qint64, bool, const QByteArray&) {}
void SetWriteDelay(int) {}
void HangReadsOf(const QByteArray&) {}
bool ReadHangs() { return false; }
void ReleaseReads() {}
void SetFlockFails(int) {}
void SetEndlessReadsOf(const QByteArray&) {}
void StopAfterBytes(qint64) {}
void StopAtSync(int) {}
void StopAfterBytesInto(const QByteArray&, qint64) {}

} // namespace testsupport::faults

#endif

namespace testsupport::faults {

void AddWriteFaultRows()
{
    // A data-driven test calls this in its _data function and gets one row per WriteFault.
    QTest::addColumn<WriteFault>("fault");
    QTest::newRow("full disk") << WriteFault::FullDisk;
    QTest::newRow("read-only file") << WriteFault::ReadOnlyFile;
}

WriteFaultScope::WriteFaultScope(WriteFault fault, const QString& file, qint64 limit)
    : m_fault(fault), m_file(file), m_limit(fault == WriteFault::FullDisk ? limit : -1)
{
    if (fault == WriteFault::ReadOnlyFile)
        m_readOnly = SetFileWritable(file, false);
}

WriteFaultScope::~WriteFaultScope()
{
    if (m_readOnly)
        SetFileWritable(m_file, true);
}

bool WriteFaultScope::active() const
{
    // A full disk depends on setrlimit, so it is never active without Unix; a read-only file
    // depends only on setPermissions.
    return m_fault == WriteFault::FullDisk ? m_limit.active() : m_readOnly;
}

} // namespace testsupport::faults
