// The window as a desktop program: started on a file, the unsaved-work
// question, the recent files and long work on a worker thread.
#include "app/commands/picture_edits.h"
#include "app/window/command_runner.h"
#include "app/window/recent_files.h"

#include "window_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace pixmend {
namespace {

using support::answerBoxesDuring;
using support::closeBoxesDuring;
using support::linesOf;
using support::ScriptedWindow;
using support::toLines;

const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

// Each test starts with no recent files.
class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QSettings(QStringLiteral("Pixmend"), QStringLiteral("Pixmend")).clear();
        std::filesystem::copy_file(kSample, file("ships.dxg"));
    }
    std::string file(const char* name) const { return folder.filePath(name).toStdString(); }

    QTemporaryDir folder;
};

TEST(StartUp, ArgumentsAreAnsweredWithoutAWindow) {
    struct Case {
        QStringList arguments;
        int status;
        const char* start; // of standard output, or of standard error on failure
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: pixmend [FILE]"},
        {{"-h"}, 0, "usage: pixmend [FILE]"},
        {{"--version"}, 0, "pixmend 0.1.0\n"},
        {{"ships.dxg", "--version"}, 0, "pixmend 0.1.0\n"},
        // Mistakes are found before a display is needed, too.
        {{"--bogus"}, 2, "pixmend: unknown option: --bogus\n"},
        {{"-platform", "offscreen", "a.dxg", "b.dxg"}, 2, "pixmend: one FILE at most\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess program;
        // No display at all: answering must not need one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(PIXMEND_GUI_PATH), c.arguments);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.status);
        EXPECT_TRUE(
            (c.status == 0 ? program.readAllStandardOutput() : program.readAllStandardError())
                .startsWith(c.start));
    }
}

// The file named at start-up is loaded as Load loads the file chosen in its
// dialog: the same lines, names and remembered name, and no dialog shown.
TEST_F(Desktop, OpenFileLoadsAsTheDialogWould) {
    ScriptedWindow byName;
    ASSERT_TRUE(byName.window->openFile(file("ships.dxg")));
    EXPECT_TRUE(byName.dialogs->asked.empty());

    ScriptedWindow byDialog;
    byDialog.dialogs->answer = [&](DialogKind, const std::string&) {
        return std::optional<std::string>(file("ships.dxg"));
    };
    byDialog.find<QToolButton>("opendxg")->click();
    for (const char* log : {"stats", "unStats", "compstats"})
        EXPECT_EQ(linesOf(byName.find<QPlainTextEdit>(log)),
                  linesOf(byDialog.find<QPlainTextEdit>(log)));
    EXPECT_EQ(byName.window->workbench().names(), byDialog.window->workbench().names());
    EXPECT_EQ(byName.window->rememberedNames().offered(FileCommand::Load), file("ships.dxg"));
    EXPECT_EQ(byName.window->rememberedNames().offered(FileCommand::Dump), file("ships.bmp"));
    EXPECT_EQ(byName.find<QListWidget>("names")->count(), 5);

    // A file that cannot be loaded shows the error box, as a click would.
    const auto shown =
        closeBoxesDuring([&] { EXPECT_FALSE(byName.window->openFile(file("missing.dxg"))); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(byName.window->workbench().documentFile(), file("ships.dxg"));
}

// After Compress the window asks before the pictures are set aside; each
// answer does what it says.
TEST_F(Desktop, UnsavedChangesQuestion) {
    struct Case {
        const char* name;
        std::vector<QMessageBox::StandardButton> answers;
        std::optional<std::string> saveAnswer; // to the Save dialog
        bool closes;
    };
    const Case cases[] = {
        {"cancel", {QMessageBox::Cancel}, std::nullopt, false},
        {"discard", {QMessageBox::Discard}, std::nullopt, true},
        {"save", {QMessageBox::Save}, "saved.dxg", true},
        {"save cancelled", {QMessageBox::Save}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWindow fixture;
        ASSERT_TRUE(fixture.window->openFile(file("ships.dxg")));
        fixture.window->show();
        // Unchanged pictures close without a question.
        EXPECT_TRUE(fixture.window->maySetAsideChanges());
        fixture.find<QPushButton>("compress")->click();
        ASSERT_TRUE(fixture.window->workbench().changed());
        fixture.dialogs->answer = [&](DialogKind, const std::string&) {
            return c.saveAnswer ? std::optional<std::string>(file(c.saveAnswer->c_str()))
                                : std::nullopt;
        };
        bool closed = false;
        const auto shown = answerBoxesDuring([&] { closed = fixture.window->close(); }, c.answers);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Pixmend");
        EXPECT_EQ(shown[0].text, "Save changes to ships.dxg?");
        EXPECT_EQ(shown[0].buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(fixture.window->isVisible(), !c.closes);
        if (c.saveAnswer) {
            EXPECT_TRUE(QFile::exists(QString::fromStdString(file(c.saveAnswer->c_str()))));
            EXPECT_FALSE(fixture.window->workbench().changed());
        }
    }
}

// Loading another file asks too, and Cancel keeps what is there.
TEST_F(Desktop, LoadingAnotherFileAsksFirst) {
    ScriptedWindow fixture;
    ASSERT_TRUE(fixture.window->openFile(file("ships.dxg")));
    fixture.find<QPushButton>("compress")->click();
    const QStringList compressed = linesOf(fixture.find<QPlainTextEdit>("compstats"));
    auto shown = answerBoxesDuring([&] { fixture.find<QToolButton>("opendxg")->click(); },
                                   {QMessageBox::Cancel});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(fixture.dialogs->asked.empty()) << "no open dialog after Cancel";
    EXPECT_TRUE(fixture.window->workbench().changed());

    shown = answerBoxesDuring([&] { fixture.window->openFile(file("ships.dxg")); },
                              {QMessageBox::Discard});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(fixture.window->workbench().changed());
}

TEST_F(Desktop, RecentFilesKeepTheLastEightOpened) {
    RecentFiles recent;
    for (int i = 0; i < 10; ++i)
        recent.add(QStringLiteral("/files/%1.dxg").arg(i));
    recent.add(QStringLiteral("/files/5.dxg"));
    EXPECT_EQ(recent.files(),
              (QStringList{"/files/5.dxg", "/files/9.dxg", "/files/8.dxg", "/files/7.dxg",
                           "/files/6.dxg", "/files/4.dxg", "/files/3.dxg", "/files/2.dxg"}));
    recent.remove(QStringLiteral("/files/9.dxg"));
    EXPECT_EQ(recent.files().size(), 7);
    EXPECT_EQ(RecentFiles().files(), recent.files()) << "kept in the settings";
}

// The drop-down beside Load lists the files opened, newest first; choosing
// one loads it, and choosing one that is gone removes it with a message.
TEST_F(Desktop, RecentFilesDropDown) {
    ScriptedWindow fixture;
    auto* menu = fixture.find<QMenu>("recentMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(fixture.find<QToolButton>("recentdxg")->menu(), menu);
    emit menu->aboutToShow();
    // The files, then a separator, Unpack... and Pack...
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());

    std::filesystem::copy_file(kSample, file("other.dxg"));
    ASSERT_TRUE(fixture.window->openFile(file("ships.dxg")));
    ASSERT_TRUE(fixture.window->openFile(file("other.dxg")));
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), file("other.dxg"));
    EXPECT_EQ(menu->actions()[1]->text().toStdString(), file("ships.dxg"));

    menu->actions()[1]->trigger();
    EXPECT_EQ(fixture.window->workbench().documentFile(), file("ships.dxg"));
    EXPECT_TRUE(fixture.dialogs->asked.empty());

    std::filesystem::remove(file("other.dxg"));
    emit menu->aboutToShow();
    const auto shown = closeBoxesDuring([&] { menu->actions()[1]->trigger(); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.startsWith(QString::fromStdString(file("other.dxg"))));
    EXPECT_EQ(RecentFiles().files(), QStringList{QString::fromStdString(file("ships.dxg"))});
    EXPECT_EQ(fixture.window->workbench().documentFile(), file("ships.dxg"));
}

// Unpack... writes the list into the folder chosen; Pack... builds it again
// from there, asking about unsaved changes first.
TEST_F(Desktop, UnpackAndPackFromTheDropDown) {
    ScriptedWindow fixture;
    auto* menu = fixture.find<QMenu>("recentMenu");
    const std::string folder = file("unpacked");
    fixture.dialogs->answer = [&](DialogKind kind, const std::string&) {
        EXPECT_EQ(kind, DialogKind::Folder);
        return std::optional(folder);
    };
    ASSERT_TRUE(fixture.window->openFile(file("ships.dxg")));
    emit menu->aboutToShow();
    const QList<QAction*> actions = menu->actions();
    EXPECT_EQ(actions[actions.size() - 2]->text(), QStringLiteral("Unpack\u2026"));
    EXPECT_EQ(actions.back()->text(), QStringLiteral("Pack\u2026"));
    actions[actions.size() - 2]->trigger();
    EXPECT_TRUE(std::filesystem::exists(folder + "/pictures.json"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/0004.png"));

    removePicture(fixture.window->workbench(), 0);
    const auto shown =
        answerBoxesDuring([&] { actions.back()->trigger(); }, {QMessageBox::Discard});
    EXPECT_EQ(shown.size(), 1u) << "asked about the removed picture";
    EXPECT_EQ(fixture.window->workbench().names().size(), 5u);
    EXPECT_TRUE(fixture.window->workbench().changed());
}

// A recording log for the runner, noting the thread each call arrives on.
class ThreadLog : public LogSink {
  public:
    void lineAppended(LogKind, const std::string& line) override {
        lines.push_back(line);
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    }
    std::vector<std::string> lines;
    bool onGuiThread = true;
};

// The command runs on another thread; its lines arrive on the GUI thread in
// the order appended, all before run returns, and what escapes it is thrown
// again.
TEST(CommandRunnerTest, WorkerLinesArriveInOrderOnTheGuiThread) {
    QWidget window;
    ThreadLog log;
    CommandRunner runner(&window, log);
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i)
        expected.push_back(std::to_string(i));
    std::thread::id workerThread;
    runner.run([&] {
        workerThread = std::this_thread::get_id();
        for (const std::string& line : expected)
            runner.lineAppended(LogKind::Stats, line);
    });
    EXPECT_NE(workerThread, std::this_thread::get_id());
    EXPECT_EQ(log.lines, expected);
    EXPECT_TRUE(log.onGuiThread);
    EXPECT_FALSE(runner.busy());
    EXPECT_THROW(runner.run([] { throw std::runtime_error("failed"); }), std::runtime_error);
}

// Work that goes on past half a second shows the progress dialog; its Cancel
// asks the command to stop.
TEST(CommandRunnerTest, ProgressDialogAfterHalfASecondAndCancel) {
    QWidget window;
    ThreadLog log;
    CommandRunner runner(&window, log);
    QElapsedTimer clock;
    qint64 shownAfter = -1;
    QString label;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QProgressDialog* dialog = runner.progressDialog();
        if (!dialog || !dialog->isVisible() || shownAfter >= 0)
            return;
        shownAfter = clock.elapsed();
        label = dialog->labelText();
        if (auto* cancel = dialog->findChild<QPushButton*>())
            cancel->click();
    });
    poll.start();
    clock.start();
    EXPECT_THROW(runner.run([&] {
        runner.started("Dumping", 4, true);
        runner.advanced(1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!runner.cancelRequested() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        runner.finished();
        if (runner.cancelRequested())
            throw CommandCancelled();
    }),
                 CommandCancelled);
    // The clock started a little before the work did.
    EXPECT_GE(shownAfter, CommandRunner::kProgressDelayMs - 5);
    EXPECT_EQ(label, "Dumping... 1 of 4 pictures");
    EXPECT_EQ(runner.progressDialog(), nullptr);
}

} // namespace
} // namespace pixmend
