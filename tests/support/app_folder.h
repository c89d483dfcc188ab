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

    // A stand-in program that writes the number of its arguments and each argument, each on a line,
    // to the file "<program>.args" beside it.
    static bool WriteRecorder(const QString& programPath)
    {
        QDir().mkpath(QFileInfo(programPath).path());
        const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\n";
        return testutil::WriteBytes(programPath, script) &&
               QFile::setPermissions(programPath, QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther);
    }
};

} // namespace testsupport
