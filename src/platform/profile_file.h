#pragma once

#include <QString>
#include <QStringView>

// Reading and writing single values of a Windows profile (INI) file, the way the Windows
// profile functions do, so that files move between the systems unchanged.
namespace yomibako::platform {

// The value under the key in the first section of that name, or the empty text when the file,
// the section or the key is missing. Names match without regard to letter case; blanks around
// names and values and one pair of quotes around a value are not part of them. Never fails.
QString ReadProfileString(const QString& filePath, QStringView section, QStringView key);

// Stores the value: only that key's value changes, every other byte of the file stays as it
// was. The file is replaced atomically. Returns false, with the file unchanged, when it cannot
// be written or when a name or the value holds what would spoil the file (a line break or NUL
// anywhere, "=" in the key, "]" in the section).
bool WriteProfileString(const QString& filePath, QStringView section, QStringView key,
                        QStringView value);

} // namespace yomibako::platform
