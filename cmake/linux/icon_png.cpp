// Writes the program's icon as PNG files in the layout of the hicolor icon theme, for the desktop
// entry of the Linux folder: <folder>/<size>x<size>/apps/yomibako.png for each size given.
#include "ui/app_icon.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        const QString apps = folder + QStringLiteral("/%1x%1/apps").arg(size);
        if (size <= 0 || !QDir().mkpath(apps) ||
            !yomibako::ui::AppIconImage(size).save(apps + QStringLiteral("/yomibako.png"), "PNG"))
            return 1;
    }
    return 0;
}
