#pragma once

#include <QIcon>
#include <QPixmap>

namespace yomibako::ui {

// The program's icon, drawn at 16 x 16 and 32 x 32.
QIcon AppIcon();

// The same picture drawn at any size, for the icons of a desktop's menu.
QPixmap AppIconImage(int size);

} // namespace yomibako::ui
