// What the window tests share: a dialogs object with scripted answers and a
// way to read and close the modal boxes a click opens.
#pragma once

#include "app/commands/workbench.h"
#include "app/window/main_window.h"
#include "app/window/picture_list_editor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pixmend::support {

class ScriptedDialogs : public Dialogs {
  public:
    using Answer = std::function<std::optional<std::string>(DialogKind, const std::string&)>;

    std::optional<std::string> execute(DialogKind dialog, const std::string& current) override {
        asked.emplace_back(dialog, current);
        return answer ? answer(dialog, current) : std::nullopt;
    }

    Answer answer;
    std::vector<std::pair<DialogKind, std::string>> asked;
};

// A window driven by scripted dialogs that stay reachable from the test.
struct ScriptedWindow {
    ScriptedWindow() {
        auto owned = std::make_unique<ScriptedDialogs>();
        dialogs = owned.get();
        window = std::make_unique<MainWindow>(std::move(owned));
    }
    template <typename Widget> Widget* find(const char* name) const {
        return window->findChild<Widget*>(QString::fromLatin1(name));
    }
    QListWidget* list() const { return find<QListWidget>("names"); }
    PictureListEditor& editor() const { return window->listEditor(); }
    PictureWindow& picture() const { return editor().pictureWindow(); }
    PictureCollection& pictures() const { return window->workbench().imageList().items(); }
    // A widget of the picture window, by its object name.
    template <typename Widget> Widget* in(const char* name) const {
        return picture().findChild<Widget*>(QString::fromLatin1(name));
    }
    // A key pressed in the list.
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(list(), &press);
    }

    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<MainWindow> window;
};

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Runs the action and closes every message box it opens, recording each.
std::vector<ShownBox> closeBoxesDuring(const std::function<void()>& action);

// Runs the action and answers each message box it opens with the next of the
// given buttons (Ok once they run out), recording each.
std::vector<ShownBox> answerBoxesDuring(const std::function<void()>& action,
                                        std::vector<QMessageBox::StandardButton> answers);

inline QStringList linesOf(const QPlainTextEdit* edit) {
    return edit->toPlainText().split(QLatin1Char('\n'));
}

inline QStringList toLines(const std::vector<std::string>& lines) {
    QStringList result;
    for (const std::string& line : lines)
        result << QString::fromUtf8(line.data(), qsizetype(line.size()));
    return result;
}

} // namespace pixmend::support
