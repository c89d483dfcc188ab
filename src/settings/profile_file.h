#pragma once

#include "platform/file_io.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>

// Reading and writing single values of a Windows profile (INI) file, the way the Windows
// profile functions do, so that files move between the systems unchanged.
namespace yomibako::settings {

using platform::FileJob;
using platform::ReadStatus;
using platform::SaveOutcome;

// The value under the key in the first section of that name, or the empty text when the file,
// the section or the key is missing, or the file cannot be read. Names match without regard to
// letter case; blanks around names and values and one pair of quotes around a value are not
// part of them. Never fails.
QString ReadProfileString(const QString& filePath, QStringView section, QStringView key);

// The values under the keys, from one read of the file, so that they come from one save; each
// as ReadProfileString reads it, or nothing where the file holds no such key. False, with
// *failure saying why, when the file cannot be read (a missing file too).
bool ReadProfileValues(const QString& filePath, QStringView section, const QStringList& keys,
                       QList<std::optional<QString>>& values,
                       platform::FileFailure* failure = nullptr, FileJob* job = nullptr);

// Stores the value: only that key's value changes, every other byte of the file stays as it
// was, and a value that does not change keeps its bytes. The file keeps its encoding (a new
// file is the code page). Returns false, with the file unchanged, when it cannot be written,
// when a name or the value holds what would spoil the file (a line break or NUL anywhere, "="
// in the key, "]" in the section), or when the file's encoding cannot hold a character of it.
bool WriteProfileString(const QString& filePath, QStringView section, QStringView key,
                        QStringView value);

// Stores several values of one section in one save: afterwards either all of them or none
// has changed. Programs saving the same file at once take turns through its save lock: another
// one is waited for two seconds at most, counted from the job's start, and a lock that can
// never be taken (a link, a folder, one left behind that cannot be removed) fails the save at
// once. On failure, *failure says why: the file's own failure, or the lock's (SaveLockHeld,
// SaveLockLeft, SaveLockUnusable, with the lock's path), or Unstorable / EncodingWouldChange.
SaveOutcome WriteProfileStrings(const QString& filePath, QStringView section,
                                const QList<std::pair<QString, QString>>& values,
                                platform::FileFailure* failure = nullptr, FileJob* job = nullptr);

// Whether the file, in its present encoding, can hold the value under the key exactly, on one
// line, with its other values read as before.
enum class Storable {
    Yes,
    No,                  // a line break, or a character that the file's encoding lacks
    WouldChangeEncoding, // with it the whole file would read in another encoding, and its
                         // other text with it (CP932 bytes that happen to form UTF-8)
};
Storable CanStoreProfileString(const QString& filePath, QStringView section, QStringView key,
                               QStringView value);

} // namespace yomibako::settings
