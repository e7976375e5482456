/*
 * Runs a command on a worker thread while the GUI thread spins a local event loop, so the windows
 * still repaint but take no input. The command's reports (log lines, names, progress) are wrapped
 * by onGuiThread and queued. The frames timer drains them every kFrameMs, and they are drained
 * once more after the worker joins. started arms progressDelay_, so a dialog appears only if the
 * command is still busy after kProgressDelayMs. finished, a new started or the end of run hides
 * it. A cancel click only sets cancelRequested_.
 */
#include "app/window/command_runner.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressBar>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace pixmend {
namespace {

QString fromBytes(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// While a command runs, the windows open when it began take no clicks, keys
// or drops: the command is working on the pictures they show and edit. What
// opens meanwhile (the progress dialog, message boxes) works as usual.
class InputBlock : public QObject {
  public:
    // Only windows visible now are listed, so dialogs opened during the command still take input.
    InputBlock() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                windows_.push_back(widget);
        // An application-wide filter sees the events of every object before they are delivered.
        QApplication::instance()->installEventFilter(this);
    }
    ~InputBlock() override { QApplication::instance()->removeEventFilter(this); }
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

  protected:
    // An event is swallowed only if it is one of these input types and is aimed at a widget whose
    // top-level window is listed. Everything else passes.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
        const auto* widget = qobject_cast<QWidget*>(watched);
        return widget != nullptr &&
               std::find(windows_.begin(), windows_.end(), widget->window()) != windows_.end();
    }

  private:
    // QPointer turns null if a window is deleted meanwhile, so the comparison never reads a
    // dangling window.
    std::vector<QPointer<QWidget>> windows_;
};

} // namespace

CommandRunner::CommandRunner(QWidget* window, LogSink& sink)
    : window_(window), sink_(sink), progressDelay_(new QTimer(this)) {
    progressDelay_->setSingleShot(true);
    progressDelay_->setTimerType(Qt::PreciseTimer);
    progressDelay_->setInterval(kProgressDelayMs);
    connect(progressDelay_, &QTimer::timeout, this, &CommandRunner::showProgress);
}

CommandRunner::~CommandRunner() {
    delete progressDialog_;
}

QProgressDialog* CommandRunner::progressDialog() const {
    return progressDialog_;
}

// busy_ is set first, so showProgress, fired by the delay timer, builds its dialog only during a
// run.
void CommandRunner::run(const std::function<void()>& command) {
    busy_ = true;
    cancelRequested_ = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The block lives until run returns, including through the rethrow, and its destructor removes
    // the filter.
    const InputBlock block;
    QEventLoop loop;
    QTimer frames;
    connect(&frames, &QTimer::timeout, this, &CommandRunner::runQueuedCalls);
    frames.start(kFrameMs);
    std::exception_ptr failure;
    // The worker captures failure and loop by reference, which holds because join happens before
    // either leaves scope.
    std::thread worker([&] {
        try {
            command();
        } catch (...) {
            failure = std::current_exception();
        }
        // What the command reported and the next frame has not shown yet
        // is shown once the loop has ended.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // This returns when the worker's queued quit runs on this thread.
    loop.exec();
    worker.join();
    frames.stop();
    // Reports queued after the last frame tick are delivered here, before the dialog is hidden.
    runQueuedCalls();
    hideProgress();
    QApplication::restoreOverrideCursor();
    busy_ = false;
    // The command's exception reaches the caller on the GUI thread, after the cursor and busy_ are
    // restored.
    if (failure)
        std::rethrow_exception(failure);
}

void CommandRunner::onGuiThread(std::function<void()> call) {
    // A call on the GUI thread runs at once. Calls from the worker wait for the next frame tick,
    // up to kFrameMs later.
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    const std::lock_guard lock(queueLock_);
    queuedCalls_.push_back(std::move(call));
}

void CommandRunner::runQueuedCalls() {
    std::vector<std::function<void()>> calls;
    {
        const std::lock_guard lock(queueLock_);
        // Swapping under the lock means the worker is held up only for the swap, not while the
        // calls run.
        calls.swap(queuedCalls_);
    }
    for (const auto& call : calls)
        call();
}

void CommandRunner::lineAppended(LogKind log, const std::string& line) {
    // The line is copied into the call, because the worker's string may be gone by the next frame.
    onGuiThread([this, log, line] { sink_.lineAppended(log, line); });
}

void CommandRunner::namesCleared() {
    onGuiThread([this] { sink_.namesCleared(); });
}

void CommandRunner::nameAdded(const std::string& name) {
    onGuiThread([this, name] { sink_.nameAdded(name); });
}

void CommandRunner::started(const std::string& task, int total, bool cancellable) {
    // A new task closes any earlier dialog and restarts the delay, so tasks shorter than
    // kProgressDelayMs never show one.
    onGuiThread([this, task = fromBytes(task), total, cancellable] {
        hideProgress();
        task_ = task;
        total_ = total;
        done_ = 0;
        cancellable_ = cancellable;
        progressDelay_->start();
    });
}

void CommandRunner::advanced(int done) {
    onGuiThread([this, done] {
        done_ = done;
        if (!progressDialog_)
            return;
        // A total of 0 means the number of pictures is unknown, so only the count done is shown.
        if (total_ > 0) {
            // The bar itself: the dialog's own setValue would process events
            // in the middle of this one.
            if (auto* bar = progressDialog_->findChild<QProgressBar*>())
                bar->setValue(done);
            progressDialog_->setLabelText(
                QStringLiteral("%1... %2 of %3 pictures").arg(task_).arg(done).arg(total_));
        } else {
            progressDialog_->setLabelText(QStringLiteral("%1... %2 pictures").arg(task_).arg(done));
        }
    });
}

void CommandRunner::finished() {
    onGuiThread([this] { hideProgress(); });
}

void CommandRunner::showProgress() {
    if (!busy_ || progressDialog_)
        return;
    auto* dialog = new QProgressDialog(window_);
    dialog->setObjectName(QStringLiteral("progress"));
    dialog->setWindowTitle(QStringLiteral("Pixmend"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    // A busy bar while the number of pictures is not known.
    auto* bar = new QProgressBar(dialog);
    // A range of 0 to 0 shows QProgressBar's busy indicator.
    bar->setRange(0, total_);
    bar->setValue(0);
    dialog->setBar(bar);
    if (cancellable_) {
        // Canceling only sets the flag; the command itself must check cancelRequested_ and stop.
        connect(dialog, &QProgressDialog::canceled, this, [this, dialog] {
            cancelRequested_ = true;
            dialog->setLabelText(QStringLiteral("Stopping..."));
        });
    } else {
        dialog->setCancelButton(nullptr);
    }
    progressDialog_ = dialog;
    // On the GUI thread this runs at once and fills in the progress counted so far.
    advanced(done_);
    if (total_ == 0 && done_ == 0)
        dialog->setLabelText(task_ + QStringLiteral("..."));
    dialog->show();
}

void CommandRunner::hideProgress() {
    progressDelay_->stop();
    if (progressDialog_) {
        progressDialog_->hide();
        // deleteLater leaves deletion to the event loop. Clearing the pointer lets the next task
        // build a new dialog.
        progressDialog_->deleteLater();
        progressDialog_ = nullptr;
    }
}

} // namespace pixmend
