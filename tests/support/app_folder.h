/*
 * Gives a test a temporary application folder: path() names files inside the QTemporaryDir,
 * addTemplates copies two template files from the test data's "worked" folder into it, and
 * writeConf puts raw bytes into its CONF.INI.
 */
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
    // QTemporaryDir removes the folder and its contents when the AppFolder is destroyed.
    QTemporaryDir dir;

    // The folder's path with the platform's separators.
    QString text() const { return QDir::toNativeSeparators(dir.path()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Stops at the first copy that fails; QFile::copy also fails when the target already exists.
    bool addTemplates()
    {
        for (const char* name : {"asx.tpl", "entry.tpl"}) {
            const QString n = QString::fromLatin1(name);
            if (!QFile::copy(testsupport::DataPath(QStringLiteral("worked/") + n), path(n)))
                return false;
        }
        return true;
    }

    bool writeConf(const QByteArray& bytes)
    {
        return testsupport::WriteBytes(path(QStringLiteral("CONF.INI")), bytes);
    }
};

} // namespace testsupport
