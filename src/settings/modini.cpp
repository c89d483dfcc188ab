#include "settings/modini.h"

#include "settings/profile_file.h"

#include "platform/save_lock.h"

#include <QDir>

namespace yomibako::settings::ModINI {

namespace {
QString SettingsPath(const QString& folderText) { return AppFolder(folderText) + kFileName; }
} // namespace

QString AppFolder(const QString& folderText)
{
    if (folderText.endsWith(QDir::separator()))
        return folderText;
    return folderText + QDir::separator();
}

QString ReadIni(const QString& section, const QString& key, const QString& folderText)
{
    return ReadProfileString(SettingsPath(folderText), section, key);
}

int WriteIni(const QString& section, const QString& key, const QString& value,
             const QString& folderText)
{
    return WriteProfileString(SettingsPath(folderText), section, key, value) ? 1 : 0;
}

platform::SaveOutcome WriteIniValues(const QString& section,
                                     const QList<std::pair<QString, QString>>& values,
                                     const QString& folderText, platform::FileFailure* failure,
                                     platform::FileJob* job)
{
    return WriteProfileStrings(SettingsPath(folderText), section, values, failure, job);
}

bool ReadIniValues(const QString& section, const QStringList& keys,
                   QList<std::optional<QString>>& values, const QString& folderText,
                   platform::FileFailure* failure, platform::FileJob* job)
{
    return ReadProfileValues(SettingsPath(folderText), section, keys, values, failure, job);
}

void FinishInterruptedSaves(const QString& folderText)
{
    // CONF.INI's journal is put back under its save lock, as a save would write it: a program
    // that saves meanwhile waits, and reads what was put back. A lock that another program
    // holds longer is its save's: that program settles the file itself.
    platform::SaveLock lock(SettingsPath(folderText));
    lock.take(platform::LockDeadline(nullptr));
    platform::FinishInterruptedSaves(folderText, {kFileName});
}

Storable CanWriteIni(const QString& section, const QString& key, const QString& value,
                     const QString& folderText)
{
    return CanStoreProfileString(SettingsPath(folderText), section, key, value);
}

} // namespace yomibako::settings::ModINI
