#include "app/commands/modules.h"

#include <cstdio>

int main() {
    pixmend::ModuleLifetime modules;
    std::fputs("pixmend-cli: not built yet\n", stderr);
    return 1;
}
