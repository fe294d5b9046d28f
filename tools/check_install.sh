#!/usr/bin/env bash
# Checks an installed or unpacked libcontainers tree: the files of the layout are there, the
# plugin carries the release's version string and plugin-host prints the same version, and
# plugin-host, named no plugin, runs every example as INSTALL says, with --check, to its
# expected output. With
# --selfcheck it also runs the plugin's self-check routines from there. That the tool took
# the tree's own plugin, not a build's, the callers make sure of: tools/release.sh moves the
# build tree out of reach first, the test puts another plugin in the tree's place.
#
#   check_install.sh [--selfcheck] ROOT VERSION
#
# ROOT is the install prefix or the unpacked archive's folder; CONTAINERS_PLUGIN_DIR names
# the plugin's folder in it when that is not lib/libcontainers. Run by tools/release.sh on the unpacked archive and by
# the test Release.InstalledTreeWorksOnItsOwn on a fresh install.
set -euo pipefail
selfcheck=0
if [ "${1:-}" = --selfcheck ]; then selfcheck=1; shift; fi
[ $# -eq 2 ] || { echo "usage: check_install.sh [--selfcheck] ROOT VERSION" >&2; exit 2; }
root=$(realpath "$1")
version=$2
plugin=$root/${CONTAINERS_PLUGIN_DIR:-lib/libcontainers}/libcontainers.so
host=$root/bin/plugin-host
doc=$root/share/doc/libcontainers
fail() { echo "check_install: $root: $*" >&2; exit 1; }

for file in "$plugin" "$host" "$doc/INSTALL" "$doc/LICENSE" "$doc/CHANGELOG.md" "$doc/reference.md" "$doc/licenses/README" \
            "$doc/examples/tour.rbs" "$doc/examples/tour.rbs.out"; do
  [ -f "$file" ] || fail "missing ${file#"$root"/}"
done

strings -a "$plugin" | grep -x "libcontainers version $version" >/dev/null ||
  fail "the plugin does not carry the string \"libcontainers version $version\""
[ "$("$host" --version)" = "plugin-host (libcontainers) $version" ] ||
  fail "plugin-host --version printed \"$("$host" --version)\", not version $version"

# From a folder of no meaning to the tool, so that nothing is found by a relative path.
cd /
for example in "$doc"/examples/*.rbs; do
  "$host" run --check "$example" | diff - "$example.out" ||
    fail "the output of examples/${example##*/} differs from its .out"
done
if [ $selfcheck = 1 ]; then
  "$host" selfcheck >/dev/null || fail "plugin-host selfcheck failed"
fi
echo "check_install: $root: the layout, version $version and the examples$([ $selfcheck = 1 ] && echo ' and selfcheck') are right"
