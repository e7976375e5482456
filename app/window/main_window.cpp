/*
 * Builds and drives the fixed-size main window: the toolbar, the name list, and three pages, each
 * with a log and a command button. All of this is wired to a Workbench that does the actual work.
 * Each user action goes through runCommand, which turns failures into message boxes and, through
 * commandEnded, brings the undo history, title, buttons and picture window up to date. File
 * commands and other long commands also run on the CommandRunner's worker through runLongCommand.
 * The window is the LogSink the runner forwards to on the GUI thread, so log lines and names
 * appear as the worker reports them. The construction order matters: widgets first, then the
 * runner and workbench, then the list editor and history, which need both.
 */
#include "app/window/main_window.h"

#include "base/mapped_file.h"

#include "app/commands/installed_documents.h"
#include "app/window/command_runner.h"
#include "app/window/edit_history.h"
#include "app/window/icons.h"
#include "app/window/name_encoding_menu.h"
#include "app/window/picture_list_editor.h"
#include "app/window/qt_dialogs.h"
#include "base/errors.h"
#include "base/name_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>

#include <algorithm>
#include <new>

namespace pixmend {
namespace {

// The fixed client size; every widget geometry below is absolute within it.
constexpr QSize kClientSize(494, 319);
// Height of the toolbar strip; the name list and the pages start below it and fill the remaining
// 319 - 30 = 289 pixels.
constexpr int kBarHeight = 30;

// Text is held as bytes; most of it is UTF-8, names from old files may be
// 8-bit Latin text.
QString toQString(const std::string& text) {
    // The stateless decoder reads the whole string in one call, and hasError reports any invalid
    // UTF-8. In that case the bytes are read as Latin-1, where every byte maps to one character,
    // so this never fails.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = utf8(QByteArrayView(text.data(), qsizetype(text.size())));
    if (utf8.hasError())
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    return decoded;
}

// Sets the object name that tests look widgets up by and the absolute geometry, then returns the
// widget so that creating and placing it read as one expression.
template <typename Widget> Widget* place(Widget* widget, const char* name, QRect geometry) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QToolButton* toolButton(QWidget* toolbar, const char* name, int x, const QIcon& icon,
                        const QString& tooltip) {
    // Buttons sit in one row 22 high; x is the left edge and each button is 23 wide.
    auto* button = place(new QToolButton(toolbar), name, QRect(x, 0, 23, 22));
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(tooltip);
    return button;
}

// The one local .dxg file a drag carries, if it carries just that.
QString droppedDxgFile(const QMimeData* data) {
    // An empty result refuses the drag: no URLs, more than one file, a non-local URL or another
    // extension.
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile() ||
        !url.toLocalFile().endsWith(QStringLiteral(".dxg"), Qt::CaseInsensitive))
        return {};
    return url.toLocalFile();
}

QPlainTextEdit* logEdit(QWidget* page, const char* name, int height) {
    auto* edit = place(new QPlainTextEdit(page), name, QRect(7, 8, 336, height));
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines wrap at the widget's width rather than scrolling sideways. The vertical bar is always
    // shown, so the width used for wrapping does not change as the log grows.
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return edit;
}

void sunkenRule(QWidget* page, const char* name) {
    auto* rule = place(new QFrame(page), name, QRect(7, 221, 338, 2));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
}

QPushButton* pushButton(QWidget* page, const char* name, const QString& caption) {
    auto* button = place(new QPushButton(caption, page), name, QRect(268, 233, 75, 25));
    // Not an auto-default button, so it does not take the default-button role when it has focus.
    button->setAutoDefault(false);
    return button;
}

QCheckBox* checkBox(QWidget* page, const char* name, const QString& caption, QRect geometry,
                    bool checked, bool enabled) {
    auto* box = place(new QCheckBox(caption, page), name, geometry);
    // The captions must show whole in whatever font the desktop gives.
    box->resize(std::max(geometry.width(), box->sizeHint().width()), geometry.height());
    box->setChecked(checked);
    box->setEnabled(enabled);
    return box;
}

} // namespace

