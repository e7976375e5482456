// pixmend-cli: the window's commands for scripts and batch jobs, run in the
// order given on one shared state, exactly as clicks would run them.
#include "app/cli/command_line.h"
#include "app/cli/standard_output.h"
#include "app/cli/terminal_progress.h"
#include "app/commands/command_catalog.h"
#include "app/commands/document_history.h"
#include "app/commands/edit_commands.h"
#include "app/commands/malformed_argument.h"
#include "app/commands/modules.h"
#include "app/commands/process_setup.h"
#include "app/commands/remembered_names.h"
#include "app/commands/workbench.h"
#include "base/errors.h"
#include "base/mapped_file.h"
#include "base/name_text.h"
#include "base/platform.h"
#include "base/safe_file.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace pixmend;
using namespace pixmend::cli;

constexpr const char* kProgram = "pixmend-cli";

// The help around its lists of commands, which come from the command catalog.
constexpr const char* kHelpStart =
    "Usage: pixmend-cli [OPTION]... COMMAND [ARG] [COMMAND [ARG]]...\n"
    "Work on DXG image lists from scripts. The commands run in the order given,\n"
    "on one image list, as clicks in the Pixmend window would run them.\n"
    "\n";

constexpr const char* kHelpEnd =
    "A FILE of - reuses the name the command already has: for dump the DXG file's\n"
    "name with .bmp, for the others the name last given to that command.\n"
    "\n"
    "Options, before the first command:\n"
    "  -q, --quiet          print no log lines and no progress (names, info and\n"
    "                       about still print)\n"
    "      --json           info and check print one JSON document instead of a\n"
    "                       table; standard output then holds only that\n"
    "                       document (log lines go to standard error)\n"
    "      --codepage NAME  code page of the picture names, for reading and for\n"
    "                       names given to rename, set Name= and add: auto (the\n"
    "                       default) finds it from the names (UTF-8, Shift-JIS\n"
    "                       or windows-1252); else any name iconv knows\n"
    "      --convert-8bit   compress first brings pictures deeper than 8 bits back\n"
    "                       to their former colour table (the window's check box)\n"
    "  -h, --help           print this help\n"
    "      --version        print the version\n"
    "\n"
    "Examples:\n"
    "  pixmend-cli load ships.dxg info\n"
    "  pixmend-cli load ships.dxg dump edits/\n"
    "  pixmend-cli load ships.dxg undump edits/ships.0000.bmp compress save new.dxg\n"
    "  pixmend-cli load ships.dxg select ship set PatternWidth=16 save ships.dxg\n"
    "\n"
    "Exit status: 0 when every command succeeded; 1 when one failed (the commands\n"
    "after it do not run) or check found something; 2 for a usage error.\n";

struct Options {
    bool quiet = false;
    bool json = false;
    bool convertTo8Bit = false;
    std::string codePage = kAutoCodePage;
    bool help = false;
    bool version = false;
};

struct Invocation {
    Options options;
    std::vector<ChainStep> steps;
};

std::string help() {
    return kHelpStart + commandListHelp() + "\n" + commandFacesTable() + "\n" + kHelpEnd;
}

Invocation parseArguments(const std::vector<std::string>& args) {
    Invocation invocation;
    Options& options = invocation.options;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-')
            break;
        if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--convert-8bit") {
            options.convertTo8Bit = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--codepage" || arg.starts_with("--codepage=")) {
            if (arg == "--codepage") {
                if (i + 1 >= args.size())
                    throw UsageError("option --codepage needs a NAME");
                options.codePage = args[++i];
            } else {
                options.codePage = arg.substr(std::strlen("--codepage="));
            }
            if (options.codePage == "AUTO" || options.codePage == "Auto")
                options.codePage = kAutoCodePage;
            if (options.codePage != kAutoCodePage && !NameDecoder::knows(options.codePage))
                throw UsageError("unknown code page: " + options.codePage);
        } else {
            throw UsageError("unknown option: " + arg);
        }
    }
    if (options.help || options.version)
        return invocation;
    invocation.steps = parseChain(std::span(args).subspan(i));
    return invocation;
}

// Log lines, one a line, names in them as text.
class StdoutLog : public LogSink {
  public:
    StdoutLog(StandardOutput& out, bool quiet, TerminalProgress& progress)
        : out_(out), quiet_(quiet), progress_(progress) {}
    // The names in the lines read as the workbench's names do.
    void readNamesWith(const NameDecoder& names) { names_ = &names; }

