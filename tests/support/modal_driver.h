#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace testsupport {

// What a message box showed.
struct SeenBox
{
    bool seen = false;
    QString text;
    QString informativeText; // the cause under the text
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// The message box was shown with this text and icon, the OK button alone and the program's
// title, as every message of the program but the play prompt is.
#define VERIFY_BOX(box, expectedText, expectedIcon)                                                \
    do {                                                                                           \
        QVERIFY((box).seen);                                                                       \
        QCOMPARE((box).text, expectedText);                                                        \
        QCOMPARE((box).icon, expectedIcon);                                                        \
        QCOMPARE((box).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));                    \
        QCOMPARE((box).title, QStringLiteral("Yomibako"));                                         \
    } while (false)

// Answers the modal windows that the program opens, in the order expected, as a user would.
// Each new modal window gets the next handler; one that nobody expected goes to the fallback,
// or else is noted and closed, so that nothing ever hangs on it.
class ModalDriver : public QObject
{
public:
    using Handler = std::function<void(QWidget*)>;

    ModalDriver();

    ModalDriver& expect(Handler handler);
    // Records the next message box and presses the button.
    ModalDriver& press(SeenBox& seen, QMessageBox::StandardButton button);
    // Takes every modal window that no handler expects.
    void setFallback(Handler handler) { m_fallback = std::move(handler); }

    int pending() const { return int(m_queue.size()); }
    const QStringList& unexpected() const { return m_unexpected; }

private:
    void poll();

    QTimer m_timer;
    QList<Handler> m_queue;
    Handler m_fallback;
    QList<QPointer<QWidget>> m_handled;
    QStringList m_unexpected;
};

// Records what the box shows into seen and clicks the button.
void AnswerBox(QWidget* widget, SeenBox& seen, QMessageBox::StandardButton button);

// The program's main window while it is shown; null before and after.
QWidget* ShownMainWindow();

} // namespace testsupport
