#include "platform/app_folder.h"
#include "ui/app_icon.h"
#include "ui/frm_main.h"
#include "ui/texts.h"

#include "version.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(yomibako::ui::texts::AppTitle());
    QApplication::setApplicationVersion(QString::fromLatin1(yomibako::kVersionText));
    QApplication::setWindowIcon(yomibako::ui::AppIcon());

    // Qt's own Japanese texts for the standard buttons (はい / いいえ) and the file dialog; the
    // program runs without them too.
    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    yomibako::ui::frmMain window(yomibako::platform::ApplicationFolderText(),
                                 [] { return QDate::currentDate(); });
    if (!window.Load()) {
        // A start-up cancelled while its read hangs on a dead share does not keep the program.
        if (!window.FinishFileWork(3000))
            std::_Exit(1);
        return 1;
    }
    window.show();
    const int status = QApplication::exec();
    // File work that the closing window stopped ends at its next piece; a thread that the
    // system holds (a read from a share that stopped answering) does not keep the program.
    if (!window.FinishFileWork(3000))
        std::_Exit(status);
    return status;
}
