/*
 * Runs a test action while a 5 ms timer watches for a modal message box, recording each box's
 * title, text, icon and buttons, then answering it. Answers are used in the given order and fall
 * back to Ok once they run out; closeBoxesDuring passes no answers, so every box gets Ok.
 */
#include "window_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

namespace pixmend::support {

std::vector<ShownBox> closeBoxesDuring(const std::function<void()>& action) {
    return answerBoxesDuring(action, {});
}

std::vector<ShownBox> answerBoxesDuring(const std::function<void()>& action,
                                        std::vector<QMessageBox::StandardButton> answers) {
    std::vector<ShownBox> shown;
    QTimer poll;
    poll.setInterval(5);
    std::size_t next = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        shown.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        const QMessageBox::StandardButton answer =
            next < answers.size() ? answers[next++] : QMessageBox::Ok;
        // A box that lacks the requested button is closed with done(0) instead, so the action is
        // never left waiting.
        if (QAbstractButton* button = box->button(answer))
            button->click();
        else
            box->done(0);
    });
    // The timer only fires inside the box's own event loop, so an action that
    // opens no box leaves nothing behind.
    poll.start();
    action();
    return shown;
}

} // namespace pixmend::support