MainWindow::MainWindow(std::unique_ptr<Dialogs> dialogs) : dialogs_(std::move(dialogs)) {
    // A null pointer means the real Qt dialogs; tests pass their own scripted ones.
    if (!dialogs_)
        dialogs_ = std::make_unique<QtDialogs>(this);
    setObjectName(QStringLiteral("dump"));
    setWindowTitle(QStringLiteral("Pixmend v" PIXMEND_VERSION));
    setWindowIcon(programIcon());
    // Only a title, a system menu and a close button, with no minimise or maximise; together with
    // setFixedSize the window cannot be resized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientSize);
    // A small fixed font so that the absolute layout fits; the style hint lets the platform
    // substitute any sans-serif face.
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);

    buildToolbar();
    nameList_ = place(new QListWidget(this), "names",
                      QRect(0, kBarHeight, 137, kClientSize.height() - kBarHeight));
    nameList_->setSelectionMode(QAbstractItemView::SingleSelection);
    nameList_->setSortingEnabled(false);
    // Every row is one line high (addName): the list lays out thousands of
    // names without asking each one its size.
    nameList_->setUniformItemSizes(true);
    buildPages();

    buildShortcuts();
    setAcceptDrops(true);

    // The runner forwards to this window as its LogSink, and the workbench reports to the runner.
    // So every log line and name from the workbench passes through the runner's GUI-thread queue
    // before it reaches lineAppended or nameAdded. The runner is also the workbench's Progress.
    runner_ = std::make_unique<CommandRunner>(this, static_cast<LogSink&>(*this));
    workbench_ = std::make_unique<Workbench>(static_cast<LogSink&>(*runner_));
    workbench_->setProgress(*runner_);
    // The logs and names the workbench already holds are filled in directly. showingLogs_ is set
    // only after this, so the sink callbacks add only what is reported later.
    showInitialLogs();
    showingLogs_ = true;
    // The editor's edits run through runCommand, so a failure shows a box and commandEnded syncs
    // the history. Edits asked for while a command is running are dropped without a message.
    listEditor_ = new PictureListEditor(
        *nameList_, *workbench_, *dialogs_, workbench_->nameDecoder(),
        [this](const std::function<void()>& command) {
            // Nothing is edited while a command works on the pictures.
            if (!busy())
                runCommand(command);
        },
        this);
    // Lists the names again, replacing those added by showInitialLogs. It has to come after the
    // list editor exists, because it refreshes the editor's picture window.
    showNameEncoding();

    listEditor_->commandRunning = [this] { return busy(); };

    // The history starts at the workbench's current generation, so its first sync does not clear
    // the stack.
    history_ = new EditHistory(*workbench_, this);
    history_->onStepped = [this](int row) { listEditor_->showChanged(row); };
    // The stack's clean state follows the saved state, so the title's modified mark and the Save
    // button update when undo or redo crosses it.
    connect(&history_->stack(), &QUndoStack::cleanChanged, this, &MainWindow::showDocumentState);
    buildUndoActions();
    auto* changesSeen = new QTimer(this);
    connect(changesSeen, &QTimer::timeout, this, &MainWindow::showFilesChangedWhileHeld);
    // Checks at a fixed interval for held files that other programs have changed.
    changesSeen->start(kChangesSeenEveryMs);
    // A replaceable callback; by default it shows a Yes/No box with No as the default, so pressing
    // Enter does not overwrite a file.
    confirmReplace = [this](const QString& name) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Pixmend"),
                        QStringLiteral("Replace %1?").arg(name), QMessageBox::Yes | QMessageBox::No,
                        this);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    showDocumentState();
}

MainWindow::~MainWindow() {
    // Its stack tells this window when it is emptied, so it goes while the
    // window is whole.
    delete history_;
}

// Undo and redo: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y in the main window and the
// picture window, and at the top of the list's context menu.
void MainWindow::buildUndoActions() {
    QAction* undo = history_->stack().createUndoAction(this, QStringLiteral("Undo"));
    undo->setObjectName(QStringLiteral("undo"));
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QAction* redo = history_->stack().createRedoAction(this, QStringLiteral("Redo"));
    redo->setObjectName(QStringLiteral("redo"));
    redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    for (QAction* action : {undo, redo}) {
        // The window scope, together with adding each action to both windows, makes the same keys
        // work in whichever of the two is active.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        listEditor_->pictureWindow().addAction(action);
    }
    listEditor_->undoActions = {undo, redo};
}

