#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a desktop and a
# package manager see: the desktop entry, the AppStream data, both manual
# pages, the installed companion at work, and the Debian package: its
# contents, lintian's verdict and the hardening of its programs.
# Usage: scripts/check_install.sh [BUILD_DIR]   (default build/, as scripts/build.sh leaves it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
prefix=$(mktemp -d)
checks=$(mktemp -d)
trap 'rm -rf "$prefix" "$checks"' EXIT
command -v lintian >/dev/null && command -v hardening-check >/dev/null ||
  { echo "lintian and hardening-check (devscripts) are needed: scripts/setup.sh installs them" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
for file in bin/pixmend bin/pixmend-cli \
  share/applications/io.github.pixmend.Pixmend.desktop \
  share/mime/packages/pixmend-dxg.xml share/thumbnailers/pixmend.thumbnailer \
  share/metainfo/io.github.pixmend.Pixmend.metainfo.xml \
  share/icons/hicolor/scalable/apps/pixmend.svg \
  share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/pixmend.png \
  share/man/man1/pixmend.1.gz share/man/man1/pixmend-cli.1.gz \
  share/doc/pixmend/README.md share/doc/pixmend/copyright share/doc/pixmend/changelog.gz; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done

desktop-file-validate "$share/applications/io.github.pixmend.Pixmend.desktop"
grep -qx 'MimeType=application/x-pixmend-dxg;' "$share/applications/io.github.pixmend.Pixmend.desktop"
grep -q '<glob pattern="\*.dxg"/>' "$share/mime/packages/pixmend-dxg.xml"
# The MIME type beside the system's own: a DXG file is named by its bytes
# even without its extension, ahead of JPEG XL (whose signature it shares),
# and a JPEG XL codestream stays one.
mkdir -p "$checks/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$share/mime/packages/pixmend-dxg.xml" \
  "$checks/mime/packages/"
update-mime-database "$checks/mime" 2>/dev/null
cp samples/ships.dxg "$checks/ships"
printf '\377\012\000\000\000\000\000\000' >"$checks/codestream"
mime_type() { XDG_DATA_HOME="$checks" XDG_DATA_DIRS="$checks" gio info -a standard::content-type "$1" |
  sed -n 's/^ *standard::content-type: //p'; }
[ "$(mime_type "$checks/ships")" = application/x-pixmend-dxg ] ||
  { echo "a DXG file without its extension is $(mime_type "$checks/ships")" >&2; exit 1; }
[ "$(mime_type "$checks/codestream")" = image/jxl ] ||
  { echo "a JPEG XL codestream is $(mime_type "$checks/codestream")" >&2; exit 1; }
rm -rf "${checks:?}/mime" "$checks/ships" "$checks/codestream"
# The thumbnailer entry names the MIME type and runs the installed companion
# as file managers run it (%s the size, %i the file, %o the PNG).
thumbnailer=$share/thumbnailers/pixmend.thumbnailer
grep -qx 'MimeType=application/x-pixmend-dxg;' "$thumbnailer"
exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
argv=()
for word in $exec_line; do
  case $word in
  %s) argv+=(64) ;; %i) argv+=(samples/ships.dxg) ;; %o) argv+=("$checks/thumbnail.png") ;; *) argv+=("$word") ;;
  esac
done
PATH="$prefix/bin:$PATH" timeout 10 "${argv[@]}"
[ "$(identify -format '%w' "$checks/thumbnail.png")" = 64 ] ||
  { echo "the thumbnailer wrote no 64-pixel PNG" >&2; exit 1; }
rm -f "$checks/thumbnail.png"
appstreamcli validate --no-net "$share/metainfo/io.github.pixmend.Pixmend.metainfo.xml"
for page in pixmend pixmend-cli; do
  # Any complaint of the formatter counts as a failure.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page.1: $warnings" >&2; exit 1; }
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$share/man/man1/$page.1.gz" | grep -q EXAMPLES
done

# The installed programs answer without a window, and the companion works
# from its read-only home.
"$prefix/bin/pixmend" --version | grep -q '^pixmend '
"$prefix/bin/pixmend-cli" --version | grep -q '^pixmend-cli '
work=$prefix/work
mkdir -p "$work"
chmod a-w "$prefix/bin"
"$prefix/bin/pixmend-cli" load samples/ships.dxg save "$work/copy.dxg" >/dev/null
cmp samples/ships.dxg "$work/copy.dxg"
chmod u+w "$prefix/bin"

