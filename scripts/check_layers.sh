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
exit $status
