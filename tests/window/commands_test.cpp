// Clicks reach the commands, their lines reach the logs, and the boxes show
// what they should.
#include "window_support.h"

#include "base/errors.h"
#include "dib/dib.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pixmend {
namespace {

using support::answerBoxesDuring;
using support::closeBoxesDuring;
using support::linesOf;
using support::ScriptedWindow;
using support::toLines;

// The sample is found through the source folder given at build time.
const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

void click(const ScriptedWindow& fixture, const char* name) {
    fixture.find<QAbstractButton>(name)->click();
}

// Rows of the "names" list, top to bottom.
QStringList namesShown(const ScriptedWindow& fixture) {
    QStringList names;
    const auto* list = fixture.find<QListWidget>("names");
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Every log box shows exactly the lines the commands hold.
void expectLogsShown(const ScriptedWindow& fixture) {
    // Each box must show the workbench's own lines in order, so a line that was appended but not
    // shown, or shown twice, fails.
    const Workbench& bench = fixture.window->workbench();
    EXPECT_EQ(linesOf(fixture.find<QPlainTextEdit>("stats")), toLines(bench.log(LogKind::Stats)));
    EXPECT_EQ(linesOf(fixture.find<QPlainTextEdit>("unStats")),
              toLines(bench.log(LogKind::UnStats)));
    EXPECT_EQ(linesOf(fixture.find<QPlainTextEdit>("compstats")),
              toLines(bench.log(LogKind::CompStats)));
    EXPECT_EQ(namesShown(fixture), toLines(bench.names()));
}

TEST(WindowCommands, AboutShowsOneBoxWithoutIcon) {
    ScriptedWindow fixture;
    // closeBoxesDuring records each message box shown while the body runs and closes it.
    const auto shown = closeBoxesDuring([&] { click(fixture, "about"); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "About");
    EXPECT_EQ(shown[0].text, QString::fromStdString(Workbench::aboutText()));
    EXPECT_EQ(shown[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(shown[0].buttons, QMessageBox::Ok);
    // The about box asks for no file.
    EXPECT_TRUE(fixture.dialogs->asked.empty());
}

// A failure escaping a command is shown once with the full-stop rule, and the
// window goes on working.
TEST(WindowCommands, ErrorBoxAppliesTheFullStopRule) {
    struct Case {
        const char* message;
        const char* shown;
    };
    // A full stop is added only after a final letter or digit, as in "Stream read error" and
    // "Error 7"; text ending in ")", "." or "!", and empty text, stay as they are.
    const Case cases[] = {
        {"Stream read error", "Stream read error."},
        {"List index out of bounds (3)", "List index out of bounds (3)"},
        {"Bitmap image is not valid.", "Bitmap image is not valid."},
        {"Remember TO SAVE!!!", "Remember TO SAVE!!!"},
        {"Error 7", "Error 7."},
        {"", ""},
    };
    ScriptedWindow fixture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The dialog hook throws while opendxg asks for a file, so the failure escapes the Load
        // command itself.
        fixture.dialogs->answer = [&c](DialogKind,
                                       const std::string&) -> std::optional<std::string> {
            throw EReadError(c.message);
        };
        const auto shown = closeBoxesDuring([&] { click(fixture, "opendxg"); });
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Pixmend");
        EXPECT_EQ(shown[0].text, c.shown);
        EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
        EXPECT_EQ(shown[0].buttons, QMessageBox::Ok);
    }
    // Failures that are not ours are shown the same way.
    const auto shown =
        closeBoxesDuring([&] { fixture.window->runCommand([] { throw std::bad_alloc(); }); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Out of memory.");
    // After seven failures the logs and the list must still match the workbench.
    expectLogsShown(fixture);
}

TEST(WindowCommands, FailedLoadKeepsTheWindowGoing) {
    QTemporaryDir folder;
    ScriptedWindow fixture;
    fixture.dialogs->answer = [&](DialogKind, const std::string&) { return kSample; };
    // The first load succeeds with no box, which gives a known list to compare against later.
    EXPECT_TRUE(closeBoxesDuring([&] { click(fixture, "opendxg"); }).empty());
    const QStringList names = namesShown(fixture);
    ASSERT_FALSE(names.isEmpty());

    const std::string missing = folder.filePath("missing.dxg").toStdString();
    fixture.dialogs->answer = [&](DialogKind, const std::string&) { return missing; };
    // Loading a file that does not exist gives one box that names the file and ends in a full
    // stop.
    const auto shown = closeBoxesDuring([&] { click(fixture, "opendxg"); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.endsWith('.'));
    EXPECT_TRUE(shown[0].text.contains(QString::fromStdString(missing)));
    EXPECT_EQ(namesShown(fixture), names) << "the list keeps the pictures still held";
    expectLogsShown(fixture);
    // The open dialog keeps the name chosen; Dump still offers the name of
    // the file that was loaded.
    EXPECT_EQ(fixture.window->rememberedNames().offered(FileCommand::Load), missing);
    // With no answer set, the dialog counts as cancelled; asked records each dialog's kind and the
    // name it opened on.
    fixture.dialogs->answer = nullptr;
    fixture.dialogs->asked.clear();
    click(fixture, "dump");
    ASSERT_EQ(fixture.dialogs->asked.size(), 1u);
    // The name Dump offers comes from the loaded file with its extension changed, ships.dxg
    // becoming ships.bmp.
    EXPECT_EQ(fixture.dialogs->asked[0].second, PIXMEND_SOURCE_DIR "/samples/ships.bmp");
}

// Each file dialog cancelled runs nothing: no line, no file, no name kept,
// and changed pictures stay changed.
TEST(WindowCommands, CancelledDialogsChangeNothing) {
    QTemporaryDir folder;
    const std::string dxg = folder.filePath("ships.dxg").toStdString();
    // The sample is copied so any saving could only touch the temporary folder. Compress then
    // marks the pictures changed, and the file list is taken after it.
    std::filesystem::copy_file(kSample, dxg);
    ScriptedWindow fixture;
    ASSERT_TRUE(fixture.window->openFile(dxg));
    click(fixture, "compress");
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    const Workbench& bench = fixture.window->workbench();
    // A snapshot of all three logs, compared after every cancelled step.
    const auto lines = [&] {
        return std::vector{bench.log(LogKind::Stats), bench.log(LogKind::UnStats),
                           bench.log(LogKind::CompStats)};
    };
    const auto before = lines();
    const struct {
        const char* button;
        DialogKind dialog;
        FileCommand command;
    } steps[] = {{"savedxg", DialogKind::Save, FileCommand::Save},
                 {"dump", DialogKind::SaveBMP, FileCommand::Dump},
                 {"undump", DialogKind::OpenBMP, FileCommand::Undump}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button);
        // answer is unset, so each dialog is cancelled; the name offered before the click must
        // still be the one offered after it.
        const std::string offered = fixture.window->rememberedNames().offered(step.command);
        fixture.dialogs->asked.clear();
        EXPECT_TRUE(closeBoxesDuring([&] { click(fixture, step.button); }).empty());
        ASSERT_EQ(fixture.dialogs->asked.size(), 1u);
        EXPECT_EQ(fixture.dialogs->asked[0].first, step.dialog);
        EXPECT_EQ(fixture.window->rememberedNames().offered(step.command), offered);
        EXPECT_EQ(lines(), before);
        EXPECT_TRUE(bench.changed());
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), files);
    }
}

TEST(WindowCommands, CancelledLoadChangesNothing) {
    ScriptedWindow fixture;
    fixture.dialogs->answer = [](DialogKind, const std::string&) { return kSample; };
    click(fixture, "opendxg");
    const QStringList names = namesShown(fixture);
    const QStringList stats = linesOf(fixture.find<QPlainTextEdit>("stats"));
    ASSERT_FALSE(names.isEmpty());

    fixture.dialogs->answer = nullptr;
    fixture.dialogs->asked.clear();
    // Loading again with the dialog cancelled shows no box and asks exactly once, for an Open
    // dialog.
    EXPECT_TRUE(closeBoxesDuring([&] { click(fixture, "opendxg"); }).empty());
    ASSERT_EQ(fixture.dialogs->asked.size(), 1u);
    EXPECT_EQ(fixture.dialogs->asked[0].first, DialogKind::Open);
    // The dialog opened on the name it held.
    EXPECT_EQ(fixture.dialogs->asked[0].second, kSample);
    EXPECT_EQ(namesShown(fixture), names);
    EXPECT_EQ(linesOf(fixture.find<QPlainTextEdit>("stats")), stats);
    EXPECT_EQ(fixture.window->rememberedNames().offered(FileCommand::Load), kSample);
}

TEST(WindowCommands, TheListShowsNamesAsText) {
    QTemporaryDir folder;
    const std::string file = folder.filePath("names.dxg").toStdString();
    {
        PictureCollection pictures;
        // Windows-1252, UTF-8, and a name holding a newline.
        for (const char* name : {"caf\xE9", "na\xC3\xAFve", "two\nlines"})
            pictures.addItem().setName(name);
        pictures.saveToFile(file);
    }
    ScriptedWindow fixture;
    fixture.dialogs->answer = [&](DialogKind, const std::string&) { return file; };
    EXPECT_TRUE(closeBoxesDuring([&] { click(fixture, "opendxg"); }).empty());
    // One code page for the whole list: the UTF-8 name reads as Windows-1252.
    EXPECT_EQ(namesShown(fixture),
              (QStringList{QStringLiteral("caf\u00E9"), QStringLiteral("na\u00C3\u00AFve"),
                           QStringLiteral("two\\x0Alines")}));
    // The stored bytes stay as they were.
    EXPECT_EQ(fixture.window->workbench().names()[0], "caf\xE9");
}

// Each button runs its own command with its own dialog, and every line the
// commands append shows in the right box as it is appended.
TEST(WindowCommands, EveryButtonRunsItsCommand) {
    QTemporaryDir folder;
    ScriptedWindow fixture;
    const std::string pictures = folder.filePath("ships.bmp").toStdString();
    const std::string saved = folder.filePath("saved.dxg").toStdString();
    // Open gets the sample, Save gets saved.dxg, and every other kind falls out of the switch to
    // ships.bmp in the folder, so Dump writes the very file that Undump then reads back.
    fixture.dialogs->answer = [&](DialogKind kind, const std::string&) {
        switch (kind) {
        case DialogKind::Open:
            return kSample;
        case DialogKind::Save:
            return saved;
        case DialogKind::SaveBMP:
        case DialogKind::OpenBMP:
        case DialogKind::Folder:
        case DialogKind::SavePalette:
        case DialogKind::OpenPalette:
        case DialogKind::SaveAnimation:
            break;
        }
        return pictures;
    };

    // The commands that need pictures are offered once there are some.
    for (const char* button : {"dump", "undump", "compress"})
        EXPECT_FALSE(fixture.find<QAbstractButton>(button)->isEnabled()) << button;

    const struct {
        const char* button;
        std::optional<DialogKind> dialog; // Compress asks for nothing
    } steps[] = {{"opendxg", DialogKind::Open},
                 {"dump", DialogKind::SaveBMP},
                 {"undump", DialogKind::OpenBMP},
                 {"compress", std::nullopt},
                 {"savedxg", DialogKind::Save}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button);
        fixture.dialogs->asked.clear();
        // Any box shown counts as a failure and its text is reported. A step with a dialog must
        // ask exactly one dialog of the right kind, and Compress must ask none.
        const auto shown = closeBoxesDuring([&] { click(fixture, step.button); });
        for (const auto& box : shown)
            ADD_FAILURE() << box.text.toStdString();
        ASSERT_EQ(fixture.dialogs->asked.size(), step.dialog ? 1u : 0u);
        if (step.dialog) {
            EXPECT_EQ(fixture.dialogs->asked[0].first, *step.dialog);
        }
        expectLogsShown(fixture);
    }
    for (const char* button : {"dump", "undump", "compress"})
        EXPECT_TRUE(fixture.find<QAbstractButton>(button)->isEnabled()) << button;
    // Each log must have gained more than six lines across the five commands.
    EXPECT_GT(fixture.window->workbench().log(LogKind::Stats).size(), 6u);
    EXPECT_GT(fixture.window->workbench().log(LogKind::UnStats).size(), 6u);
    EXPECT_GT(fixture.window->workbench().log(LogKind::CompStats).size(), 6u);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(saved)).isFile());
}

// The check box is Compress's switch: the 24-bit title comes out of
// Compress at 8 bits only while it is checked, and unchecking turns it off.
TEST(WindowCommands, ConvertToEightBitsCheckBoxSwitchesCompress) {
    QTemporaryDir folder;
    ScriptedWindow fixture;
    Workbench& workbench = fixture.window->workbench();
    fixture.dialogs->answer = [&](DialogKind, const std::string&) { return kSample; };
    auto* make8 = fixture.find<QCheckBox>("make8");
    // Bit depth of item 3's picture, or 0 when that graphic is not a Dib.
    const auto titleBits = [&] {
        const auto* dib =
            dynamic_cast<const Dib*>(workbench.imageList().items().items(3).picture().graphic());
        return dib != nullptr ? dib->bitCount() : 0;
    };
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked);
        if (make8->isChecked() != checked)
            make8->click();
        // Loading again after a Compress first asks about the compressed
        // pictures; they are discarded.
        const bool compressed = workbench.changed();
        // In the first pass nothing has changed yet, so no box appears. In the second pass the
        // earlier Compress left changes, and the single question is answered with Discard.
        const auto shown = answerBoxesDuring(
            [&] {
                click(fixture, "opendxg");
                click(fixture, "compress");
            },
            {QMessageBox::Discard});
        ASSERT_EQ(shown.size(), compressed ? 1u : 0u);
        if (compressed) {
            EXPECT_EQ(shown[0].text, "Save changes to ships.dxg?");
        }
        EXPECT_EQ(titleBits(), checked ? 8 : 24);
    }
    // keeptrans ends up checked and disabled.
    EXPECT_TRUE(fixture.find<QCheckBox>("keeptrans")->isChecked());
    EXPECT_FALSE(fixture.find<QCheckBox>("keeptrans")->isEnabled());
}

} // namespace
} // namespace pixmend
