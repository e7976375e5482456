// Runs the commands on a worker thread so that the window keeps repainting.
// The worker's log lines reach the window in the order they were appended; a
// busy cursor shows at once and a progress dialog once the work has taken
// half a second.
#pragma once

#include "app/commands/workbench.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class QProgressDialog;
class QTimer;
class QWidget;

namespace pixmend {

class CommandRunner : public QObject, public LogSink, public Progress {
  public:
    // sink is used on the GUI thread only; window parents the progress
    // dialog.
    CommandRunner(QWidget* window, LogSink& sink);
    ~CommandRunner() override;

    // Runs command on the worker thread and returns once it has ended and
    // all it reported is shown; whatever escaped it is thrown again here.
    void run(const std::function<void()>& command);
    bool busy() const { return busy_; }

    // How long the work runs before the progress dialog shows.
    static constexpr int kProgressDelayMs = 500;
    // How often the window shows what the worker has reported meanwhile.
    static constexpr int kFrameMs = 16;
    // The dialog while it is shown, for tests.
    QProgressDialog* progressDialog() const;

    void lineAppended(LogKind log, const std::string& line) override;
    void namesCleared() override;
    void nameAdded(const std::string& name) override;

    void started(const std::string& task, int total, bool cancellable) override;
    void advanced(int done) override;
    void finished() override;
    bool cancelRequested() override { return cancelRequested_; }

  private:
    // Runs call on the GUI thread: at once there, queued from the worker.
    // The worker's calls wait in one queue, in order, and the GUI thread
    // runs what has gathered once a frame (and the rest when the command has
    // ended): a load of thousands of names wakes the window a few times, not
    // once a name.
    void onGuiThread(std::function<void()> call);
    void runQueuedCalls();
    void showProgress();
    void hideProgress();

    QWidget* window_;
    LogSink& sink_;
    bool busy_ = false;
    std::atomic<bool> cancelRequested_{false};
    // The task's state as the GUI thread last heard it.
    QString task_;
    int total_ = 0;
    int done_ = 0;
    bool cancellable_ = false;
    QTimer* progressDelay_;
    QPointer<QProgressDialog> progressDialog_;
    std::mutex queueLock_;
    std::vector<std::function<void()>> queuedCalls_;
};

} // namespace pixmend
