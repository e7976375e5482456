#!/usr/bin/env bash
# Fails on an include that climbs a layer. Each library sees only its own
# folder and the layers under it:
#   base < imagelist < dib < app/commands < app/cli, app/window, app/web
# The window, the command line and the browser page's binding know nothing
# of each other; no two modules use each other; no library
# includes the tests, benchmarks or tools.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {
  case $1 in
  base) echo "base" ;;
  imagelist) echo "base imagelist" ;;
  dib) echo "base imagelist dib" ;;
  app/commands) echo "base imagelist dib app/commands" ;;
  app/cli) echo "base imagelist dib app/commands app/cli" ;;
  app/window) echo "base imagelist dib app/commands app/window" ;;
  app/web) echo "base imagelist dib app/commands app/web" ;;
  esac
}

status=0
for layer in base imagelist dib app/commands app/cli app/window app/web; do
  read -r -a ok <<<"$(allowed "$layer")"
  while IFS=: read -r file line include; do
    target=${include#*\"}
    target=${target%%\"*}
    folder=${target%/*}
    [[ $folder == "$target" ]] && continue # a header beside the source
    fine=0
    for o in "${ok[@]}"; do
      [[ $folder == "$o" ]] && fine=1
    done
    if ((!fine)); then
      echo "$file:$line: $layer includes $target, which is not under it" >&2
      status=1
    fi
  done < <(grep -n -H -E '^#include "' "$layer"/*.cpp "$layer"/*.h || true)
done

# No two modules (a source and its header) use each other: of any two, one is
# the lower.
while read -r a b; do
  echo "$a and $b include each other" >&2
  status=1
done < <(grep -H -E '^#include "' base/*.cpp base/*.h imagelist/*.cpp imagelist/*.h dib/*.cpp dib/*.h \
  app/*/*.cpp app/*/*.h |
  sed -E 's/^([^:]*)\.(cpp|h):#include "([^"]*)\.h".*/\1 \3/' |
  awk '$1 != $2 { uses[$1 " " $2] = 1 }
       END { for (p in uses) { split(p, m, " "); if (m[1] < m[2] && ((m[2] " " m[1]) in uses)) print p } }')
# Every system call goes through the platform layer (base/platform.h, its
# seam, and one file per system: base/*_posix.cpp, base/*_win32.cpp,
# base/platform_*): no other file of the core or the command line includes a
# system's headers or calls one of its file functions. (iconv and the C
# library's heap tuning are libraries, allowed; Windows' iconv stand-in is the
# layer's.)
system_headers='unistd\.h|fcntl\.h|sys/[a-z_]+\.h|dirent\.h|windows\.h|io\.h|pthread\.h|signal\.h|csignal|termios\.h|poll\.h|shellapi\.h|sched\.h'
system_calls='open|openat|close|read|write|pread|pwrite|lseek|fsync|fdatasync|ftruncate|truncate|stat|lstat|fstat|fstatat|rename|renameat|renameat2|link|linkat|unlink|unlinkat|mkdir|mkdirat|rmdir|flock|fcntl|mmap|munmap|madvise|copy_file_range|opendir|fdopendir|readdir|closedir|isatty|getpid|kill|access|realpath|readlink|sysconf|sched_getaffinity|fopen|CreateFileW|ReplaceFileW|MoveFileExW|LockFileEx'
while IFS= read -r found; do
  echo "$found: a system call outside the platform layer (base/platform.h)" >&2
  status=1
done < <(grep -n -H -E "^#include <($system_headers)>|(^|[^A-Za-z0-9_])(::|std::)($system_calls)\(" \
  base/*.cpp base/*.h imagelist/*.cpp imagelist/*.h dib/*.cpp dib/*.h \
  app/commands/*.cpp app/commands/*.h app/cli/*.cpp app/cli/*.h |
  grep -v -E '^base/(platform[a-z_]*|[a-z_]+_(posix|win32))\.(cpp|h):' || true)
exit $status
