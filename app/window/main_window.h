// The main window: builds the widgets, wires their clicks to the commands and
// shows what the commands report. The commands themselves live in Workbench.
#pragma once

#include "app/commands/workbench.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace pixmend {

class PictureListEditor;

class MainWindow : public QWidget, private LogSink {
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

    // Runs one command; whatever error escapes it is shown in the error box
    // and the program goes on.
    void runCommand(const std::function<void()>& command);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildToolbar();
    void buildPages();
    QWidget* buildDumperPage();
    QWidget* buildUnDumperPage();
    QWidget* buildCompressorPage();
    void showInitialLogs();
    void addName(const std::string& name);
    void showErrorBox(const std::string& message);
    QPlainTextEdit* logBox(LogKind kind) const;

    void lineAppended(LogKind log, const std::string& line) override;
    void namesCleared() override;
    void nameAdded(const std::string& name) override;

    std::unique_ptr<Dialogs> dialogs_;
    QToolButton* opendxg_ = nullptr;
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
    std::unique_ptr<Workbench> workbench_;
    PictureListEditor* listEditor_ = nullptr; // a child of the window
};

} // namespace pixmend
