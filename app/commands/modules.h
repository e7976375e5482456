// Runs every module's one-time set-up for as long as it lives.
#pragma once

namespace pixmend {

class ModuleLifetime {
  public:
    ModuleLifetime();
    ~ModuleLifetime();
    ModuleLifetime(const ModuleLifetime&) = delete;
    ModuleLifetime& operator=(const ModuleLifetime&) = delete;
};

} // namespace pixmend
