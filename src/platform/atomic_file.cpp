#include "platform/atomic_file.h"

#include <QSaveFile>

namespace yomibako::platform {

bool WriteFileAtomically(const QString& path, std::initializer_list<QByteArrayView> parts,
                         QString* error)
{
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    for (QByteArrayView part : parts)
        written = written && file.write(part.data(), part.size()) == part.size();
    // QSaveFile::commit() does not notice when flushing its buffer fails at close (a disk that
    // filled up after the last write), and would rename a cut file over the target; flushing
    // here first does notice.
    written = written && file.flush();
    if (written && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    file.cancelWriting();
    return false;
}

} // namespace yomibako::platform
