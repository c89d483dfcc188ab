#pragma once

#include "platform/file_io.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>

#include <stdexcept>

// Turns the two templates of the application folder into a playlist file: the document
// template asx.tpl with "{$ENTRY$}" where the entries go, and the entry template entry.tpl
// with "{$DATE$}" where the day's stamp goes.
namespace yomibako::playlist {

// The templates' file names in the application folder.
inline const QString kDocumentTemplate = QStringLiteral("asx.tpl");
inline const QString kEntryTemplate = QStringLiteral("entry.tpl");

// A template that cannot be read, or a playlist that cannot be written: what failed and why.
class FileError : public std::runtime_error
{
public:
    explicit FileError(platform::FileFailure failure);
    const QString& path() const { return m_failure.path; }
    const platform::FileFailure& failure() const { return m_failure; }

private:
    platform::FileFailure m_failure;
};

// The playlist itself could not be written: path() is the playlist's.
class WriteError : public FileError
{
public:
    using FileError::FileError;
};

// A build that was asked to stop: nothing was written, the earlier playlist is whole.
class Cancelled : public std::runtime_error
{
public:
    Cancelled() : std::runtime_error("cancelled") {}
};

// Entries whose text the document's encoding cannot hold.
class EncodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Writes the weekly playlist 今週のこころ.asx in the folder and returns its path. Throws
// FileError for a template, WriteError for the playlist, EncodingError, or Cancelled when the
// job (where one is given: it also takes the progress) is cancelled; the earlier playlist then
// stays whole.
QString BuildWeekly(const QString& folderText, QDate today, platform::FileJob* job = nullptr);

// Writes the playlist yyyyMM.asx of the month that the label names and returns its path. The
// label is read before any file is touched: ConversionError; else as BuildWeekly.
QString BuildMonthly(const QString& folderText, QDate today, QStringView label,
                     platform::FileJob* job = nullptr);

} // namespace yomibako::playlist
