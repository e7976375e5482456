#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a desktop and a
# package manager see: the desktop entry, the AppStream data, both manual
# pages, the installed companion at work, and the Debian package's contents.
# Usage: scripts/check_install.sh [BUILD_DIR]   (default build/, as scripts/build.sh leaves it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
for file in bin/pixmend bin/pixmend-cli \
  share/applications/org.example.pixmend.desktop \
  share/mime/packages/pixmend-dxg.xml \
  share/metainfo/org.example.pixmend.metainfo.xml \
  share/icons/hicolor/scalable/apps/pixmend.svg \
  share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/pixmend.png \
  share/man/man1/pixmend.1 share/man/man1/pixmend-cli.1 \
  share/doc/pixmend/README.md share/doc/pixmend/LICENSE; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done

desktop-file-validate "$share/applications/org.example.pixmend.desktop"
grep -qx 'MimeType=application/x-pixmend-dxg;' "$share/applications/org.example.pixmend.desktop"
grep -q '<glob pattern="\*.dxg"/>' "$share/mime/packages/pixmend-dxg.xml"
appstreamcli validate --no-net "$share/metainfo/org.example.pixmend.metainfo.xml"
for page in pixmend pixmend-cli; do
  # Any complaint of the formatter counts as a failure.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page.1: $warnings" >&2; exit 1; }
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$share/man/man1/$page.1" | grep -q EXAMPLES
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
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/pixmend_*.deb)
contents=$(dpkg-deb -c "$package")
for file in ./usr/bin/pixmend ./usr/bin/pixmend-cli ./usr/share/applications/org.example.pixmend.desktop \
  ./usr/share/man/man1/pixmend-cli.1 ./usr/share/doc/pixmend/LICENSE; do
  grep -q " $file\$" <<<"$contents" || { echo "$package lacks $file" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$package" Depends)
grep -q 'libqt6widgets6' <<<"$depends" || { echo "$package depends on: $depends" >&2; exit 1; }
echo "install check passed: $package"
