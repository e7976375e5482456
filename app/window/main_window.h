// The main window: builds the widgets, asks the user for the files, hands the
// commands to the worker and shows what they report. The commands themselves
// live in Workbench.
#pragma once

#include "app/commands/command_catalog.h"
#include "app/commands/remembered_names.h"
#include "app/commands/workbench.h"
#include "app/window/file_dialogs.h"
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
class EditHistory;
class NameEncodingMenu;
class PictureListEditor;

class MainWindow : public QWidget, private LogSink {
  public:
    // Without dialogs of its own choosing the window uses Qt's file dialogs.
    explicit MainWindow(std::unique_ptr<Dialogs> dialogs = nullptr);
    ~MainWindow() override;

    Workbench& workbench() { return *workbench_; }
    // The names the file dialogs open on.
    const RememberedNames& rememberedNames() const { return fileNames_; }
    // The list box's editing and the picture window.
    PictureListEditor& listEditor() { return *listEditor_; }
    // The undo stack of the changes to the pictures.
    EditHistory& history() { return *history_; }

    void loadClicked();
    // Asks for the file to save to (the diskette button, Ctrl+Shift+S).
    void saveClicked();
    // Ctrl+S: saves straight to the loaded file when it changed; asks as
    // saveClicked does when there is no such file.
    void saveToDocument();
    void dumpClicked();
    void undumpClicked();
    void compressClicked();
    void aboutClicked();
    // Unpack... and Pack... of the drop-down beside Load: the list as a
    // folder of files, and back.
    void unpackClicked();
    void packClicked();

    // Loads the DXG file as Load does when it is chosen in the dialog, after
    // asking about unsaved changes. True when it was loaded.
    bool openFile(const std::string& fileName);
    // Asks "Replace NAME?" before a save over an existing file other than
    // the loaded one. True when the save may go ahead.
    std::function<bool(const QString& name)> confirmReplace;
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
    // The "Name encoding" menu: its button on the toolbar, a choice made in
    // it (remembered for the file), the one remembered for a file just
    // loaded, and the names shown again in the code page in use.
    void buildNameEncodingMenu(QWidget* toolbar);
    void chooseNameEncoding(const std::string& choice);
    void takeRememberedNameEncoding(const std::string& fileName);
    void showNameEncoding();
    void showNameEncodingChoice();
    void openRecent(const QString& fileName);
    // Asks for the command's file in its dialog, opened on the name the
    // command offers, and remembers the choice; nothing when cancelled or
    // when the dialog failed (its error is shown).
    std::optional<std::string> askFile(DialogKind dialog, FileCommand command);
    // The same, opened on the name given.
    std::optional<std::string> askFile(DialogKind dialog, FileCommand command,
                                       const std::string& offered);
    // Runs the command that works on the file on the worker.
    bool runFileCommand(FileCommand command, const std::string& fileName);
    bool load(const std::string& fileName);
    bool save(const std::string& fileName);
    // The title, its modified mark and Save's state follow the document.
    void showDocumentState();
    void buildUndoActions();
    void commandEnded();
    bool hasPictures();
    // Whether the command's preconditions hold on the document and the
    // list's selection now: the window offers it only then.
    bool offers(CommandId command);
    // A line in the Dumper log for each loaded file another program changed
    // while the window held it, told every kChangesSeenEveryMs.
    void showFilesChangedWhileHeld();
    static constexpr int kChangesSeenEveryMs = 1000;
    std::optional<std::string> askUnpackedFolder();
    void buildPages();
    QWidget* buildDumperPage();
    QWidget* buildUnDumperPage();
    QWidget* buildCompressorPage();
    void showInitialLogs();
    void addName(const std::string& name);
    // The message, and under it the advice of an error that has one.
    void showErrorBox(const std::string& message, const std::string& advice = {});
    QPlainTextEdit* logBox(LogKind kind) const;
    static void showNewestLine(QPlainTextEdit* box);

    void lineAppended(LogKind log, const std::string& line) override;
    void namesCleared() override;
    void nameAdded(const std::string& name) override;

    std::unique_ptr<Dialogs> dialogs_;
    RememberedNames fileNames_;
    RecentFiles recentFiles_;
    std::string unpackedFolder_; // the folder Unpack and Pack last took
    QToolButton* loadButton_ = nullptr;
    QToolButton* recentButton_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QToolButton* nameEncodingButton_ = nullptr;
    NameEncodingMenu* nameEncodingMenu_ = nullptr;
    QToolButton* saveButton_ = nullptr;
    QToolButton* aboutButton_ = nullptr;
    QListWidget* nameList_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QPlainTextEdit* dumpLog_ = nullptr;
    QPlainTextEdit* undumpLog_ = nullptr;
    QPlainTextEdit* compressLog_ = nullptr;
    QPushButton* dumpButton_ = nullptr;
    QPushButton* undumpButton_ = nullptr;
    QPushButton* compressButton_ = nullptr;
    QCheckBox* convertTo8BitBox_ = nullptr;
    // Lines the Workbench reports while it is being built are shown from its
    // logs afterwards instead.
    bool showingLogs_ = false;
    bool centred_ = false;
    std::unique_ptr<CommandRunner> runner_;
    std::unique_ptr<Workbench> workbench_;
    PictureListEditor* listEditor_ = nullptr; // a child of the window
    EditHistory* history_ = nullptr;          // a child of the window
};

} // namespace pixmend
