#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

#include "platform/app_folder.h"
#include "platform/file_io.h"

// The settings file CONF.INI in the application folder. Nothing is held between calls: every
// read and write goes to the file. The folder text defaults to the running program's folder;
// tests pass their own.
namespace yomibako::settings::ModINI {

// The settings file's name in the application folder.
inline const QString kFileName = QStringLiteral("CONF.INI");

// The one section of CONF.INI and its keys.
inline const QString kSection = QStringLiteral("APP");
inline const QString kPlayerPathKey = QStringLiteral("PLAYERPATH"); // the player program
inline const QString kStartMonthKey = QStringLiteral("EDATE");      // the first month offered

// The application folder text with a separator appended when it does not end in one.
QString AppFolder(const QString& folderText = platform::ApplicationFolderText());

// The whole value stored under the key, or the empty text. Never fails.
QString ReadIni(const QString& section, const QString& key,
                const QString& folderText = platform::ApplicationFolderText());

// Nonzero when the value was stored, zero when not (the file is then unchanged).
int WriteIni(const QString& section, const QString& key, const QString& value,
             const QString& folderText = platform::ApplicationFolderText());

// Stores the values of one section in one change of the file: Saved when all were stored;
// otherwise none was, except SavedUnsynced, when all are in the file but its folder could not
// be synced. The job, where one is given, tells how far the save got and can stop it.
// *failure says why a save failed.
platform::SaveOutcome WriteIniValues(const QString& section,
                                     const QList<std::pair<QString, QString>>& values,
                                     const QString& folderText = platform::ApplicationFolderText(),
                                     platform::FileJob* job = nullptr,
                                     platform::FileFailure* failure = nullptr);

// The value under the key, or nothing when CONF.INI holds no such key. False, with *failure
// saying why, when CONF.INI cannot be read (a missing file too): for a caller that must tell
// the user what is wrong with the file.
bool ReadIniValue(const QString& section, const QString& key, std::optional<QString>& value,
                  const QString& folderText = platform::ApplicationFolderText(),
                  platform::FileFailure* failure = nullptr, platform::FileJob* job = nullptr);

// Finishes the saves of the application folder's files that a crash cut short, CONF.INI
// first, then the playlists, and removes the lock that a program that is gone left on
// CONF.INI. Run at start-up, before anything is read.
void FinishInterruptedSaves(const QString& folderText = platform::ApplicationFolderText());

// Whether CONF.INI can hold the value under the key exactly as it is: on one line, and in
// characters that the file's encoding has.
bool CanWriteIni(const QString& section, const QString& key, const QString& value,
                 const QString& folderText = platform::ApplicationFolderText());

} // namespace yomibako::settings::ModINI
