#pragma once

#include <QIcon>

namespace yomibako::ui {

// The program's icon, drawn at 16 x 16 and 32 x 32.
QIcon AppIcon();

} // namespace yomibako::ui
