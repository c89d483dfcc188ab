// CONF.INI of any bytes: reading never fails; a write either stores the value, which the next
// read gives back while the other key keeps its value, or leaves the file as it was; writing
// back a value unchanged changes no byte of the file.
#include "settings/profile_file.h"

#include "fuzz_files.h"

#include <cstdint>
#include <cstdlib>

using namespace yomibako::settings;
using namespace fuzzfiles;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The last bytes become the value written: printable ASCII, and a few characters that
    // some encodings cannot hold.
    static const char16_t kOthers[] = {u'表', u'é', 0x301C, 0xD83C, 0xDFB5, 0xFFFD, 0xF8F3, u'\t'};
    const size_t valueLength = size < 12 ? size : 12;
    QString value;
    for (size_t i = size - valueLength; i < size; ++i) {
        const uint8_t b = data[i];
        value += b >= 0xF8 ? QChar(kOthers[b - 0xF8]) : QChar(char16_t(0x20 + b % 0x5F));
    }
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size - valueLength));

    const QString path = Folder() + QStringLiteral("/CONF.INI");
    Write(path, file);
    const QString player = ReadProfileString(path, u"APP", u"PLAYERPATH");
    ReadProfileString(path, u"app ", u"edate");

    // An unchanged value keeps every byte.
    Check(WriteProfileString(path, u"APP", u"PLAYERPATH", player) || player.isEmpty());
    if (!player.isEmpty())
        Check(Read(path) == file);

    Write(path, file);
    const bool storable = CanStoreProfileString(path, u"APP", u"EDATE", value) == Storable::Yes;
    if (WriteProfileString(path, u"APP", u"EDATE", value)) {
        Check(storable);
        Check(ReadProfileString(path, u"APP", u"EDATE") == value);
        Check(ReadProfileString(path, u"APP", u"PLAYERPATH") == player);
    } else {
        Check(Read(path) == file);
    }
    return 0;
}
