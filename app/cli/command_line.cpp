/*
 * Turns the words after the options into checked chain steps. Each word must name a command, and
 * the words after it go to that command's arguments in their described order before checkArguments
 * validates them. Each command's name and first word are also collected, so chainProblem can
 * refuse the whole chain before any step runs.
 */
#include "app/cli/command_line.h"

#include "app/commands/command_arguments.h"
#include "app/commands/malformed_argument.h"

#include <optional>

namespace pixmend::cli {

std::vector<ChainStep> parseChain(std::span<const std::string> args) {
    std::vector<ChainStep> steps;
    std::vector<ChainedCommand> chain;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const CommandDescription* command = findCommandDescription(args[i]);
        if (command == nullptr)
            throw UsageError(args[i].starts_with("-")
                                 ? "options go before the first command: " + args[i]
                                 : "unknown command: " + args[i]);
        std::vector<std::optional<std::string>> words;
        for (const ArgumentDescription& argument : command->arguments) {
            const bool more = i + 1 < args.size();
            // An absent option takes no word and is recorded as an empty entry. Given [rate=N]
            // FILE and the words rate=5 out.gif, rate= takes rate=5 and FILE takes out.gif; given
            // only out.gif, rate= stays empty and FILE takes out.gif.
            if (argument.kind == ArgumentKind::Option &&
                (!more || !args[i + 1].starts_with(argument.key))) {
                words.emplace_back();
                continue;
            }
            if (!more) {
                // The rest are missing: checkArguments says which command
                // needs them.
                words.resize(command->arguments.size());
                break;
            }
            // A required argument takes the next word whatever it is, even another command's name.
            words.emplace_back(args[++i]);
        }
        try {
            CommandArguments checked = checkArguments(*command, std::move(words));
            const std::string first = checked.words.empty() || !checked.words.front()
                                          ? std::string()
                                          : *checked.words.front();
            chain.push_back({command, first});
            steps.push_back({command, std::move(checked)});
        } catch (const MalformedArgument& error) {
            throw UsageError(error.what());
        }
    }
    if (steps.empty())
        throw UsageError("no command given");
    // A chain that cannot run to its end does not start.
    if (const std::optional<std::string> problem = chainProblem(chain))
        throw UsageError(*problem);
    return steps;
}

} // namespace pixmend::cli
