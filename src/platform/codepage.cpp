#include "platform/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace yomibako::codepage {

namespace {

#ifdef Q_OS_WIN
QStringDecoder MakeDecoder() { return QStringDecoder(QStringConverter::System, QStringConverter::Flag::Stateless); }
QStringEncoder MakeEncoder() { return QStringEncoder(QStringConverter::System, QStringConverter::Flag::Stateless); }
#else
QStringDecoder MakeDecoder() { return QStringDecoder("CP932", QStringConverter::Flag::Stateless); }
QStringEncoder MakeEncoder() { return QStringEncoder("CP932", QStringConverter::Flag::Stateless); }
#endif

} // namespace

QString Decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    // Opening a converter is the costly part; one per thread is kept.
    thread_local QStringDecoder decoder = MakeDecoder();
    decoder.resetState();
    QString text = decoder.decode(bytes);
    decoder.resetState();
    return text;
}

QByteArray Encode(QStringView text)
{
    if (text.isEmpty())
        return {};
    thread_local QStringEncoder encoder = MakeEncoder();
    encoder.resetState();
    QByteArray bytes = encoder.encode(text);
    encoder.resetState();
    return bytes;
}

} // namespace yomibako::codepage
