#pragma once

// A save that a crash cuts short at a chosen point: the save runs in a child, this test
// program started again, which stops at the point and is killed there (SIGKILL,
// TerminateProcess).
#include "platform/file_io.h"

#include "faults.h"
#include "files.h"
#include "processes.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace testsupport {

// Saves new content of `newSize` bytes as the file in a child that stops once
// `stopAfterBytes` went into files, or at the `stopAtSync`th file sync, and kills it there.
inline bool CrashSave(const QString& file, qint64 stopAfterBytes, int stopAtSync)
{
#ifdef Q_OS_UNIX
    return testsupport::RunUntilStoppedAndKill({QStringLiteral("--crash-save"), file,
                                                QString::number(stopAfterBytes),
                                                QString::number(stopAtSync)});
#else
    Q_UNUSED(file);
    Q_UNUSED(stopAfterBytes);
    Q_UNUSED(stopAtSync);
    return false;
#endif
}

// The journal of a rewrite in place, as the program writes it: its header, then the old and the
// new content. What a crash test counts in bytes written.
constexpr qint64 kJournalHeaderSize = 144;

// The same on every system: the child stops halfway through writing the new content into the
// file that the save writes. A file rewritten in place (one with a second name) then holds the
// first half of the new content, its journal beside it; on Windows, where no write can be
// stopped from within, the child stops while the new content goes into the journal, and the
// file is as it was.
inline bool CrashWhileWriting(const QString& file)
{
    return testsupport::RunUntilStoppedAndKill({QStringLiteral("--crash-writing"), file});
}

// The child's side, called first in main(): -1 when this is no such child; else it never
// returns from the save, and returning at all is a failure.
inline int CrashSaveMain(int argc, char* argv[], qint64 newSize)
{
    if (argc == 3 && qstrcmp(argv[1], "--crash-writing") == 0) {
        const QByteArray content = testsupport::Pattern(newSize, 'n');
        const QString target = QString::fromLocal8Bit(argv[2]);
        const QFileInfo info(target);
        if (faults::Available() && testsupport::IdentityOf(info.canonicalFilePath()).links > 1) {
            const QString real = info.canonicalFilePath();
            faults::StopAfterBytesInto('/' + QFile::encodeName(QFileInfo(real).fileName()),
                                       newSize / 2);
            yomibako::platform::SaveFile(target, content);
            return 3;
        }
        yomibako::platform::SaveFile(
            QString::fromLocal8Bit(argv[2]), content.size(),
            [&content](yomibako::platform::ByteSink& sink) {
                if (!sink(QByteArrayView(content).first(content.size() / 2)) || !sink.flush())
                    return false;
                std::fputs("stopped\n", stdout);
                std::fflush(stdout);
                for (;;)
                    QThread::sleep(60);
                return true;
            });
        return 3;
    }
    if (argc != 5 || qstrcmp(argv[1], "--crash-save") != 0)
        return -1;
    faults::StopAfterBytes(QByteArray(argv[3]).toLongLong());
    faults::StopAtSync(QByteArray(argv[4]).toInt());
    yomibako::platform::SaveFile(QString::fromLocal8Bit(argv[2]),
                                 testsupport::Pattern(newSize, 'n'));
    return 3;
}

} // namespace testsupport
