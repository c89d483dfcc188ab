#include "settings/modini.h"

#include "settings/profile_file.h"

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
                                     const QString& folderText, platform::FileJob* job,
                                     platform::FileFailure* failure)
{
    return WriteProfileStrings(SettingsPath(folderText), section, values, job, failure);
}

bool ReadIniValue(const QString& section, const QString& key, std::optional<QString>& value,
                  const QString& folderText, platform::FileFailure* failure, platform::FileJob* job)
{
    return ReadProfileValue(SettingsPath(folderText), section, key, value, failure, job);
}

void FinishInterruptedSaves(const QString& folderText)
{
    platform::FinishInterruptedSaves(folderText, {kFileName});
    RemoveStaleLock(SettingsPath(folderText));
}

bool CanWriteIni(const QString& section, const QString& key, const QString& value,
                 const QString& folderText)
{
    return CanStoreProfileString(SettingsPath(folderText), section, key, value);
}

} // namespace yomibako::settings::ModINI
