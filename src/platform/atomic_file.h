#pragma once

#include <QByteArray>
#include <QString>

namespace yomibako::platform {

// Writes the bytes to a temporary file beside the target and renames it over the target, so
// that a failure part-way (a full disk, a device error) leaves the earlier file whole and no
// half-written one behind. Returns false, with the reason in *error, when it did not happen.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace yomibako::platform
