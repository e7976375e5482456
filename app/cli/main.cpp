// pixmend-cli: the window's commands for scripts and batch jobs, run in the
// order given on one shared state, exactly as clicks would run them.
#include "app/cli/terminal_progress.h"
#include "app/commands/edit_commands.h"
#include "app/commands/file_rules.h"
#include "app/commands/info_report.h"
#include "app/commands/modules.h"
#include "app/commands/process_setup.h"
#include "app/commands/remembered_names.h"
#include "app/commands/workbench.h"
#include "base/errors.h"
#include "base/mapped_file.h"
#include "base/name_text.h"
#include "base/safe_file.h"
#include "base/stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kProgram = "pixmend-cli";

constexpr const char* kHelp =
    "Usage: pixmend-cli [OPTION]... COMMAND [ARG] [COMMAND [ARG]]...\n"
    "Work on DXG image lists from scripts. The commands run in the order given,\n"
    "on one image list, as clicks in the Pixmend window would run them.\n"
    "\n"
    "Commands:\n"
    "  load FILE     read the DXG file FILE\n"
    "  save FILE     write the image list to the DXG file FILE (nothing is written\n"
    "                to a DXG file before this)\n"
    "  dump FILE     write every picture to its own BMP file, numbered from 0 in\n"
    "                hexadecimal: FILE ships.bmp gives ships.0000.bmp ... ships.0009.bmp,\n"
    "                ships.000A.bmp ...; a FILE that is a folder, or ends in /, puts\n"
    "                them in that folder under the DXG file's name; a PNG, JPEG or GIF\n"
    "                stored under another program's kind goes to .png, .jpg or .gif\n"
    "  undump FILE   read every picture back from the numbered BMP files; FILE is\n"
    "                any one file of the set; names and settings stay as they are\n"
    "  compress      turn every picture into a DIB, run-length compressing the 4-\n"
    "                and 8-bit ones, and report the new size beside the old\n"
    "  names         print the pictures' names, one a line\n"
    "  info          print each picture's kind, size, bit depth, compression,\n"
    "                payload bytes, pattern and skip sizes and transparent colour,\n"
    "                and (column more) the settings other programs stored\n"
    "  about         print the copyright line\n"
    "\n"
    "Edit commands, acting on the selected picture:\n"
    "  select N|NAME   select the picture at index N (from 0) or the first named NAME\n"
    "  rename NAME     rename the selected picture\n"
    "  set PROP=VALUE  set one of its eight settings (Name, PatternWidth, PatternHeight,\n"
    "                  SkipWidth, SkipHeight, SystemMemory, Transparent,\n"
    "                  TransparentColor); VALUE as info prints it: an integer, true or\n"
    "                  false, a colour identifier such as clFuchsia, #RRGGBB or an integer;\n"
    "                  or a setting another program stored (info's more column), such\n"
    "                  as x=5, which keeps its kind\n"
    "  add FILE        append the BMP or DIB file FILE as a new picture named as the\n"
    "                  file without folder and extension, and select it\n"
    "  replace FILE    the selected picture takes FILE's image; name and settings stay\n"
    "  remove          remove the selected picture; the next one becomes selected\n"
    "  move N          move the selected picture to index N\n"
    "  export FILE     write the selected picture as dump writes it\n"
    "A FILE of - reuses the name the command already has: for dump the DXG file's\n"
    "name with .bmp, for the others the name last given to that command.\n"
    "\n"
    "Options, before the first command:\n"
    "  -q, --quiet          print no log lines and no progress (names, info and\n"
    "                       about still print)\n"
    "      --json           info prints one JSON document instead of a table\n"
    "      --codepage NAME  code page of picture names that are not valid UTF-8\n"
    "                       (default windows-1252; any name iconv knows, e.g. shift_jis)\n"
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
    "after it do not run); 2 for a usage error.\n";

enum class Command { Load, Save, Dump, Undump, Compress, About, Names, Info };

struct CommandName {
    std::string_view name;
    Command command;
    bool takesFile;
};

constexpr CommandName kCommands[] = {
    {"load", Command::Load, true},          {"save", Command::Save, true},
    {"dump", Command::Dump, true},          {"undump", Command::Undump, true},
    {"compress", Command::Compress, false}, {"about", Command::About, false},
    {"names", Command::Names, false},       {"info", Command::Info, false},
};

struct Step {
    const CommandName* command;
    std::string argument; // the dialog's answer, for the commands that ask
    // The edit commands have no dialog; their argument is checked when parsed.
    std::optional<pixmend::EditStep> edit;
};

struct Options {
    bool quiet = false;
    bool json = false;
    bool convertTo8Bit = false;
    std::string codePage = pixmend::kDefaultCodePage;
    bool help = false;
    bool version = false;
};

