# Sourced by the build scripts: Ninja for a build folder that has no other
# generator yet, when the machine has it (ccache is picked up by CMakeLists.txt).
#   use_ninja_for BUILD_DIR
use_ninja_for() {
  if command -v ninja >/dev/null && [ ! -e "$1/CMakeCache.txt" ]; then
    export CMAKE_GENERATOR=Ninja
  fi
}