void MainWindow::showEvent(QShowEvent* event) {
    // Centred once, when the frame around the client area is known.
    if (!centred_) {
        centred_ = true;
        // Moves the window by the difference between the screen's centre and the frame's centre.
        // For example, a frame centred at (300,200) on a screen centred at (960,520) moves by
        // (660,320).
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(pos() + screen->availableGeometry().center() - frameGeometry().center());
    }
    QWidget::showEvent(event);
}

void MainWindow::buildToolbar() {
    auto* bar =
        place(new QFrame(this), "ControlBar1", QRect(0, 0, kClientSize.width(), kBarHeight));
    auto* toolbar = place(new QWidget(bar), "toolbar", QRect(11, 2, 477, 22));
    loadButton_ = toolButton(toolbar, "opendxg", 0, openFolderIcon(),
                             QStringLiteral("Load DXG file. (Ctrl+O)"));
    // The recent files drop down beside Load; the buttons after it move over.
    recentButton_ = place(new QToolButton(toolbar), "recentdxg", QRect(23, 0, 13, 22));
    recentButton_->setAutoRaise(true);
    recentButton_->setArrowType(Qt::DownArrow);
    recentButton_->setToolTip(QStringLiteral("Recent DXG files."));
    // InstantPopup opens the menu on any click, since the button has no action of its own.
    recentButton_->setPopupMode(QToolButton::InstantPopup);
    recentMenu_ = new QMenu(recentButton_);
    recentMenu_->setObjectName(QStringLiteral("recentMenu"));
    recentButton_->setMenu(recentMenu_);
    // The menu is rebuilt each time it opens, so it shows the recent list as it is now.
    connect(recentMenu_, &QMenu::aboutToShow, this, &MainWindow::fillRecentMenu);
    saveButton_ =
        toolButton(toolbar, "savedxg", 36, diskIcon(), QStringLiteral("Save DXG file. (Ctrl+S)"));
    // A separator; the layout names it ToolButton1.
    auto* separator = place(new QFrame(toolbar), "ToolButton1", QRect(59, 0, 8, 22));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    // x 67 = 59 + 8, just past the separator.
    aboutButton_ = toolButton(toolbar, "about", 67, infoIcon(),
                              QStringLiteral("About Pixmend. (F1; quit with Ctrl+Q)"));

    connect(loadButton_, &QToolButton::clicked, this, &MainWindow::loadClicked);
    connect(saveButton_, &QToolButton::clicked, this, &MainWindow::saveClicked);
    connect(aboutButton_, &QToolButton::clicked, this, &MainWindow::aboutClicked);
    buildNameEncodingMenu(toolbar);
}

void MainWindow::buildShortcuts() {
    // Each QShortcut is parented to the window, so Qt deletes it with the window.
    const auto shortcut = [this](const QKeySequence& keys, void (MainWindow::*slot)()) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), &MainWindow::loadClicked);
    // Ctrl+S saves over the document itself; Ctrl+Shift+S, like the Save button, asks for a name.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &MainWindow::saveToDocument);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &MainWindow::saveClicked);
    shortcut(QKeySequence(Qt::Key_F1), &MainWindow::aboutClicked);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this,
            &QWidget::close);
}