struct Invocation {
    Options options;
    std::vector<Step> steps;
};

// A mistake in how the program was called; nothing of the image list is at
// fault. Reported in one line with a pointer to --help, status 2.
class UsageError : public std::exception {
  public:
    explicit UsageError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// Standard output could not take what was written.
class OutputError : public std::exception {
  public:
    explicit OutputError(int systemError) : systemError_(systemError) {}
    const char* what() const noexcept override { return "write error"; }
    int systemError() const { return systemError_; }

  private:
    int systemError_;
};

const CommandName* findCommand(std::string_view name) {
    for (const CommandName& entry : kCommands)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

// An edit command at args[i] and its argument, if it takes one (i moves past it).
Step parseEditStep(const pixmend::EditCommandName& command, const std::vector<std::string>& args,
                   std::size_t& i) {
    std::string argument;
    if (command.takesArgument) {
        if (i + 1 >= args.size())
            throw UsageError(std::string(command.name) + " needs an argument");
        argument = args[++i];
    }
    try {
        return Step{nullptr, {}, pixmend::parseEditStep(command, std::move(argument))};
    } catch (const pixmend::MalformedArgument& error) {
        throw UsageError(error.what());
    }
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
            if (!pixmend::NameDecoder::knows(options.codePage))
                throw UsageError("unknown code page: " + options.codePage);
        } else {
            throw UsageError("unknown option: " + arg);
        }
    }
    if (options.help || options.version)
        return invocation;
    for (; i < args.size(); ++i) {
        if (const pixmend::EditCommandName* edit = pixmend::findEditCommand(args[i])) {
            invocation.steps.push_back(parseEditStep(*edit, args, i));
            continue;
        }
        const CommandName* command = findCommand(args[i]);
        if (command == nullptr)
            throw UsageError(args[i].starts_with("-")
                                 ? "options go before the first command: " + args[i]
                                 : "unknown command: " + args[i]);
        Step step{command, {}, {}};
        if (command->takesFile) {
            if (i + 1 >= args.size())
                throw UsageError(std::string(command->name) + " needs a FILE");
            step.argument = args[++i];
            if (step.argument.empty())
                throw UsageError(std::string(command->name) + ": the FILE is empty");
        }
        invocation.steps.push_back(std::move(step));
    }
    if (invocation.steps.empty())
        throw UsageError("no command given");
    return invocation;
}

// Everything for standard output goes through here, so a failed write (a
// full disk, /dev/full) is noticed and reported instead of lost.
class StandardOutput {
  public:
    void write(std::string_view text) {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
            fail();
    }
    void line(std::string_view text) {
        write(text);
        write("\n");
    }
    void flush() {
        if (std::fflush(stdout) != 0)
            fail();
    }

  private:
    [[noreturn]] void fail() {
        const int reason = errno != 0 ? errno : EIO;
        // What is still buffered would fail again at exit.
        std::clearerr(stdout);
        throw OutputError(reason);
    }
};

bool isFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The file a command's argument names, made absolute: "-" reuses the name
// the command offers (a usage error when it has none), and a folder given to
// dump takes the offered name inside it. The names remember the file.
std::string fileOf(pixmend::FileCommand command, std::string_view commandName,
                   const std::string& argument, pixmend::RememberedNames& names) {
    const std::string& offered = names.offered(command);
    if (argument == "-") {
        if (offered.empty())
            throw UsageError(std::string(commandName) + ": no file name to use");
        return offered;
    }
    std::string chosen = std::filesystem::absolute(argument).string();
    if (command == pixmend::FileCommand::Dump && !offered.empty() &&
        (chosen.ends_with('/') || isFolder(chosen))) {
        if (!chosen.ends_with('/'))
            chosen += '/';
        chosen += pixmend::extractFileName(offered);
    }
    names.given(command, chosen);
    return chosen;
}

// Log lines, one a line, names in them as text.
class StdoutLog : public pixmend::LogSink {
  public:
    StdoutLog(StandardOutput& out, const pixmend::NameDecoder& names, bool quiet,
              pixmend::TerminalProgress& progress)
        : out_(out), names_(names), quiet_(quiet), progress_(progress) {}

    void lineAppended(pixmend::LogKind, const std::string& line) override {
        if (quiet_)
            return;
        progress_.wipe();
        out_.line(names_.line(line));
        out_.flush();
    }

  private:
    StandardOutput& out_;
    const pixmend::NameDecoder& names_;
    bool quiet_;
    pixmend::TerminalProgress& progress_;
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
        : options_(options), names_(options.codePage), progress_(!options.quiet),
          log_(out_, names_, options.quiet, progress_), workbench_(log_) {
        workbench_.setProgress(progress_);
    }

