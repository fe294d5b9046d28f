#!/usr/bin/env bash
# The install layout, checked from a fresh install of the build: cmake --install puts the
# tree under a new prefix, tools/check_install.sh checks it, and then the probe plugin takes
# the installed plugin's place: plugin-host, named no plugin, must now list the probe's
# class, so it loads the libcontainers.so beside it and never the build's.
#
#   install_tree_check.sh SOURCE_DIR BUILD_DIR PREFIX VERSION PLUGIN_DIR PROBE_PLUGIN
set -euo pipefail
source_dir=$1 build_dir=$2 prefix=$3 version=$4 plugin_dir=$5 probe=$6
rm -rf "$prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
CONTAINERS_PLUGIN_DIR=$plugin_dir bash "$source_dir/tools/check_install.sh" "$prefix" "$version"
# Installed as the archive has it: stripped of its debug information.
if readelf -S "$prefix/$plugin_dir/libcontainers.so" | grep -q '\.debug_info'; then
  echo "install_tree_check: the installed plugin keeps its debug information; the archive's does not" >&2
  exit 1
fi
cp "$probe" "$prefix/$plugin_dir/libcontainers.so"
listing=$("$prefix/bin/plugin-host" classes)
first=${listing%%$'\n'*}
if [ "$first" != Probe ]; then
  echo "install_tree_check: with the probe in the installed plugin's place, plugin-host listed $first first, not Probe" >&2
  exit 1
fi
rm -rf "$prefix"
