// The code page's converter on Unix: ICU's CP932, through Qt.
#include "text/codepage_p.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace yomibako::text::codepage::detail {

// Wraps Qt's CP932 converters for building the tables; each call resets its converter first, so an
// error or partial sequence from one call never carries into the next.
struct SystemConverter::Private
{
    QStringDecoder decoder{"CP932", QStringConverter::Flag::Stateless};
    QStringEncoder encoder{"CP932", QStringConverter::Flag::Stateless};
};

SystemConverter::SystemConverter() : d(std::make_unique<Private>()) {}

SystemConverter::~SystemConverter() = default;

QString SystemConverter::decode(QByteArrayView bytes)
{
    d->decoder.resetState();
    // Unreadable bytes come back as U+FFFD, which BuildTables skips.
    return d->decoder.decode(bytes);
}

QByteArray SystemConverter::encode(char16_t c)
{
    d->encoder.resetState();
    return d->encoder.encode(QStringView(&c, 1));
}

} // namespace yomibako::text::codepage::detail
