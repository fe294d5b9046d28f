#!/usr/bin/env bash
# Makes the release archive and proves that it works on its own. Builds the plain build
# (tools/build.sh), packs build/libcontainers-VERSION-linux-i386.tar.gz with cpack, unpacks
# it into a fresh folder outside the checkout, moves the build tree out of reach (back in
# place when the script ends, however it ends), and checks the unpacked copy with
# tools/check_install.sh: the layout and version, the tour with --check, and selfcheck.
#   bash tools/release.sh              CI's release stage; the archive stays in build/
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
name=libcontainers-$version-linux-i386
rm -f "build/$name.tar.gz"
(cd build && cpack -G TGZ >/dev/null)
echo "== made build/$name.tar.gz ($(du -k "build/$name.tar.gz" | cut -f1) KB):"
tar tzf "build/$name.tar.gz" | grep -v '/$' | sed "s|^$name/|  |" | grep -v '^  share/doc/libcontainers/examples/' 
echo "  share/doc/libcontainers/examples/: $(tar tzf "build/$name.tar.gz" | grep -c '/examples/.')"' files'

unpacked=$(mktemp -d /tmp/libcontainers-release.XXXXXX)
away=build.out-of-reach.$$
restore() {
  if [ -d "$away" ]; then mv "$away" build; fi
  rm -rf "$unpacked"
}
trap restore EXIT
trap "exit 130" INT TERM
tar xzf "build/$name.tar.gz" -C "$unpacked"
mv build "$away"
bash tools/check_install.sh --selfcheck "$unpacked/$name" "$version"
