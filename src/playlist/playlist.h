#pragma once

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

// A template that cannot be read, or a playlist that cannot be written.
class FileError : public std::runtime_error
{
public:
    FileError(const QString& path, const QString& reason);
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// The file's whole text, each line followed by CR LF. CR and CR LF end a line; a lone LF is
// part of the line. Throws FileError.
QString LoadTemplate(const QString& path);

// The document with every "{$ENTRY$}" replaced by the entries of the days, earliest first; each
// entry is the entry text with every "{$DATE$}" replaced by the day's stamp. Inserted text is
// never scanned again.
QString ExpandTemplate(QStringView document, QStringView entry, const QList<QDate>& days);

// The same expansion, in the code page's bytes.
QByteArray ExpandTemplateEncoded(QStringView document, QStringView entry, const QList<QDate>& days);

// Monday to Friday from the Monday of today's week up to today; none on a Sunday.
QList<QDate> WeeklyDays(QDate today);

// The last day of a month's playlist: the month's last day, or today in the current month.
QDate MonthlyLastDay(QDate firstOfMonth, QDate today);

// Monday to Friday from first to last, both included.
QList<QDate> EntryDaysBetween(QDate first, QDate last);

// Writes the text, already in the code page, and one CR LF. The file is replaced atomically: on
// any failure the earlier file stays whole and nothing half-written is left. Throws FileError.
void WritePlaylist(const QString& path, const QByteArray& encodedText);

// The weekly playlist 今週のこころ.asx in the folder. asxPath is set before the file is opened.
void BuildWeekly(const QString& folderText, QDate today, QString& asxPath);

// The playlist yyyyMM.asx of the month that the label names. The label is read before any
// file is touched. Throws ConversionError or FileError.
void BuildMonthly(const QString& folderText, QDate today, QStringView label, QString& asxPath);

} // namespace yomibako::playlist
