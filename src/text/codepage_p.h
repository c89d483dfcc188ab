#pragma once

// The double-byte tables of the code page, read from the system's own converter: ICU's CP932
// on Unix (codepage_tables_unix.cpp), Windows' code page 932 (codepage_tables_win.cpp).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <memory>

namespace yomibako::text::codepage::detail {

// The double-byte characters in both directions: decoding goes through the table so that
// every byte is accounted for, and encoding only ever takes the code page's own form of a
// character.
struct Tables
{
    std::array<char16_t, 0x10000> decode{}; // lead << 8 | trail -> character, 0 when unassigned
    std::array<quint16, 0x10000> encode{};  // character -> lead << 8 | trail, 0 when none
};

std::unique_ptr<Tables> BuildTables();

// The system's converter, one character at a time and without a substitute.
class SystemConverter
{
public:
    SystemConverter();
    ~SystemConverter();
    SystemConverter(const SystemConverter&) = delete;
    SystemConverter& operator=(const SystemConverter&) = delete;

    // What the system reads for the bytes; U+FFFD or nothing for bytes it cannot read.
    QString decode(QByteArrayView bytes);
    // The system's bytes for the character; empty where it has none of its own.
    QByteArray encode(char16_t c);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace yomibako::text::codepage::detail
