#pragma once

// The parts of reading and saving that both systems' files share.
#include "platform/file_io.h"

namespace yomibako::platform::detail {

// Sets *error to the reason, if asked for it, and returns the reason.
QString Fail(QString* error, const QString& reason);

// Hands what `produce` makes to `write` in large blocks. False when producing or a write
// failed, or when the content was not `size` bytes long.
bool ProduceInto(ByteSink::Write write, qint64 size, const std::function<bool(ByteSink&)>& produce);

// How much a read asks for at a time beyond the size the file had when it was opened.
constexpr qsizetype kBufferSize = 1 << 20;

} // namespace yomibako::platform::detail