void MainWindow::fillRecentMenu() {
    recentMenu_->clear();
    const QStringList files = recentFiles_.files();
    // A disabled placeholder; the Unpack and Pack entries follow in either case.
    if (files.isEmpty())
        recentMenu_->addAction(QStringLiteral("No recent files"))->setEnabled(false);
    for (const QString& file : files) {
        // A "&" in a path is shown, not taken for a shortcut key.
        QAction* action =
            recentMenu_->addAction(QString(file).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The path is captured by value, so each action still opens its own file after files has
        // gone out of scope.
        connect(action, &QAction::triggered, this, [this, file] { openRecent(file); });
    }
    recentMenu_->addSeparator();
    connect(recentMenu_->addAction(QStringLiteral("Unpack\u2026")), &QAction::triggered, this,
            &MainWindow::unpackClicked);
    connect(recentMenu_->addAction(QStringLiteral("Pack\u2026")), &QAction::triggered, this,
            &MainWindow::packClicked);
}

void MainWindow::buildNameEncodingMenu(QWidget* toolbar) {
    // At the toolbar's right end, away from the file buttons.
    nameEncodingButton_ = place(new QToolButton(toolbar), "nameencoding", QRect(357, 0, 120, 22));
    nameEncodingButton_->setAutoRaise(true);
    nameEncodingButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    nameEncodingButton_->setPopupMode(QToolButton::InstantPopup);
    nameEncodingButton_->setToolTip(QStringLiteral("Name encoding of the pictures' names."));
    nameEncodingMenu_ = new NameEncodingMenu(nameEncodingButton_);
    nameEncodingButton_->setMenu(nameEncodingMenu_);
    nameEncodingMenu_->onChosen = [this](const std::string& choice) { chooseNameEncoding(choice); };
}

void MainWindow::chooseNameEncoding(const std::string& choice) {
    // The names change under a command at work: they are read once it ends.
    if (busy()) {
        // The menu is set back to the last choice, since this one is not taken.
        nameEncodingMenu_->showLastChoice();
        return;
    }
    // The choice is stored for the file only when it succeeded and a file is loaded; the list is
    // redrawn either way.
    if (runCommand([&] { workbench_->chooseNameEncoding(choice); }) &&
        !workbench_->documentFile().empty())
        recentFiles_.setNameEncoding(QFile::decodeName(workbench_->documentFile().c_str()),
                                     QString::fromStdString(workbench_->nameEncodingChoice()));
    showNameEncoding();
}

void MainWindow::takeRememberedNameEncoding(const std::string& fileName) {
    const std::string remembered =
        recentFiles_.nameEncoding(QFile::decodeName(fileName.c_str())).toStdString();
    // The code page the load listed the names in, compared after the choice to decide whether the
    // list must be redrawn.
    const std::string listedIn = workbench_->nameDecoder().codePage();
    try {
        // Called directly, not through runCommand; an unknown code page falls back to detecting
        // the encoding from the names.
        workbench_->chooseNameEncoding(remembered);
    } catch (const std::invalid_argument&) {
        // A code page this system no longer knows: found from the names.
        workbench_->chooseNameEncoding(kAutoCodePage);
    }
    // The load listed the names in the code page it found; they are listed
    // again only when the one remembered reads them otherwise.
    if (workbench_->nameDecoder().codePage() == listedIn)
        showNameEncodingChoice();
    else
        showNameEncoding();
}

void MainWindow::showNameEncodingChoice() {
    const std::string& choice = workbench_->nameEncodingChoice();
    const std::string& detected = workbench_->detectedNameEncoding();
    nameEncodingMenu_->showChoice(choice, detected);
    nameEncodingButton_->setText(NameEncodingMenu::buttonText(choice, detected));
}

void MainWindow::showNameEncoding() {
    showNameEncodingChoice();
    // The list keeps its row; the picture window shows the same picture
    // with its title and form read anew.
    const int row = nameList_->currentRow();
    {
        const QSignalBlocker quiet(nameList_);
        nameList_->clear();
        for (const std::string& name : workbench_->names())
            addName(name);
        nameList_->setCurrentRow(row);
    }
    listEditor_->pictureWindow().refresh();
}

void MainWindow::openRecent(const QString& fileName) {
    if (busy())
        return;
    // A file that has vanished is dropped from the recent list and reported, instead of being
    // loaded and failing.
    if (!QFileInfo::exists(fileName)) {
        recentFiles_.remove(fileName);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Pixmend"),
                        QStringLiteral("%1 no longer exists. It has been removed from the "
                                       "recent files.")
                            .arg(fileName),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    // encodeName turns the displayed path back into the local 8-bit file name the workbench takes.
    openFile(QFile::encodeName(fileName).toStdString());
}

void MainWindow::buildPages() {
    pages_ =
        place(new QTabWidget(this), "pagecontrol",
              QRect(137, kBarHeight, kClientSize.width() - 137, kClientSize.height() - kBarHeight));
    pages_->setIconSize(QSize(16, 16));
    pages_->addTab(buildDumperPage(), downArrowIcon(), QStringLiteral("Dumper"));
    pages_->addTab(buildUnDumperPage(), upArrowIcon(), QStringLiteral("unDumper"));
    pages_->addTab(buildCompressorPage(), gaugeIcon(), QStringLiteral("Compressor"));
    pages_->setCurrentIndex(0);
    // A log filled while its page was hidden is laid out only when shown:
    // its newest line is brought into view then.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
        const LogKind kinds[] = {LogKind::Stats, LogKind::UnStats, LogKind::CompStats};
        // The indices follow the addTab order above; -1 comes only when no tab is current.
        if (index >= 0 && index < 3)
            showNewestLine(logBox(kinds[index]));
    });
}

