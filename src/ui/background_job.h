#pragma once

#include "platform/file_io.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <type_traits>

class QWidget;

namespace yomibako::ui {

// File work (reading the templates, building a playlist, saving CONF.INI, waiting for another
// program's lock) on a thread beside the window's, one job at a time. The window stays painted
// and answers meanwhile: the busy cursor shows at once, and a job that takes longer than half
// a second gets a progress dialog with a cancel button.
class BackgroundJob : public QObject
{
    Q_OBJECT

public:
    // Runs on the job's thread: it may touch nothing of the windows, and reports through what
    // it captured. The FileJob tells it to stop and takes its progress.
    using Work = std::function<void(platform::FileJob&)>;
    // Runs on the window's thread once the work has ended.
    using Finish = std::function<void()>;

    explicit BackgroundJob(QObject* parent = nullptr);
    ~BackgroundJob() override;

    // From the start of a job to the end of its finish.
    bool busy() const { return m_busy; }

    // Starts the work and, when it has ended, the finish; the progress dialog belongs to
    // `window` (none: a window of its own) and says `label`. False, with nothing started, while
    // another job runs; a finish may start the next job, which then follows on at once.
    //
    // Work that ends at once (within kQuickJobMs) has its finish run before this returns, as if
    // it had run on the window's thread; anything longer finishes later, from the event loop.
    // The quick way stays because it is what the click on Get!! feels like: handing every job's
    // end back through the event loop made the click-to-prompt time 1.19x the same build on the
    // window's thread, the quick way 1.04-1.07x (bench/, interleaved pairs). Callers see no
    // difference: the finish always runs on the window's thread, after the work, exactly once.
    //
    // Work that only reads (`onCancel` Forget) is forgotten at a cancel, as at abandon(): the
    // window is free at once, also where the read hangs on a share that stopped answering, and
    // its finish never runs. Work that writes stops at its next piece, and its finish runs.
    enum class OnCancel { Stop, Forget };
    [[nodiscard]] bool start(QWidget* window, const QString& label, Work work, Finish finish,
                             OnCancel onCancel = OnCancel::Stop);

    // start() for work that returns its result: `finish` takes it, on the window's thread.
    template <typename ResultWork, typename ResultFinish>
    [[nodiscard]] bool run(QWidget* window, const QString& label, ResultWork work,
                           ResultFinish finish, OnCancel onCancel = OnCancel::Stop)
    {
        using Result = std::invoke_result_t<ResultWork&, platform::FileJob&>;
        auto result = std::make_shared<Result>();
        return start(
            window, label,
            [result, work = std::move(work)](platform::FileJob& job) mutable {
                *result = work(job);
            },
            [result, finish = std::move(finish)]() mutable { finish(std::move(*result)); },
            onCancel);
    }

    // Asks the work to stop at its next piece; the finish runs all the same.
    void cancel();

    // The job's progress and cursor go to another window: the one it belonged to is closing
    // while the work still runs (it stops at its next piece).
    void moveTo(QWidget* window);

    // Cancels the work and forgets it: its finish never runs. A thread that the system holds
    // (a read from a share that stopped answering) is left to end by itself.
    void abandon();

    // Waits, without handling events, until no job's thread runs any more, for up to `ms`.
    // True when none runs.
    bool waitForThreads(int ms);

    // The progress dialog while one is shown.
    QProgressDialog* progressDialog() const { return m_progress; }

Q_SIGNALS:
    void busyChanged(bool busy);
    // The user asked the running job to stop (its progress dialog's キャンセル).
    void cancelRequested();

private:
    struct Shared;
    struct Worker;

    void ended(const std::shared_ptr<Shared>& shared);
    void showProgress();
    void updateProgress();
    void tidyUp();
    void dropProgress();
    void setBusy(bool busy);

    std::shared_ptr<Worker> m_worker;
    std::shared_ptr<Shared> m_running;
    std::shared_ptr<Shared> m_abandoned;
    Finish m_finish;
    bool m_busy = false;
    bool m_cursor = false;
    bool m_finishing = false;
    OnCancel m_onCancel = OnCancel::Stop;
    bool m_ownWindow = false; // the progress dialog is a window of its own
    QPointer<QWidget> m_window;
    QPointer<QProgressDialog> m_progress;
    QString m_label;
    QTimer m_showTimer;
    QTimer m_progressTimer;
};

} // namespace yomibako::ui
