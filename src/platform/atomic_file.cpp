#include "platform/atomic_file.h"

#include <QSaveFile>

namespace yomibako::platform {

bool WriteFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write,
                         QString* error)
{
    QSaveFile file(path);
    // QSaveFile::commit() does not notice when flushing its buffer fails at close (a disk that
    // filled up after the last write), and would rename a cut file over the target; flushing
    // here first does notice.
    if (file.open(QIODevice::WriteOnly) && write(file) && file.flush() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    file.cancelWriting();
    return false;
}

bool WriteFileAtomically(const QString& path, std::initializer_list<QByteArrayView> parts,
                         QString* error)
{
    return WriteFileAtomically(
        path,
        [parts](QIODevice& file) {
            for (QByteArrayView part : parts)
                if (file.write(part.data(), part.size()) != part.size())
                    return false;
            return true;
        },
        error);
}

} // namespace yomibako::platform