void MainWindow::showNewestLine(QPlainTextEdit* box) {
    box->moveCursor(QTextCursor::End);
    box->ensureCursorVisible();
    QScrollBar* bar = box->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QWidget* MainWindow::buildDumperPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName(QStringLiteral("Dumper"));
    dumpLog_ = logEdit(page, "stats", 201);
    sunkenRule(page, "Bevel1");
    // Opens the installed manual (the README) in the desktop's viewer.
    const QString manual = QUrl::fromLocalFile(QString::fromStdString(manualFile())).toString();
    auto* url = place(new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: blue\">"
                                                "Pixmend manual</a>")
                                     .arg(manual.toHtmlEscaped()),
                                 page),
                      "url", QRect(23, 236, 137, 13));
    url->setOpenExternalLinks(true);
    url->setToolTip(QString::fromStdString(manualFile()));
    QFont underlined = url->font();
    underlined.setUnderline(true);
    url->setFont(underlined);
    QPalette blue = url->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    url->setPalette(blue);
    // The label takes the size of its text, as the address is wider in some fonts.
    url->adjustSize();
    dumpButton_ = pushButton(page, "dump", QStringLiteral("Dump"));
    connect(dumpButton_, &QPushButton::clicked, this, &MainWindow::dumpClicked);
    return page;
}

QWidget* MainWindow::buildUnDumperPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName(QStringLiteral("unDumper"));
    undumpLog_ = logEdit(page, "unStats", 201);
    sunkenRule(page, "Bevel2");
    undumpButton_ = pushButton(page, "undump", QStringLiteral("unDump"));
    connect(undumpButton_, &QPushButton::clicked, this, &MainWindow::undumpClicked);
    return page;
}

QWidget* MainWindow::buildCompressorPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName(QStringLiteral("compressor"));
    compressLog_ = logEdit(page, "compstats", 161);
    // Read each time Compress is clicked.
    convertTo8BitBox_ = checkBox(page, "make8", QStringLiteral("Convert to 8-bit before compress"),
                                 QRect(24, 178, 177, 17), false, true);
    // Compress always keeps every item's transparency settings.
    checkBox(page, "keeptrans", QStringLiteral("Keep same transparency info"),
             QRect(24, 197, 169, 17), true, false);
    sunkenRule(page, "Bevel3");
    compressButton_ = pushButton(page, "compress", QStringLiteral("Compress"));
    connect(compressButton_, &QPushButton::clicked, this, &MainWindow::compressClicked);
    return page;
}

// Each log is set with one setPlainText call, not line by line. Lines kept from before are decoded
// by toQString, while later ones go through the name decoder in lineAppended.
void MainWindow::showInitialLogs() {
    for (LogKind kind : {LogKind::Stats, LogKind::UnStats, LogKind::CompStats}) {
        QStringList lines;
        for (const std::string& line : workbench_->log(kind))
            lines << toQString(line);
        logBox(kind)->setPlainText(lines.join(QLatin1Char('\n')));
    }
    for (const std::string& name : workbench_->names())
        addName(name);
}

QPlainTextEdit* MainWindow::logBox(LogKind kind) const {
    // Any other value falls through to the Compressor log, so a box is always returned.
    switch (kind) {
    case LogKind::Stats:
        return dumpLog_;
    case LogKind::UnStats:
        return undumpLog_;
    case LogKind::CompStats:
        break;
    }
    return compressLog_;
}

