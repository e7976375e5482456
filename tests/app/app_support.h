// Helpers the command tests share: a folder of their own, scripted dialogs,
// a recording log and a way to run the command-line companion.
#pragma once

#include "app/commands/workbench.h"
#include "support/temp_folder.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pixmend::testing {

// Answers the dialogs from a script and records what each was opened on.
class ScriptedDialogs : public Dialogs {
  public:
    struct Shown {
        DialogKind kind;
        std::string current;
    };
    void confirm(std::string path) { answers_.emplace_back(std::move(path)); }
    void cancel() { answers_.emplace_back(std::nullopt); }
    std::optional<std::string> execute(DialogKind kind, const std::string& current) override;

    std::vector<Shown> shown;

  private:
    std::deque<std::optional<std::string>> answers_;
};

// Records every appended line, in order, with its log.
class RecordingLog : public LogSink {
  public:
    void lineAppended(LogKind log, const std::string& line) override {
        lines.emplace_back(log, line);
    }
    void namesCleared() override { names.clear(); }
    void nameAdded(const std::string& name) override { names.push_back(name); }

    // The lines appended to one log.
    std::vector<std::string> of(LogKind log) const;

    std::vector<std::pair<LogKind, std::string>> lines;
    std::vector<std::string> names;
};

// A workbench with its dialogs and log, for a test working in a folder.
struct Bench {
    explicit Bench(const TempFolder&) : workbench(dialogs, log) {}
    ScriptedDialogs dialogs;
    RecordingLog log;
    Workbench workbench;
};

std::vector<std::string> splitLines(const std::string& text);

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs the companion with the given arguments in the folder workingDir.
CliResult runCli(const std::vector<std::string>& args, const std::string& workingDir,
                 const std::string& program = PIXMEND_CLI_PATH);
// The same with standard output sent to the file stdoutPath (out stays empty).
CliResult runCliWithStdout(const std::vector<std::string>& args, const std::string& workingDir,
                           const std::string& stdoutPath);

} // namespace pixmend::testing
