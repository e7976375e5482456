// Runs every module's clean-up when it ends.
#pragma once

namespace pixmend {

class ModuleLifetime {
  public:
    ModuleLifetime() = default;
    ~ModuleLifetime();
    ModuleLifetime(const ModuleLifetime&) = delete;
    ModuleLifetime& operator=(const ModuleLifetime&) = delete;
};

} // namespace pixmend
