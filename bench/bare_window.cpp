// The baseline of the start-up figure: a bare Qt program that shows one empty main window, or,
// with BARE_WINDOW_TEXT set, one Japanese label in it.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (qEnvironmentVariableIsSet("BARE_WINDOW_TEXT"))
        window.setCentralWidget(new QLabel(QStringLiteral("こころの選択"), &window));
    window.show();
    return QApplication::exec();
}
