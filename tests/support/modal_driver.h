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
// Each new modal window gets the next handler; a modal window that nobody expected is noted
// and closed, so a test never hangs on it.
class ModalDriver : public QObject
{
public:
    using Handler = std::function<void(QWidget*)>;

    ModalDriver();

    ModalDriver& expect(Handler handler);
    // Records the next message box and presses the button.
    ModalDriver& press(SeenBox& seen, QMessageBox::StandardButton button);

    int pending() const { return int(m_queue.size()); }
    const QStringList& unexpected() const { return m_unexpected; }

private:
    void poll();

    QTimer m_timer;
    QList<Handler> m_queue;
    QList<QPointer<QWidget>> m_handled;
    QStringList m_unexpected;
};

// Records what the box shows into seen and clicks the button.
void AnswerBox(QWidget* widget, SeenBox& seen, QMessageBox::StandardButton button);

} // namespace testsupport
