/*
 * Answers modal windows in tests. A 10 ms timer polls for the active modal widget, and each new
 * one goes once to the next queued handler, else to the fallback, else its text or class name is
 * noted and it is closed. Handlers run from a zero-delay timer owned by the window and are skipped
 * if the window is gone by then.
 */
#include "modal_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

namespace testsupport {

ModalDriver::ModalDriver()
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
    m_timer.start();
}

ModalDriver& ModalDriver::expect(Handler handler)
{
    m_queue.append(std::move(handler));
    return *this;
}

ModalDriver& ModalDriver::press(SeenBox& seen, QMessageBox::StandardButton button)
{
    // `seen` is captured by reference, so it must outlive the moment the box appears.
    return expect([&seen, button](QWidget* w) { AnswerBox(w, seen, button); });
}

void ModalDriver::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    // A modal window stays active across many ticks; `m_handled` keeps it from being answered
    // twice. Its QPointer turns null once the window is destroyed.
    for (const QPointer<QWidget>& done : std::as_const(m_handled))
        if (done == modal)
            return;
    m_handled.append(modal);
    if (m_queue.isEmpty() && m_fallback) {
        QPointer<QWidget> target(modal);
        QTimer::singleShot(0, modal, [fallback = m_fallback, target] {
            if (target)
                fallback(target);
        });
        return;
    }
    if (m_queue.isEmpty()) {
        const auto* box = qobject_cast<QMessageBox*>(modal);
        m_unexpected.append(box ? box->text()
                                : QString::fromLatin1(modal->metaObject()->className()));
        modal->close();
        return;
    }
    // Run the handler from a fresh timer: it may open further modal windows of its own.
    Handler handler = m_queue.takeFirst();
    QPointer<QWidget> target(modal);
    QTimer::singleShot(0, modal, [handler, target] {
        if (target)
            handler(target);
    });
}

void AnswerBox(QWidget* widget, SeenBox& seen, QMessageBox::StandardButton button)
{
    auto* box = qobject_cast<QMessageBox*>(widget);
    seen.seen = true;
    if (!box) {
        seen.text = QStringLiteral("<not a message box: %1>")
                        .arg(QString::fromLatin1(widget->metaObject()->className()));
        widget->close();
        return;
    }
    seen.text = box->text();
    seen.informativeText = box->informativeText();
    seen.title = box->windowTitle();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    // With no default button set, NoButton is recorded rather than calling standardButton on null.
    seen.defaultButton =
        box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
    // A button the box lacks still ends the box by closing it, so the test never hangs.
    if (QAbstractButton* b = box->button(button))
        b->click();
    else
        box->close();
}

QWidget* ShownMainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmMain") && w->isVisible())
            return w;
    return nullptr;
}

} // namespace testsupport