void MainWindow::loadClicked() {
    // If the user cancels the save prompt or the save fails, the current document stays.
    if (busy() || !maySetAsideChanges())
        return;
    if (const auto chosen = askFile(DialogKind::Open, FileCommand::Load))
        load(*chosen);
}
void MainWindow::saveClicked() {
    if (busy() || !saveButton_->isEnabled())
        return;
    // The dialog opens on the loaded (or last saved) file.
    const std::string& document = workbench_->documentFile();
    const auto chosen =
        askFile(DialogKind::Save, FileCommand::Save,
                document.empty() ? fileNames_.offered(FileCommand::Save) : document);
    if (!chosen)
        return;
    // Saving over the loaded file asks nothing. Any other existing file needs confirmReplace,
    // which is given only its file name.
    if (*chosen != workbench_->documentFile() &&
        QFileInfo::exists(QFile::decodeName(chosen->c_str())) &&
        !confirmReplace(toQString(extractFileName(*chosen))))
        return;
    save(*chosen);
}

void MainWindow::saveToDocument() {
    if (busy())
        return;
    // With no document file, or nothing changed, Ctrl+S acts as Save As.
    if (workbench_->documentFile().empty() || !workbench_->changed()) {
        saveClicked();
        return;
    }
    save(workbench_->documentFile());
}

bool MainWindow::save(const std::string& fileName) {
    // A failed save leaves the offered names, the recent list and the title as they were.
    if (!runFileCommand(FileCommand::Save, fileName))
        return false;
    // The saved file is the document now: opened again, its names read in
    // the name encoding they are shown in now, and Dump offers its name.
    fileNames_.loaded(fileName);
    const QString saved = QFile::decodeName(fileName.c_str());
    recentFiles_.add(saved);
    recentFiles_.setNameEncoding(saved, QString::fromStdString(workbench_->nameEncodingChoice()));
    showDocumentState();
    return true;
}

void MainWindow::showDocumentState() {
    const std::string& document = workbench_->documentFile();
    if (document.empty()) {
        setWindowTitle(QStringLiteral("Pixmend v" PIXMEND_VERSION));
    } else {
        setWindowTitle(toQString(extractFileName(document)) +
                       QStringLiteral("[*] \u2014 Pixmend v" PIXMEND_VERSION));
        setWindowModified(workbench_->changed());
    }
    // With nothing loaded and nothing made, saving could only write an
    // empty list over whatever file is chosen.
    saveButton_->setEnabled(!document.empty() || hasPictures() || workbench_->changed());
    // Each page's button is enabled exactly when its command's preconditions hold for the number
    // of items and whether a row is current.
    dumpButton_->setEnabled(offers(CommandId::Dump));
    undumpButton_->setEnabled(offers(CommandId::Undump));
    compressButton_->setEnabled(offers(CommandId::Compress));
}

bool MainWindow::offers(CommandId command) {
    // Before the list editor exists, as during construction, no row counts as current.
    const int row = listEditor_ != nullptr ? listEditor_->current() : -1;
    return preconditionsHold(describeCommand(command),
                             {workbench_->imageList().items().count(), row >= 0});
}
// Dump and unDump ask for nothing while there are no pictures.
void MainWindow::dumpClicked() {
    if (busy() || !offers(CommandId::Dump))
        return;
    if (const auto chosen = askFile(DialogKind::SaveBMP, FileCommand::Dump))
        runFileCommand(FileCommand::Dump, *chosen);
}
void MainWindow::undumpClicked() {
    if (busy() || !offers(CommandId::Undump))
        return;
    if (const auto chosen = askFile(DialogKind::OpenBMP, FileCommand::Undump))
        runFileCommand(FileCommand::Undump, *chosen);
}
void MainWindow::compressClicked() {
    // The checkbox is read now, on the GUI thread, and copied into the worker's lambda.
    const CompressOptions options{convertTo8BitBox_->isChecked()};
    // run is called inside runCommand, so a failure rethrown by run shows its box and commandEnded
    // still runs.
    runCommand(
        [this, options] { runner_->run([this, options] { workbench_->compress(options); }); });
}

