// Templates of any bytes: they load and expand without a crash; every line of a loaded
// template ends in CR LF and no CR stands alone.
#include "platform/codepage.h"
#include "playlist/playlist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace yomibako;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

QString Write(const QString& name, const QByteArray& bytes)
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/yomibako-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/yomibako-fuzz-XXXXXX"));
    const QString path = dir.filePath(name);
    QFile f(path);
    Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Check(f.write(bytes) == bytes.size());
    return path;
}

void CheckLines(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'\r')
            Check(i + 1 < text.size() && text[i + 1] == u'\n');
    Check(text.isEmpty() || text.endsWith(QStringLiteral("\r\n")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte says where the document ends and the entry begins.
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype split = rest.size() * data[0] / 255;
    const QString document =
        playlist::LoadTemplate(Write(QStringLiteral("asx.tpl"), rest.left(split)));
    const QString entry =
        playlist::LoadTemplate(Write(QStringLiteral("entry.tpl"), rest.mid(split)));
    CheckLines(document);
    CheckLines(entry);

    const QList<QDate> days = playlist::WeeklyDays(QDate(2005, 3, 11));
    const QString expanded = playlist::ExpandTemplate(document, entry, days);
    if (!document.contains(QStringLiteral("{$ENTRY$}")))
        Check(expanded == document);
    Check(playlist::ExpandTemplateEncoded(document, entry, days) == codepage::Encode(expanded));
    return 0;
}
