// Where plugin-host finds the plugin when the command line names none. The tool of a build
// loads the plugin of the same build; an installed or unpacked copy loads the one installed
// beside it, so a copy works wherever its tree is put and never reaches into a build tree.
#pragma once

#include <string>

namespace plugin_location {

// The path of the plugin to load when none is named.
std::string defaultPlugin();

}  // namespace plugin_location
