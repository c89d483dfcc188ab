#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "files.h"

namespace testsupport {

// A temporary application folder with the example templates and a CONF.INI.
struct AppFolder
{
    QTemporaryDir dir;

    QString text() const { return QDir::toNativeSeparators(dir.path()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    bool addTemplates()
    {
        for (const char* name : {"asx.tpl", "entry.tpl"}) {
            const QString n = QString::fromLatin1(name);
            if (!QFile::copy(testutil::DataPath(QStringLiteral("worked/") + n), path(n)))
                return false;
        }
        return true;
    }

    bool writeConf(const QByteArray& bytes)
    {
        return testutil::WriteBytes(path(QStringLiteral("CONF.INI")), bytes);
    }

    // The file name of a program called `name`: "name.exe" on Windows, "name.sh" elsewhere.
    static QString ProgramName(const QString& name)
    {
#ifdef Q_OS_WIN
        return name + QStringLiteral(".exe");
#else
        return name + QStringLiteral(".sh");
#endif
    }

    // A stand-in program that writes the number of its arguments and each argument, each on a line,
    // to the file "<program>.args" beside it (in UTF-8: the file names' encoding on Linux).
    static bool WriteRecorder(const QString& programPath)
    {
        QDir().mkpath(QFileInfo(programPath).path());
#ifdef Q_OS_WIN
        return QFile::copy(QStringLiteral(YOMIBAKO_RECORDER), programPath);
#else
        const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\n";
        return testutil::WriteBytes(programPath, script) &&
               QFile::setPermissions(programPath, QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther);
#endif
    }

    // What the stand-in at programPath recorded; empty until it has run.
    static QString RecordedArguments(const QString& programPath)
    {
        const QString file = programPath + QStringLiteral(".args");
        return QFile::exists(file) ? QString::fromUtf8(testutil::ReadBytes(file)) : QString();
    }
};

} // namespace testsupport
