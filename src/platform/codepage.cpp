#include "platform/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace yomibako::codepage {

namespace {

#ifdef Q_OS_WIN
constexpr auto kCodePage = QStringConverter::System;
constexpr bool kTradesControls = false;
#else
constexpr char kCodePage[] = "CP932";
constexpr bool kTradesControls = true;
#endif
constexpr auto kFlags = QStringConverter::Flag::Stateless;

// ASCII stands for itself in the code page, as it does on Windows. The CP932 table on other
// systems trades three control characters (0x1A, 0x1C, 0x7F) among themselves, so text that
// holds one of them is converted in runs, its ASCII passed by the converter.
bool IsTradedControl(char16_t c) { return c == 0x1A || c == 0x1C || c == 0x7F; }

bool IsLeadByte(uchar b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

QString DecodeWithConverter(QByteArrayView bytes)
{
    // Opening a converter is costly: one a thread is kept once it is needed.
    thread_local QStringDecoder decoder(kCodePage, kFlags);
    decoder.resetState();
    return decoder.decode(bytes);
}

QByteArray EncodeWithConverter(QStringView text)
{
    thread_local QStringEncoder encoder(kCodePage, kFlags);
    encoder.resetState();
    return encoder.encode(text);
}

} // namespace

QString Decode(QByteArrayView bytes)
{
    bool ascii = true;
    bool traded = false;
    for (char c : bytes) {
        ascii = ascii && uchar(c) < 0x80;
        traded = traded || IsTradedControl(uchar(c));
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    if (!traded || !kTradesControls)
        return DecodeWithConverter(bytes);
    QString text;
    for (qsizetype i = 0; i < bytes.size();) {
        qsizetype end = i;
        if (uchar(bytes[i]) < 0x80) {
            while (end < bytes.size() && uchar(bytes[end]) < 0x80)
                ++end;
            text += QString::fromLatin1(bytes.sliced(i, end - i));
        } else {
            while (end < bytes.size() && uchar(bytes[end]) >= 0x80)
                end += (IsLeadByte(uchar(bytes[end])) && end + 1 < bytes.size()) ? 2 : 1;
            text += DecodeWithConverter(bytes.sliced(i, end - i));
        }
        i = end;
    }
    return text;
}

QByteArray Encode(QStringView text)
{
    bool ascii = true;
    bool traded = false;
    for (QChar c : text) {
        ascii = ascii && c.unicode() < 0x80;
        traded = traded || IsTradedControl(c.unicode());
    }
    if (ascii)
        return text.toLatin1();
    if (!traded || !kTradesControls)
        return EncodeWithConverter(text);
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size();) {
        const bool asciiRun = text[i].unicode() < 0x80;
        qsizetype end = i;
        while (end < text.size() && (text[end].unicode() < 0x80) == asciiRun)
            ++end;
        bytes += asciiRun ? text.sliced(i, end - i).toLatin1()
                          : EncodeWithConverter(text.sliced(i, end - i));
        i = end;
    }
    return bytes;
}

} // namespace yomibako::codepage
