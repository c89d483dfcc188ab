// The code page's converter on Windows: code page 932 itself, without best-fit substitutes.
#include "text/codepage_p.h"

#include <qt_windows.h>

namespace yomibako::text::codepage::detail {

// Calls Windows' code page 932 functions directly, so Private holds no state; decoding rejects
// invalid bytes and encoding forbids best-fit substitutes.
struct SystemConverter::Private
{
};

SystemConverter::SystemConverter() = default;

SystemConverter::~SystemConverter() = default;

QString SystemConverter::decode(QByteArrayView bytes)
{
    wchar_t out[4] = {};
    const int n =
        MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), out, 4);
    return QString::fromWCharArray(out, n > 0 ? n : 0);
}

QByteArray SystemConverter::encode(char16_t c)
{
    const wchar_t w = wchar_t(c);
    char out[4] = {};
    BOOL defaulted = FALSE;
    const int n =
        WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &w, 1, out, 4, nullptr, &defaulted);
    // A substituted default character, or a failed call returning 0, gives empty bytes, so
    // BuildTables stores the character's own code instead.
    return QByteArray(out, defaulted || n < 0 ? 0 : n);
}

} // namespace yomibako::text::codepage::detail
