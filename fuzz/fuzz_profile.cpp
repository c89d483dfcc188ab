// CONF.INI of any bytes: reading never fails; a write either stores the value, which the next
// read gives back while the other key keeps its value, or leaves the file as it was.
#include "platform/profile_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace yomibako::platform;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

QString Folder()
{
    // tmpfs when there is one: every write replaces the file and asks for it on disk.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/yomibako-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/yomibako-fuzz-XXXXXX"));
    return dir.path();
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The last bytes, cut down to printable ASCII and a kanji, become the value written.
    const size_t valueLength = size < 12 ? size : 12;
    QString value;
    for (size_t i = size - valueLength; i < size; ++i)
        value += data[i] == 0x7F ? QChar(u'表') : QChar(char16_t(0x20 + data[i] % 0x5F));
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size - valueLength));

    const QString path = Folder() + QStringLiteral("/CONF.INI");
    {
        QFile f(path);
        Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Check(f.write(file) == file.size());
    }
    const QString player = ReadProfileString(path, u"APP", u"PLAYERPATH");
    ReadProfileString(path, u"app ", u"edate");

    if (WriteProfileString(path, u"APP", u"EDATE", value)) {
        Check(ReadProfileString(path, u"APP", u"EDATE") == value);
        Check(ReadProfileString(path, u"APP", u"PLAYERPATH") == player);
    } else {
        Check(Read(path) == file);
    }
    return 0;
}