    void lineAppended(LogKind, const std::string& line) override {
        if (quiet_)
            return;
        progress_.wipe();
        const std::string shown = names_ != nullptr ? names_->logLine(line) : escapeControls(line);
        if (toStandardError_) {
            // Standard output holds the JSON document alone.
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", shown.c_str());
            return;
        }
        out_.line(shown);
        out_.flush();
    }

    void sendToStandardError() { toStandardError_ = true; }

  private:
    StandardOutput& out_;
    const NameDecoder* names_ = nullptr;
    bool quiet_;
    TerminalProgress& progress_;
    bool toStandardError_ = false;
};

void printError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

void printUsageError(const std::string& message) {
    printError(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
}

class Runner {
  public:
    explicit Runner(const Options& options)
        : progress_(!options.quiet), log_(out_, options.quiet, progress_),
          workbench_(log_), context_{workbench_, edits_,       fileNames_,
                                     out_,       options.json, options.convertTo8Bit} {
        workbench_.setProgress(progress_);
        // A chain has no Undo: its changes keep no steps.
        workbench_.history().setKeeping(false);
        workbench_.chooseNameEncoding(options.codePage);
        log_.readNamesWith(workbench_.nameDecoder());
        if (options.json)
            log_.sendToStandardError();
    }

    int run(const std::vector<ChainStep>& steps) {
        for (const ChainStep& step : steps) {
            try {
                runCommand(context_, *step.command, step.arguments);
                // What a command read through a mapping must not have
                // changed under it.
                failIfMappedFileChanged();
                out_.flush();
            } catch (const MalformedArgument& error) {
                flushQuietly();
                printUsageError(error.what());
                return 2;
            } catch (const OutputError& error) {
                printError(std::string("standard output: ") + std::strerror(error.systemError()));
                return 1;
            } catch (const Exception& error) {
                flushQuietly();
                printError(names().logLine(errorBoxText(error.message())));
                if (const std::string reason = error.reasonLine(); !reason.empty())
                    printError(names().logLine(reason));
                return 1;
            } catch (const std::bad_alloc&) {
                flushQuietly();
                printError(errorBoxText(kOutOfMemory));
                return 1;
            } catch (const std::exception& error) {
                flushQuietly();
                printError(names().logLine(errorBoxText(error.what())));
                return 1;
            }
        }
        return context_.checkFound ? 1 : 0;
    }

  private:
    // Before an error message: what was printed so far comes first.
    void flushQuietly() { std::fflush(stdout); }

    const NameDecoder& names() const { return workbench_.nameDecoder(); }

    StandardOutput out_;
    RememberedNames fileNames_;
    // On standard error while a long command runs, unless -q.
    TerminalProgress progress_;
    StdoutLog log_;
    Workbench workbench_;
    EditSession edits_{workbench_};
    CommandContext context_;
};

int printAndExit(std::string_view text) {
    StandardOutput out;
    try {
        out.write(text);
        out.flush();
    } catch (const OutputError& error) {
        printError(std::string("standard output: ") + std::strerror(error.systemError()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    tuneHeapForLargeBlocks();
    // A save cut short by Ctrl+C, kill or a closed terminal leaves no work file.
    removeWorkFileOnSignals();
    // A command runs for moments: the lists it loads are mapped, not copied
    // (see the load command), and one that another program cuts short
    // meanwhile ends it with a message.
    endOnCutShortFile("pixmend-cli: Stream read error\n"
                      "pixmend-cli: a file in use was cut short by another program\n");
    // Names travel as UTF-8 inside, whatever the system hands over.
    const std::vector<std::string> given = platform::startProcess(argc, argv);
    // Whole-program fault runs arm a failing system call from outside.
    platform::failCallFromEnvironment();
    const std::vector<std::string> args(given.begin() + (given.empty() ? 0 : 1), given.end());
    Invocation invocation;
    try {
        invocation = parseArguments(args);
    } catch (const UsageError& error) {
        printUsageError(error.what());
        return 2;
    }
    if (invocation.options.help)
        return printAndExit(help());
    if (invocation.options.version)
        return printAndExit("pixmend-cli " PIXMEND_VERSION "\n");
    ModuleLifetime modules;
    std::optional<Runner> runner;
    try {
        runner.emplace(invocation.options);
    } catch (const std::exception& error) {
        // The names' converter could not be set up.
        printError(error.what());
        return 1;
    }
    // Pictures of a large file need not be freed one by one at the end.
    return exitLeavingHeap(runner->run(invocation.steps));
}
