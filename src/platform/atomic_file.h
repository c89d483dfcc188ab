#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <initializer_list>

class QIODevice;

namespace yomibako::platform {

// Writes the bytes to a temporary file beside the target and renames it over the target, so
// that a failure part-way (a full disk, a device error) leaves the earlier file whole and no
// half-written one behind. Returns false, with the reason in *error, when it did not happen.
// The parts are written one after the other.
bool WriteFileAtomically(const QString& path, std::initializer_list<QByteArrayView> parts,
                         QString* error = nullptr);

// The content is written by `write`, which returns false when a write failed.
bool WriteFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write,
                         QString* error = nullptr);

} // namespace yomibako::platform
