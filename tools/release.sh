#!/usr/bin/env bash
# Makes the release archive and proves that it works on its own. Builds the plain build
# (tools/build.sh), packs build/libcontainers-VERSION-linux-i386.tar.gz with cpack, unpacks
# it into a fresh folder outside the checkout, moves the build tree out of reach (back in
# place when the script ends, however it ends), and checks the unpacked copy with
# tools/check_install.sh: the layout and version, the examples with --check, and selfcheck.
# Before that, it installs the build with cmake --install into another fresh folder and
# checks that the installed tree is the archive's, file for file and byte for byte (the
# archive has INSTALL and LICENSE at its top besides).
#   bash tools/release.sh              CI's release stage; the archive stays in build/
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
name=libcontainers-$version-linux-i386
rm -f "build/$name.tar.gz"
source tools/progress.sh
echo "== packing the archive (cpack)"
ticking "cpack" bash -c 'cd build && cpack -G TGZ >/dev/null'
echo "== made build/$name.tar.gz ($(du -k "build/$name.tar.gz" | cut -f1) KB):"
tar tzf "build/$name.tar.gz" | grep -v '/$' | sed "s|^$name/|  |" | grep -v '^  share/doc/libcontainers/examples/' 
echo "  share/doc/libcontainers/examples/: $(tar tzf "build/$name.tar.gz" | grep -c '/examples/.')"' files'

unpacked=$(mktemp -d /tmp/libcontainers-release.XXXXXX)
installed=$(mktemp -d /tmp/libcontainers-installed.XXXXXX)
away=build.out-of-reach.$$
restore() {
  if [ -d "$away" ]; then mv "$away" build; fi
  rm -rf "$unpacked" "$installed"
}
trap restore EXIT
trap "exit 130" INT TERM
tar xzf "build/$name.tar.gz" -C "$unpacked"

cmake --install build --prefix "$installed" >/dev/null
files() { (cd "$1" && find . -type f | sort); }
if ! diff <(files "$unpacked/$name" | grep -vx './INSTALL\|./LICENSE') <(files "$installed") >&2; then
  echo "release: the archive (<) and the installed tree (>) hold other files" >&2
  exit 1
fi
while read -r file; do
  cmp "$unpacked/$name/$file" "$installed/$file" >&2 ||
    { echo "release: $file differs between the archive and the installed tree" >&2; exit 1; }
done < <(files "$installed")
echo "== cmake --install makes the archive's tree, byte for byte: $(files "$installed" | wc -l) files"

mv build "$away"
bash tools/check_install.sh --selfcheck "$unpacked/$name" "$version"
