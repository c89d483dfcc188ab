#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <functional>

// Reading and saving the program's files the way a careful editor does.
namespace yomibako::platform {

enum class ReadStatus { Ok, Missing, Failed };

// Reads a regular file whole. The file is opened without waiting and checked on the opened
// descriptor, so a FIFO, a device, a socket or a folder fails at once instead of blocking or
// running on for ever.
ReadStatus ReadRegularFile(const QString& path, QByteArray& data, QString* error = nullptr);

// Takes the bytes of a save piece by piece and writes them in large blocks; false when a
// write failed. Small pieces are only copied: a playlist is handed over in many of them.
class ByteSink
{
public:
    using Write = std::function<bool(const char* data, qint64 size)>;
    explicit ByteSink(Write write);
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    bool operator()(QByteArrayView piece)
    {
        if (piece.size() <= qsizetype(sizeof(m_buffer)) - m_used) {
            std::memcpy(m_buffer + m_used, piece.data(), size_t(piece.size()));
            m_used += piece.size();
            m_count += piece.size();
            return true;
        }
        return writeLarge(piece);
    }

    // Writes what is still buffered.
    bool flush();
    qint64 count() const { return m_count; }

private:
    bool writeLarge(QByteArrayView piece);

    Write m_write;
    qsizetype m_used = 0;
    qint64 m_count = 0;
    char m_buffer[1 << 16];
};

// Saves `size` bytes, which `produce` hands to the sink, as the file at path:
// - a link is followed and the file it names is written; the link stays a link;
// - only a regular file is written, and never one without any write permission;
// - a synced temporary file that carries the old file's mode, owner, group and extended
//   attributes (ACLs among them) is renamed over it, and the folder is synced; where that
//   would lose something (a hard link, an owner or attribute that cannot be copied, a folder
//   that cannot be written) the file is written in place, its space reserved first;
// - every write, sync, close and rename is checked. On failure the earlier file is whole,
//   no temporary file is left, and the reason is in *error.
// On Windows the same with Windows' means: the read-only attribute refuses a save, a device
// (NUL, COM1), pipe or folder is never written, and the temporary file takes the old one's
// place with ReplaceFileW, which keeps its security descriptor and streams (its attributes are
// copied first). Opening a file that another program holds or is replacing is retried for a
// few seconds, for reads too.
bool SaveFile(const QString& path, qint64 size, const std::function<bool(ByteSink&)>& produce,
              QString* error = nullptr);

bool SaveFile(const QString& path, QByteArrayView bytes, QString* error = nullptr);

} // namespace yomibako::platform