void MainWindow::unpackClicked() {
    if (busy() || !offers(CommandId::Unpack))
        return;
    if (const std::optional<std::string> folder = askUnpackedFolder())
        runLongCommand([this, folder] { workbench_->unpack(*folder); });
}

void MainWindow::packClicked() {
    if (busy() || !maySetAsideChanges())
        return;
    if (const std::optional<std::string> folder = askUnpackedFolder())
        runLongCommand([this, &folder] { workbench_->pack(*folder); });
}

// The folder of an unpacked list, offered where the last one was.
std::optional<std::string> MainWindow::askUnpackedFolder() {
    // The dialog runs inside runCommand, so a failing dialog shows an error; a cancelled one
    // leaves unpackedFolder_ unchanged.
    std::optional<std::string> folder;
    if (!runCommand([&] { folder = dialogs_->execute(DialogKind::Folder, unpackedFolder_); }) ||
        !folder)
        return std::nullopt;
    // Remembered so that the next Unpack or Pack opens here.
    unpackedFolder_ = *folder;
    return folder;
}

bool MainWindow::hasPictures() {
    return workbench_->imageList().items().count() > 0;
}

std::optional<std::string> MainWindow::askFile(DialogKind dialog, FileCommand command) {
    // Offers the name last given or loaded for this kind of command.
    return askFile(dialog, command, fileNames_.offered(command));
}

std::optional<std::string> MainWindow::askFile(DialogKind dialog, FileCommand command,
                                               const std::string& offered) {
    std::optional<std::string> chosen;
    // The user picks a file with the ordinary cursor; a failing dialog shows
    // its error as a failing command would.
    if (!runCommand([&] { chosen = dialogs_->execute(dialog, offered); }))
        return std::nullopt;
    if (chosen)
        fileNames_.given(command, *chosen);
    return chosen;
}

bool MainWindow::runFileCommand(FileCommand command, const std::string& fileName) {
    switch (command) {
    case FileCommand::Load:
        // Mapped under a lease: the window holds the file while the user
        // works, and another program changing it waits until what was read
        // is copied out (see showFilesChangedWhileHeld).
        return runLongCommand(
            [this, &fileName] { workbench_->load(fileName, FileReading::MapWhileLeased); });
    case FileCommand::Save:
        return runLongCommand([this, &fileName] { workbench_->save(fileName); });
    case FileCommand::Dump:
        return runLongCommand([this, &fileName] { workbench_->dump(fileName); });
    case FileCommand::Undump:
        break;
    }
    // Undump breaks out of the switch to reach this return, so every case returns a result.
    return runLongCommand([this, &fileName] { workbench_->undump(fileName); });
}

bool MainWindow::load(const std::string& fileName) {
    if (!runFileCommand(FileCommand::Load, fileName))
        return false;
    // Load's lines are on the Dumper page.
    pages_->setCurrentIndex(0);
    showDocumentState();
    fileNames_.loaded(fileName);
    // The encoding remembered for the file is read before the file is
    // listed first, which keeps it.
    takeRememberedNameEncoding(fileName);
    recentFiles_.add(QFile::decodeName(fileName.c_str()));
    return true;
}

bool MainWindow::openFile(const std::string& fileName) {
    if (busy() || !maySetAsideChanges())
        return false;
    // As if chosen in the open dialog.
    fileNames_.given(FileCommand::Load, fileName);
    return load(fileName);
}

