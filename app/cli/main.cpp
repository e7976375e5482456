// pixmend-cli: the window's commands for scripts and batch jobs, run in the
// order given on one shared state, exactly as clicks would run them.
#include "app/commands/modules.h"
#include "app/commands/process_setup.h"
#include "app/commands/workbench.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: pixmend-cli COMMAND [ARG] [COMMAND [ARG]]...\n"
    "  load FILE      Load; FILE answers the open dialog\n"
    "  save FILE      Save; FILE answers the save dialog\n"
    "  dump FILE      Dump; FILE answers the save-picture dialog\n"
    "  undump FILE    unDump; FILE answers the open-picture dialog\n"
    "  compress       Compress\n"
    "  about          the About line\n"
    "  names          the list box entries, one a line\n"
    "A FILE of - confirms the name the dialog already holds (an empty one cancels).\n"
    "Options, before the first command:\n"
    "  --convert-8bit Compress first brings pictures deeper than 8 bits back\n"
    "                 to their former colour table (the window's check box)\n"
    "  --help         this text\n"
    "  --version      the version\n";

enum class Command { Load, Save, Dump, Undump, Compress, About, Names };

struct Step {
    Command command;
    std::string argument; // the dialog's answer, for the commands that ask
};

struct CommandName {
    std::string_view name;
    Command command;
    bool takesFile;
};

constexpr CommandName kCommands[] = {
    {"load", Command::Load, true},          {"save", Command::Save, true},
    {"dump", Command::Dump, true},          {"undump", Command::Undump, true},
    {"compress", Command::Compress, false}, {"about", Command::About, false},
    {"names", Command::Names, false},
};

class UsageError : public std::exception {
  public:
    explicit UsageError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

std::vector<Step> parseSteps(const std::vector<std::string>& args) {
    std::vector<Step> steps;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const CommandName* found = nullptr;
        for (const CommandName& entry : kCommands)
            if (args[i] == entry.name)
                found = &entry;
        if (found == nullptr)
            throw UsageError("unknown command: " + args[i]);
        Step step{found->command, {}};
        if (found->takesFile) {
            if (i + 1 >= args.size())
                throw UsageError(args[i] + " needs a FILE");
            step.argument = args[++i];
        }
        steps.push_back(std::move(step));
    }
    if (steps.empty())
        throw UsageError("no command given");
    return steps;
}

// Each dialog is answered by the argument of the command that runs it.
class ArgumentDialogs : public pixmend::Dialogs {
  public:
    void answerWith(std::string argument) { answer_ = std::move(argument); }

    std::optional<std::string> execute(pixmend::DialogKind, const std::string& current) override {
        if (answer_ == "-")
            return current.empty() ? std::nullopt : std::optional<std::string>(current);
        if (answer_.empty())
            return std::nullopt;
        return std::filesystem::absolute(answer_).string();
    }

  private:
    std::string answer_;
};

class StdoutLog : public pixmend::LogSink {
  public:
    void lineAppended(pixmend::LogKind, const std::string& line) override {
        std::cout << line << '\n' << std::flush;
    }
};

void runStep(pixmend::Workbench& workbench, ArgumentDialogs& dialogs, const Step& step) {
    dialogs.answerWith(step.argument);
    switch (step.command) {
    case Command::Load:
        workbench.load();
        break;
    case Command::Save:
        workbench.save();
        break;
    case Command::Dump:
        workbench.dump();
        break;
    case Command::Undump:
        workbench.undump();
        break;
    case Command::Compress:
        workbench.compress();
        break;
    case Command::About:
        std::cout << pixmend::Workbench::aboutText() << '\n' << std::flush;
        break;
    case Command::Names:
        for (const std::string& name : workbench.names())
            std::cout << name << '\n';
        std::cout << std::flush;
        break;
    }
}

struct Options {
    bool convertTo8Bit = false;
};

// Takes the options off the front of args.
Options parseOptions(std::vector<std::string>& args) {
    Options options;
    std::size_t used = 0;
    for (; used < args.size() && args[used].starts_with("-"); ++used) {
        if (args[used] == "--convert-8bit")
            options.convertTo8Bit = true;
        else
            throw UsageError("unknown option: " + args[used]);
    }
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(used));
    return options;
}

int runSteps(const Options& options, const std::vector<Step>& steps) {
    pixmend::ModuleLifetime modules;
    ArgumentDialogs dialogs;
    StdoutLog log;
    pixmend::Workbench workbench(dialogs, log);
    workbench.setConvertTo8Bit(options.convertTo8Bit);
    for (const Step& step : steps) {
        try {
            runStep(workbench, dialogs, step);
        } catch (const std::exception& error) {
            std::cout << std::flush;
            std::cerr << pixmend::errorBoxText(error.what()) << '\n';
            return pixmend::exitLeavingHeap(1);
        }
    }
    return pixmend::exitLeavingHeap(0);
}

} // namespace

int main(int argc, char* argv[]) {
    pixmend::tuneHeapForLargeBlocks();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "pixmend-cli " PIXMEND_VERSION "\n";
        return 0;
    }
    Options options;
    std::vector<Step> steps;
    try {
        options = parseOptions(args);
        steps = parseSteps(args);
    } catch (const UsageError& error) {
        std::cerr << "pixmend-cli: " << error.what() << '\n' << kUsage;
        return 2;
    }
    return runSteps(options, steps);
}
