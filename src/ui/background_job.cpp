#include "ui/background_job.h"

#include "ui/texts.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace yomibako::ui {

namespace {

// A job that ends sooner shows no progress dialog: ordinary use looks as it always did.
constexpr int kProgressDelayMs = 500;
constexpr int kProgressIntervalMs = 100;
constexpr int kProgressSteps = 1000;

// A job that ends within this is finished before the window goes back to its events: the click
// on Get!! leads straight to the play prompt, as it always did, with no repaint in between.
// Anything longer runs on while the window answers.
constexpr int kQuickJobMs = 50;

} // namespace

// A thread that waits for work and runs it, kept from job to job: a new thread for every job
// costs more than the small build itself (its stack, its memory arena), and the click on Get!!
// would wait for that.
struct BackgroundJob::Worker
{
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> task;
    bool quit = false;

    static std::shared_ptr<Worker> Start()
    {
        auto worker = std::make_shared<Worker>();
        std::thread([worker] { worker->run(); }).detach();
        return worker;
    }

    void post(std::function<void()> work)
    {
        std::lock_guard lock(mutex);
        task = std::move(work);
        wake.notify_one();
    }

    // Ends the thread once its task (if any) is done.
    void stop()
    {
        std::lock_guard lock(mutex);
        quit = true;
        wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return task || quit; });
                if (!task)
                    return;
                next = std::move(task);
                task = nullptr;
            }
            next();
        }
    }
};

// What the job's thread and the window's share: the job's control, and whether the thread has
// ended or been forgotten.
struct BackgroundJob::Shared
{
    platform::FileJob job;
    std::mutex mutex;
    std::condition_variable endedSignal;
    bool ended = false;
    bool abandoned = false;
};

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent)
{
    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, &BackgroundJob::showProgress);
    connect(&m_progressTimer, &QTimer::timeout, this, &BackgroundJob::updateProgress);
}

BackgroundJob::~BackgroundJob()
{
    abandon();
    if (m_worker)
        m_worker->stop();
}

bool BackgroundJob::start(QWidget* window, const QString& label, Work work, Finish finish,
                          OnCancel onCancel)
{
    if (m_running || (m_busy && !m_finishing))
        return false;
    auto shared = std::make_shared<Shared>();
    m_running = shared;
    m_finish = std::move(finish);
    m_window = window;
    m_ownWindow = window == nullptr;
    m_onCancel = onCancel;
    m_label = label;
    setBusy(true);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    m_cursor = true;
    m_showTimer.start(kProgressDelayMs);

    if (!m_worker)
        m_worker = Worker::Start();
    m_worker->post([shared, work = std::move(work), receiver = this] {
        try {
            work(shared->job);
        } catch (...) {
            // The work reports its own failures; nothing may leave the thread.
        }
        std::lock_guard lock(shared->mutex);
        shared->ended = true;
        shared->endedSignal.notify_all();
        // The receiver lives until it has marked the job abandoned, which it does under this
        // lock; a posted call to a receiver that goes is dropped with it.
        if (!shared->abandoned)
            QMetaObject::invokeMethod(
                receiver, [receiver, shared] { receiver->ended(shared); }, Qt::QueuedConnection);
    });
    {
        std::unique_lock lock(shared->mutex);
        if (!shared->endedSignal.wait_for(lock, std::chrono::milliseconds(kQuickJobMs),
                                          [&] { return shared->ended; }))
            return true;
    }
    ended(shared); // the call it posted finds the job done and does nothing
    return true;
}

void BackgroundJob::cancel()
{
    if (!m_running)
        return;
    if (m_onCancel == OnCancel::Forget)
        abandon();
    else
        m_running->job.cancel();
    Q_EMIT cancelRequested();
}

void BackgroundJob::moveTo(QWidget* window)
{
    m_window = window;
    m_ownWindow = window == nullptr;
    if (!m_progress)
        return;
    // The dialog goes with its old window otherwise: it is made anew over the new one.
    dropProgress();
    showProgress();
}

void BackgroundJob::abandon()
{
    if (!m_running)
        return;
    {
        std::lock_guard lock(m_running->mutex);
        m_running->abandoned = true;
    }
    m_running->job.cancel();
    m_abandoned = std::move(m_running);
    // Its thread may be held by the system for a long while: the next job gets a new one, and
    // this one ends when its work does.
    m_worker->stop();
    m_worker.reset();
    m_finish = {};
    tidyUp();
    setBusy(false);
}

bool BackgroundJob::waitForThreads(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (const auto& shared : {m_running, m_abandoned}) {
        if (!shared)
            continue;
        std::unique_lock lock(shared->mutex);
        if (!shared->endedSignal.wait_until(lock, deadline, [&] { return shared->ended; }))
            return false;
    }
    return true;
}

void BackgroundJob::ended(const std::shared_ptr<Shared>& shared)
{
    if (shared != m_running)
        return;
    m_running.reset();
    tidyUp();
    const Finish finish = std::move(m_finish);
    m_finish = {};
    const bool wasFinishing = std::exchange(m_finishing, true);
    if (finish)
        finish();
    m_finishing = wasFinishing;
    // A finish that started the next job leaves the work busy.
    if (!m_running && !m_finishing)
        setBusy(false);
}

void BackgroundJob::showProgress()
{
    if (!m_running || (!m_window && !m_ownWindow))
        return;
    auto* dialog = new QProgressDialog(m_label, texts::CancelButton(), 0, kProgressSteps,
                                       m_ownWindow ? nullptr : m_window.data());
    dialog->setObjectName(QStringLiteral("progress"));
    dialog->setWindowTitle(texts::AppTitle());
    // The window it belongs to goes on answering: its close button and 終了 work at any time.
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A screen reader names the bar by what it measures, and speaks the text as the dialog's
    // description when it appears (a sentence in Japanese is one word, which Orca does not read
    // as a loose label of a dialog).
    if (auto* bar = dialog->findChild<QProgressBar*>())
        bar->setAccessibleName(m_label);
    dialog->setAccessibleDescription(m_label);
    connect(dialog, &QProgressDialog::canceled, this, &BackgroundJob::cancel);
    m_progress = dialog;
    updateProgress();
    dialog->show();
    m_progressTimer.start(kProgressIntervalMs);
}

void BackgroundJob::updateProgress()
{
    if (!m_running || !m_progress || m_progress->wasCanceled())
        return;
    const qint64 total = m_running->job.total();
    const qint64 done = m_running->job.done();
    m_progress->setValue(total > 0 ? int(std::min(done, total) * kProgressSteps / total) : 0);
}

void BackgroundJob::tidyUp()
{
    m_showTimer.stop();
    m_progressTimer.stop();
    dropProgress();
    if (m_cursor) {
        QGuiApplication::restoreOverrideCursor();
        m_cursor = false;
    }
}

void BackgroundJob::dropProgress()
{
    // Later: this may run inside the dialog's own cancel.
    if (QProgressDialog* dialog = m_progress.data()) {
        m_progress.clear();
        dialog->hide();
        dialog->deleteLater();
    }
}

void BackgroundJob::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

} // namespace yomibako::ui
