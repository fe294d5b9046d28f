// A private copy of the plugin, loaded for one Host, so that every Host sees a library
// whose static state (slots, records, pools) is as it was at load.
//
// dlopen loads a file only once per process, however often it is asked, so each copy is
// the plugin copied to a fresh temporary file, loaded and unlinked at once; the mapping
// keeps the copy's inode alive, so no later copy can be taken for it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct PluginCopy {
  // Copies and loads the plugin at path; throws std::runtime_error saying why it cannot.
  void load(const std::string& path);
  // Unloads the copy; its static destructors run inside and may still call host entries.
  void unload();
  void* symbol(const std::string& name) const;  // dlsym in the copy, or null
  // How many copies are loaded in this process.
  static int loadedCopies();

  std::string path;
  void* handle = nullptr;
  std::string copyName;  // the copy's (already unlinked) file name
  std::vector<std::pair<uintptr_t, uintptr_t>> codeRanges;  // its loaded segments
};

}  // namespace host
