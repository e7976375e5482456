#include "window_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

namespace pixmend::support {

std::vector<ShownBox> closeBoxesDuring(const std::function<void()>& action) {
    std::vector<ShownBox> shown;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        shown.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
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
