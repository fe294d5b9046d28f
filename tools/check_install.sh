#!/usr/bin/env bash
# Checks an installed or unpacked libcontainers tree: the files of the layout are there, the
# plugin carries the release's version string and plugin-host prints the same version, and
# plugin-host, named no plugin, runs the tour with --check to its expected output. With
# --selfcheck it also runs the plugin's self-check routines from there. That the tool took
# the tree's own plugin, not a build's, the callers make sure of: tools/release.sh moves the
# build tree out of reach first, the test puts another plugin in the tree's place.
#
#   check_install.sh [--selfcheck] ROOT VERSION
#
# ROOT is the install prefix or the unpacked archive's folder; CONTAINERS_LIBDIR names its
# library folder when that is not lib. Run by tools/release.sh on the unpacked archive and by
# the test Release.InstalledTreeWorksOnItsOwn on a fresh install.
set -euo pipefail
selfcheck=0
if [ "${1:-}" = --selfcheck ]; then selfcheck=1; shift; fi
[ $# -eq 2 ] || { echo "usage: check_install.sh [--selfcheck] ROOT VERSION" >&2; exit 2; }
root=$(realpath "$1")
version=$2
plugin=$root/${CONTAINERS_LIBDIR:-lib}/libcontainers.so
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
"$host" run --check "$doc/examples/tour.rbs" | diff - "$doc/examples/tour.rbs.out" ||
  fail "the tour's output differs from examples/tour.rbs.out"
if [ $selfcheck = 1 ]; then
  "$host" selfcheck >/dev/null || fail "plugin-host selfcheck failed"
fi
echo "check_install: $root: the layout, version $version and the tour$([ $selfcheck = 1 ] && echo ' and selfcheck') are right"