# The Debian package, with the dependencies dpkg-shlibdeps found.
rm -f "$build"/pixmend_*.deb
(cd "$build" && timeout 300 cpack -G DEB >/dev/null)
package=$(ls "$build"/pixmend_*.deb)
contents=$(dpkg-deb -c "$package")
for file in ./usr/bin/pixmend ./usr/bin/pixmend-cli ./usr/share/applications/io.github.pixmend.Pixmend.desktop \
  ./usr/share/thumbnailers/pixmend.thumbnailer \
  ./usr/share/man/man1/pixmend-cli.1.gz ./usr/share/doc/pixmend/copyright ./usr/share/doc/pixmend/changelog.gz; do
  grep -q " $file\$" <<<"$contents" || { echo "$package lacks $file" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$package" Depends)
grep -q 'libqt6widgets6' <<<"$depends" || { echo "$package depends on: $depends" >&2; exit 1; }
grep -q 'libspng0' <<<"$depends" || { echo "$package depends on: $depends" >&2; exit 1; }
unpacked=$checks/unpacked
dpkg-deb -x "$package" "$unpacked"
version=$(dpkg-deb -f "$package" Version)
zcat "$unpacked/usr/share/doc/pixmend/changelog.gz" | head -1 | grep -q "^pixmend ($version) " ||
  { echo "the changelog's latest entry is not version $version" >&2; exit 1; }
# The debug information the packaged programs were stripped of, by build ID.
for program in "$unpacked"/usr/bin/*; do
  id=$(readelf -n "$program" | sed -n 's/^ *Build ID: //p')
  [ -s "$build/debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] ||
    { echo "no debug information kept for ${program#"$unpacked"}" >&2; exit 1; }
done

# lintian, as an ordinary user (it warns against root): as root, the user
# nobody runs it on a copy of the package in a folder of its own.
mkdir "$checks/lintian"
cp "$package" "$checks/lintian/"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$checks/lintian"
  chmod a+x "$checks"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
"${as_user[@]}" env -i HOME="$checks/lintian" TMPDIR="$checks/lintian" PATH=/usr/bin:/bin LC_ALL=C.UTF-8 \
  timeout 300 lintian --fail-on error,warning "$checks/lintian/${package##*/}" ||
  { echo "lintian finds fault with $package" >&2; exit 1; }

# hardening-check on the packaged programs: every line must say yes, but for
# stack-clash protection. With it the compiler reserves a stack frame of a page
# (4 KiB) or more a page at a time, touching each ("sub $0x1000,%rsp" then
# "orq $0x0,(%rsp)"), and only a frame too large to unroll gets a loop;
# hardening-check looks for the loop alone, so a program with no such frame
# shows "unknown". That is accepted when every compilation of the build had the
# flag and the disassembly shows no page or more of stack taken untouched.
# (pixmend-cli also holds the static C++ runtime, whose few variable-size
# buffers for formatting numbers are built without probes, as in Debian's
# shared runtime that pixmend loads.)
compilations=$(grep -c '"command":' "$build/compile_commands.json")
clash_protected=$(grep '"command":' "$build/compile_commands.json" | grep -c -- -fstack-clash-protection || true)
unprobed_frames() { # prints each instruction that takes a page or more of stack without touching it
  timeout 120 objdump -d --no-show-raw-insn "$1" | awk '
    pending { if ($0 !~ /or[lq]? +\$0x0,\(%rsp\)/) print pending; pending = "" }
    /sub +\$0x[0-9a-f]+,%rsp/ {
      bytes = $0; sub(/.*\$0x/, "", bytes); sub(/,.*/, "", bytes)
      if (length(bytes) >= 4 && length(bytes) < 16) pending = $0   # 16 digits: a negative one
    }'
}
for program in "$unpacked"/usr/bin/*; do
  report=$(timeout 120 hardening-check "$program" || true)
  echo "$report"
  for line in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
    "Read-only relocations" "Immediate binding" "Stack clash protection" "Control flow integrity"; do
    value=$(sed -n "s/^ $line: //p" <<<"$report")
    case $value in
    yes*) continue ;;
    unknown*)
      if [ "$line" = "Stack clash protection" ] && [ "$clash_protected" -eq "$compilations" ] &&
        [ -z "$(unprobed_frames "$program")" ]; then
        continue
      fi ;;
    esac
    echo "${program#"$unpacked"}: $line: ${value:-not reported}" >&2
    exit 1
  done
done
echo "install check passed: $package"