    int run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            try {
                runStep(step);
                // What a command read through a mapping must not have
                // changed under it.
                pixmend::failIfMappedFileChanged();
                out_.flush();
            } catch (const UsageError& error) {
                flushQuietly();
                printUsageError(error.what());
                return 2;
            } catch (const OutputError& error) {
                printError(std::string("standard output: ") + std::strerror(error.systemError()));
                return 1;
            } catch (const pixmend::Exception& error) {
                flushQuietly();
                printError(names_.line(pixmend::errorBoxText(error.message())));
                if (const std::string reason = error.reasonLine(); !reason.empty())
                    printError(names_.line(reason));
                return 1;
            } catch (const std::bad_alloc&) {
                flushQuietly();
                printError(pixmend::errorBoxText(pixmend::kOutOfMemory));
                return 1;
            } catch (const std::exception& error) {
                flushQuietly();
                printError(names_.line(pixmend::errorBoxText(error.what())));
                return 1;
            }
        }
        return 0;
    }

  private:
    void runStep(const Step& step) {
        if (step.edit) {
            runEdit(*step.edit);
            return;
        }
        switch (step.command->command) {
        case Command::Load: {
            const std::string file =
                fileOf(pixmend::FileCommand::Load, "load", step.argument, fileNames_);
            workbench_.load(file);
            fileNames_.loaded(file);
            break;
        }
        case Command::Save:
            workbench_.save(fileOf(pixmend::FileCommand::Save, "save", step.argument, fileNames_));
            break;
        case Command::Dump:
            // Without pictures there is nothing to name.
            if (hasPictures())
                workbench_.dump(
                    fileOf(pixmend::FileCommand::Dump, "dump", step.argument, fileNames_));
            break;
        case Command::Undump:
            if (hasPictures())
                workbench_.undump(
                    fileOf(pixmend::FileCommand::Undump, "undump", step.argument, fileNames_));
            break;
        case Command::Compress:
            workbench_.compress({options_.convertTo8Bit});
            break;
        case Command::About:
            out_.line(pixmend::Workbench::aboutText());
            break;
        case Command::Names:
            for (const std::string& name : workbench_.names())
                out_.line(names_.line(name));
            break;
        case Command::Info:
            info();
            break;
        }
    }

    bool hasPictures() { return workbench_.imageList().items().count() > 0; }

    void info() {
        const pixmend::PictureCollection& pictures = workbench_.imageList().items();
        if (options_.json) {
            const std::string& file = workbench_.loadName();
            out_.write(pixmend::infoJson(file.empty() ? std::nullopt : std::optional(file),
                                         pictures, names_));
        } else {
            out_.write(pixmend::infoTable(pictures, names_));
        }
    }

    void runEdit(pixmend::EditStep step) {
        using pixmend::EditCommand;
        if (step.command == EditCommand::Add || step.command == EditCommand::Replace ||
            step.command == EditCommand::Export)
            step.argument = std::filesystem::absolute(step.argument).string();
        edits_.run(step);
    }

    // Before an error message: what was printed so far comes first.
    void flushQuietly() { std::fflush(stdout); }

    const Options& options_;
    StandardOutput out_;
    pixmend::NameDecoder names_;
    // The names "-" reuses.
    pixmend::RememberedNames fileNames_;
    // On standard error while a long command runs, unless -q.
    pixmend::TerminalProgress progress_;
    StdoutLog log_;
    pixmend::Workbench workbench_;
    pixmend::EditSession edits_{workbench_, names_};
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
    pixmend::tuneHeapForLargeBlocks();
    // A save cut short by Ctrl+C, kill or a closed terminal leaves no work file.
    pixmend::removeWorkFileOnSignals();
    // A command runs for moments: files it loads are mapped, not copied, and
    // one that another program cuts short meanwhile ends it with a message.
    pixmend::setWholeFileReading(pixmend::WholeFileReading::Map);
    pixmend::endOnCutShortFile("pixmend-cli: Stream read error\n"
                               "pixmend-cli: a file in use was cut short by another program\n");
    const std::vector<std::string> args(argv + 1, argv + argc);
    Invocation invocation;
    try {
        invocation = parseArguments(args);
    } catch (const UsageError& error) {
        printUsageError(error.what());
        return 2;
    }
    if (invocation.options.help)
        return printAndExit(kHelp);
    if (invocation.options.version)
        return printAndExit("pixmend-cli " PIXMEND_VERSION "\n");
    pixmend::ModuleLifetime modules;
    std::optional<Runner> runner;
    try {
        runner.emplace(invocation.options);
    } catch (const std::exception& error) {
        // The names' converter could not be set up.
        printError(error.what());
        return 1;
    }
    // Pictures of a large file need not be freed one by one at the end.
    return pixmend::exitLeavingHeap(runner->run(invocation.steps));
}
