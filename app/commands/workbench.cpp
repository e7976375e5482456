#include "app/commands/workbench.h"

namespace pixmend {

// Placeholder until the commands land.
Workbench::Workbench(Dialogs& dialogs, LogSink& sink) : dialogs_(dialogs), sink_(sink) {}
void Workbench::opendxgClick() {}
void Workbench::savedxgClick() {}
void Workbench::dumpClick() {}
void Workbench::undumpClick() {}
void Workbench::compressClick() {}
std::string Workbench::aboutText() { return {}; }
void Workbench::append(LogKind kind, const std::string& line) {
    logs_[static_cast<std::size_t>(kind)].push_back(line);
    sink_.lineAppended(kind, line);
}
std::string errorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

} // namespace pixmend
