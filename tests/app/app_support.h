// Helpers the command tests share: a folder of their own, a recording log
// and a way to run the command-line companion.
#pragma once

#include "app/commands/workbench.h"
#include "support/temp_folder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pixmend::testing {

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

// A workbench with its log, for a test working in a folder.
struct Bench {
    explicit Bench(const TempFolder&) : workbench(log) {}
    RecordingLog log;
    Workbench workbench;
};

std::vector<std::string> splitLines(const std::string& text);

// The sample and every list of the test corpus.
std::vector<std::string> sampleAndCorpusLists();
// The list itself, or Compress's output of it saved in the folder: the two
// forms the round trips are checked on. Leaves the workbench holding that.
std::string listAsTested(Workbench& workbench, const TempFolder& dir, const std::string& list,
                         bool compressed);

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
