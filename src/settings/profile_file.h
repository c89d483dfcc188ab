#pragma once

#include "platform/file_io.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// Reading and writing single values of a Windows profile (INI) file, the way the Windows
// profile functions do, so that files move between the systems unchanged.
namespace yomibako::settings {

using platform::FileJob;
using platform::ReadStatus;
using platform::SaveOutcome;

// Reads the profile file whole, as the functions here do. On Windows it first waits for a
// save under way by another of our programs to end.
ReadStatus ReadProfileFile(const QString& filePath, QByteArray& data,
                           platform::FileFailure* failure = nullptr, FileJob* job = nullptr);

// The value under the key in the first section of that name, or the empty text when the file,
// the section or the key is missing. Names match without regard to letter case; blanks around
// names and values and one pair of quotes around a value are not part of them. Never fails.
QString ReadProfileString(const QString& filePath, QStringView section, QStringView key);

// Stores the value: only that key's value changes, every other byte of the file stays as it
// was, and a value that does not change keeps its bytes. The file keeps its encoding (a new
// file is the code page). Returns false, with the file unchanged, when it cannot be written,
// when a name or the value holds what would spoil the file (a line break or NUL anywhere, "="
// in the key, "]" in the section), or when the file's encoding cannot hold a character of it.
bool WriteProfileString(const QString& filePath, QStringView section, QStringView key,
                        QStringView value);

// Stores several values of one section in one save: afterwards either all of them or none
// has changed. Programs saving the same file at once take turns: another one is waited for
// two seconds at most, and a lock path that can never be a lock (a folder, a link, a stale
// lock that cannot be removed) fails the save at once.
// On failure, *failure says why: the file's own failure, or the lock (Busy; NotRegular with
// the lock's path).
SaveOutcome WriteProfileStrings(const QString& filePath, QStringView section,
                                const QList<std::pair<QString, QString>>& values,
                                FileJob* job = nullptr, platform::FileFailure* failure = nullptr);

// The value under the key, as ReadProfileString reads it; nothing when the file holds no such
// key. False, with *failure saying why, when the file cannot be read (a missing file too).
bool ReadProfileValue(const QString& filePath, QStringView section, QStringView key,
                      std::optional<QString>& value, platform::FileFailure* failure = nullptr,
                      FileJob* job = nullptr);

// Removes the lock of a program that is gone (killed while it saved the file); a lock that a
// running program holds stays.
void RemoveStaleLock(const QString& filePath);

// Whether the file, in its present encoding, can hold the value under the key exactly, on one
// line, with its other values read as before.
bool CanStoreProfileString(const QString& filePath, QStringView section, QStringView key,
                           QStringView value);

} // namespace yomibako::settings
