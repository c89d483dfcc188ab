#include "platform/file_io_p.h"

#include <cstring>

namespace yomibako::platform {

namespace detail {

QString Fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return reason;
}

bool ProduceInto(ByteSink::Write write, qint64 size, const std::function<bool(ByteSink&)>& produce)
{
    ByteSink sink(std::move(write));
    return produce(sink) && sink.flush() && sink.count() == size;
}

} // namespace detail

ByteSink::ByteSink(Write write) : m_write(std::move(write)) {}

bool ByteSink::flush()
{
    const qsizetype used = m_used;
    m_used = 0;
    return used == 0 || m_write(m_buffer, used);
}

bool ByteSink::writeLarge(QByteArrayView piece)
{
    m_count += piece.size();
    if (!flush())
        return false;
    if (piece.size() >= qsizetype(sizeof(m_buffer)))
        return m_write(piece.data(), piece.size());
    std::memcpy(m_buffer, piece.data(), size_t(piece.size()));
    m_used = piece.size();
    return true;
}

bool SaveFile(const QString& path, QByteArrayView bytes, QString* error)
{
    return SaveFile(
        path, bytes.size(), [bytes](ByteSink& sink) { return sink(bytes); }, error);
}

} // namespace yomibako::platform
