#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

#include "platform/app_folder.h"
#include "platform/file_io.h"
#include "settings/profile_file.h"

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

// The application folder text with a separator appended when it does not end in one. Unlike
// platform::PathInFolder, a root's separator is not doubled: the settings are C:\CONF.INI, as
// the settings functions have always named them, while the templates and playlists keep the
// doubled form that the windows show.
QString AppFolder(const QString& folderText = platform::ApplicationFolderText());

// The whole value stored under the key, or the empty text. Never fails.
QString ReadIni(const QString& section, const QString& key,
                const QString& folderText = platform::ApplicationFolderText());

// Nonzero when the value was stored, zero when not (the file is then unchanged).
int WriteIni(const QString& section, const QString& key, const QString& value,
             const QString& folderText = platform::ApplicationFolderText());

// Stores the values of one section in one change of the file: Saved when all were stored;
// otherwise none was, except SavedUnsynced, when all are in the file but it could not be
// synced. *failure says why a save failed. The job, where one is given, tells how far the save
// got and can stop it.
platform::SaveOutcome WriteIniValues(const QString& section,
                                     const QList<std::pair<QString, QString>>& values,
                                     const QString& folderText = platform::ApplicationFolderText(),
                                     platform::FileFailure* failure = nullptr,
                                     platform::FileJob* job = nullptr);

// The values under the keys from one read of CONF.INI (so that they come from one save), each
// nothing where CONF.INI holds no such key. False, with *failure saying why, when CONF.INI
// cannot be read (a missing file too): for a caller that must tell the user what is wrong.
bool ReadIniValues(const QString& section, const QStringList& keys,
                   QList<std::optional<QString>>& values,
                   const QString& folderText = platform::ApplicationFolderText(),
                   platform::FileFailure* failure = nullptr, platform::FileJob* job = nullptr);

// Settles the saves of the application folder's files that were cut short, CONF.INI first
// (holding its save lock, as a save does), then the playlists, and removes the save lock that
// a program that is gone left on CONF.INI. Run at start-up, before anything is read.
void FinishInterruptedSaves(const QString& folderText = platform::ApplicationFolderText());

// Whether CONF.INI can hold the value under the key exactly as it is: on one line, in
// characters that the file's encoding has, and with its other text read as before.
Storable CanWriteIni(const QString& section, const QString& key, const QString& value,
                     const QString& folderText = platform::ApplicationFolderText());

} // namespace yomibako::settings::ModINI
