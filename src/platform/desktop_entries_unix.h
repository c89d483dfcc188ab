#pragma once

// The desktop's default applications on Unix (freedesktop.org rules).
#include <QString>
#include <QStringList>

namespace yomibako::platform {

// The command line of the desktop's default text/plain application for the file, from its
// desktop entry, found through the XDG data and config folders as xdg-mime finds it; empty
// when there is none.
QStringList DefaultTextEditorCommand(const QString& path);

} // namespace yomibako::platform
