/*
 * Implements the helpers the command tests share. RecordingLog::of filters the recorded lines by
 * log kind, and splitLines cuts captured text into lines. runCli and runCliWithStdout both go
 * through runCliInto, which builds one shell command with every piece single-quoted. It sends
 * standard error, and standard output unless a file is given for it, into files in a temporary
 * folder, waits for the process and reads those files back. sampleAndCorpusLists and listAsTested
 * give the lists a round-trip test runs on; listAsTested passes the compressed form through a
 * Workbench's load, compress and save.
 */
#include "app_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

namespace pixmend::testing {

// Keeps the order of appending, so lines of one log come back in the order they were written.
std::vector<std::string> RecordingLog::of(LogKind log) const {
    std::vector<std::string> result;
    for (const auto& [kind, line] : lines)
        if (kind == log)
            result.push_back(line);
    return result;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // std::getline drops each newline, and a final newline yields no empty last element: "a\nb\n"
    // gives {"a", "b"}.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

namespace {

// Quotes text for the shell. Each embedded quote becomes '\'' (close, escaped quote, reopen), so
// it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

std::string readText(const std::string& path) {
    const auto bytes = readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

} // namespace

namespace {

CliResult runCliInto(const std::vector<std::string>& args, const std::string& workingDir,
                     const std::string& program, const std::optional<std::string>& stdoutPath) {
    // The capture folder lives only for this call, so out and err are read back before it goes out
    // of scope.
    const TempFolder capture;
    // cd runs first, so relative arguments and output names resolve against workingDir while the
    // capture files keep their own full paths.
    std::string command = "cd " + quoted(workingDir) + " && " + quoted(program);
    for (const std::string& arg : args)
        command += " " + quoted(arg);
    command += " >" + quoted(stdoutPath.value_or(capture.file("out"))) + " 2>" +
               quoted(capture.file("err"));
    // std::system returns only after the shell ends. WIFEXITED tells a normal exit from one ended
    // by a signal, which is reported as status -1.
    const int raw = std::system(command.c_str());
    CliResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // When standard output went to the caller's file, out stays empty rather than being read from
    // there.
    if (!stdoutPath)
        result.out = readText(capture.file("out"));
    result.err = readText(capture.file("err"));
    return result;
}

} // namespace

CliResult runCli(const std::vector<std::string>& args, const std::string& workingDir,
                 const std::string& program) {
    return runCliInto(args, workingDir, program, std::nullopt);
}

CliResult runCliWithStdout(const std::vector<std::string>& args, const std::string& workingDir,
                           const std::string& stdoutPath) {
    return runCliInto(args, workingDir, PIXMEND_CLI_PATH, stdoutPath);
}

std::vector<std::string> sampleAndCorpusLists() {
    // The sample comes first. The corpus files follow in directory_iterator order, which is
    // unspecified, and only those ending in .dxg are taken.
    std::vector<std::string> lists{PIXMEND_SOURCE_DIR "/samples/ships.dxg"};
    for (const auto& entry : std::filesystem::directory_iterator(PIXMEND_SOURCE_DIR "/tests/data"))
        if (entry.path().extension() == ".dxg")
            lists.push_back(entry.path().string());
    return lists;
}

std::string listAsTested(Workbench& workbench, const TempFolder& dir, const std::string& list,
                         bool compressed) {
    // The uncompressed form needs no work and leaves the workbench untouched.
    if (!compressed)
        return list;
    workbench.load(list);
    workbench.compress();
    const std::string saved = dir.file("compressed.dxg");
    workbench.save(saved);
    return saved;
}

} // namespace pixmend::testing