bool MainWindow::maySetAsideChanges() {
    // An unchanged document is set aside without asking.
    if (!workbench_->changed())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Pixmend"),
                    QStringLiteral("Save changes to %1?")
                        .arg(toQString(extractFileName(workbench_->documentFile()))),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        // True only if the save left nothing unsaved, so cancelling its dialog or a failed save
        // keeps the document.
        saveClicked();
        return !workbench_->changed();
    case QMessageBox::Discard:
        return true;
    // Cancel, or closing the box, keeps the document.
    default:
        return false;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing is refused while a command runs, and when the user cancels the save prompt.
    if (busy() || !maySetAsideChanges())
        event->ignore();
    else
        event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only an accepted enter event lets the drop reach dropEvent; while busy the drag is refused.
    if (!busy() && !droppedDxgFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString file = droppedDxgFile(event->mimeData());
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    // openFile checks for a running command and unsaved changes itself, so an accepted drop can
    // still load nothing.
    openFile(QFile::encodeName(file).toStdString());
}

bool MainWindow::busy() const {
    // False while runner_ is not made yet, during the constructor's early steps.
    return runner_ && runner_->busy();
}

bool MainWindow::runLongCommand(const std::function<void()>& command) {
    // A second long command while one runs is refused here and returns false, with no box.
    if (busy())
        return false;
    // run returns only once the worker has ended, and rethrows its failure here, inside
    // runCommand, which reports it.
    return runCommand([this, &command] { runner_->run(command); });
}

void MainWindow::aboutClicked() {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About"), toQString(Workbench::aboutText()),
                    QMessageBox::Ok, this);
    box.exec();
}

bool MainWindow::runCommand(const std::function<void()>& command) {
    // Whatever the command did shows in the title and the picture window,
    // also when it failed part-way.
    struct Shown {
        MainWindow& window;
        // Runs on every way out: the return inside the try, after any of the catches, and when an
        // uncaught exception passes through.
        ~Shown() { window.commandEnded(); }
    } shown{*this};
    try {
        command();
        return true;
    } catch (const CommandCancelled&) {
        // Stopped by the user, who needs no box to say so.
    } catch (const Exception& error) {
        // The reason line is added only when the error carries advice.
        showErrorBox(error.message(), error.advice().empty() ? std::string() : error.reasonLine());
    } catch (const std::bad_alloc&) {
        showErrorBox(kOutOfMemory);
    } catch (const std::exception& error) {
        showErrorBox(error.what());
    }
    // Reached only after one of the catches has handled the failure.
    return false;
}

void MainWindow::showFilesChangedWhileHeld() {
    // The log is the worker's while a command runs: told after it.
    if (busy())
        return;
    // One warning line goes into the Dumper log for each name the call returns.
    for (const std::string& name : filesChangedWhileHeld())
        workbench_->appendLine(LogKind::Stats, "Warning: " + name +
                                                   " was changed by another program; the "
                                                   "pictures stay as they were loaded");
}

void MainWindow::commandEnded() {
    // The steps the command kept, or a history started again by Load.
    if (history_ != nullptr)
        history_->sync();
    showDocumentState();
    if (listEditor_ != nullptr)
        listEditor_->commandEnded();
    if (listEditor_ != nullptr && listEditor_->pictureWindow().isVisible())
        listEditor_->pictureWindow().refresh();
}

void MainWindow::showErrorBox(const std::string& message, const std::string& advice) {
    // errorBoxText shapes the message; the advice, if any, follows after a blank line.
    std::string text = errorBoxText(message);
    if (!advice.empty())
        text += "\n\n" + advice;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Pixmend"),
                    QString::fromStdString(workbench_->nameDecoder().logText(text)),
                    QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::lineAppended(LogKind log, const std::string& line) {
    // Reports made before the initial fill are not shown, since showInitialLogs lists what was
    // already kept.
    if (!showingLogs_)
        return;
    QPlainTextEdit* box = logBox(log);
    box->appendPlainText(QString::fromStdString(workbench_->nameDecoder().logText(line)));
    // The newest line shows, wherever the log was scrolled to.
    showNewestLine(box);
}

void MainWindow::namesCleared() {
    if (showingLogs_)
        nameList_->clear();
}

void MainWindow::nameAdded(const std::string& name) {
    if (showingLogs_)
        addName(name);
}

void MainWindow::addName(const std::string& name) {
    // Sized before it joins the list, which then lays it out once.
    auto* item = new QListWidgetItem(QString::fromStdString(workbench_->nameDecoder().line(name)));
    // Width 0 and a fixed height of 13: with uniform item sizes set, the list can lay out every
    // row from this one size.
    item->setSizeHint(QSize(0, 13));
    nameList_->addItem(item);
}

} // namespace pixmend
