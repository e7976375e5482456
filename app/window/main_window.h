// The main window: builds the widgets, wires their clicks to the commands and
// shows what the commands report. The commands themselves live in Workbench.
#pragma once

#include "app/commands/workbench.h"
#include "app/window/recent_files.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace pixmend {

class CommandRunner;
class PictureListEditor;

class MainWindow : public QWidget, private LogSink, private Dialogs {
  public:
    // Without dialogs of its own choosing the window uses Qt's file dialogs.
    explicit MainWindow(std::unique_ptr<Dialogs> dialogs = nullptr);
    ~MainWindow() override;

    Workbench& workbench() { return *workbench_; }
    // The list box's editing and the picture window.
    PictureListEditor& listEditor() { return *listEditor_; }

    void loadClicked();
    void saveClicked();
    void dumpClicked();
    void undumpClicked();
    void compressClicked();
    void aboutClicked();

    // Loads the DXG file as Load does when it is chosen in the dialog, after
    // asking about unsaved changes. True when it was loaded.
    bool openFile(const std::string& fileName);
    // Asks "Save changes to NAME?" when the pictures changed since they were
    // loaded or saved. True when they may be set aside: saved, discarded or
    // unchanged.
    bool maySetAsideChanges();

    // Runs one command; whatever error escapes it is shown in the error box
    // and the program goes on. True when it ended without error.
    bool runCommand(const std::function<void()>& command);
    // The same for a command that reads or writes files: it runs off the GUI
    // thread while the window shows that it is busy.
    bool runLongCommand(const std::function<void()>& command);
    bool busy() const;
    CommandRunner& runner() { return *runner_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildToolbar();
    void buildShortcuts();
    void fillRecentMenu();
    void openRecent(const QString& fileName);
    bool load();
    void buildPages();
    QWidget* buildDumperPage();
    QWidget* buildUnDumperPage();
    QWidget* buildCompressorPage();
    void showInitialLogs();
    void addName(const std::string& name);
    // The message, and under it the advice of an error that has one.
    void showErrorBox(const std::string& message, const std::string& advice = {});
    QPlainTextEdit* logBox(LogKind kind) const;

    void lineAppended(LogKind log, const std::string& line) override;
    void namesCleared() override;
    void nameAdded(const std::string& name) override;
    // The load of a given file answers the open dialog itself.
    std::optional<std::string> execute(DialogKind dialog, const std::string& current) override;

    std::unique_ptr<Dialogs> dialogs_;
    std::optional<std::string> fileToOpen_;
    RecentFiles recentFiles_;
    QToolButton* opendxg_ = nullptr;
    QToolButton* recentdxg_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QToolButton* savedxg_ = nullptr;
    QToolButton* about_ = nullptr;
    QListWidget* names_ = nullptr;
    QTabWidget* pagecontrol_ = nullptr;
    QPlainTextEdit* stats_ = nullptr;
    QPlainTextEdit* unStats_ = nullptr;
    QPlainTextEdit* compstats_ = nullptr;
    QPushButton* dump_ = nullptr;
    QPushButton* undump_ = nullptr;
    QPushButton* compress_ = nullptr;
    QCheckBox* make8_ = nullptr;
    // Lines the Workbench reports while it is being built are shown from its
    // logs afterwards instead.
    bool showingLogs_ = false;
    bool centred_ = false;
    std::unique_ptr<CommandRunner> runner_;
    std::unique_ptr<Workbench> workbench_;
    PictureListEditor* listEditor_ = nullptr; // a child of the window
};

} // namespace pixmend
