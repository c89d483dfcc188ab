// Writes the program's icon as a PNG file, for the desktop entry of the Linux folder.
#include "ui/app_icon.h"

#include <QGuiApplication>
#include <QPixmap>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    return yomibako::ui::AppIcon().pixmap(32, 32).save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0
                                                                                               : 1;
}
