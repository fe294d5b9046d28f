// The built plugin as a file: a 32-bit Intel shared object whose dynamic symbol table holds
// exactly the names the plugin exports, which needs nothing of the host's system beyond
// the C library (no libstdc++ version, no C++ symbol of the runtime), and which carries
// the project's version as a read-only string.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "host/host.h"

namespace {

const std::set<std::string> kExports = {
    // entry point and start-up
    "REALPluginMain", "main", "REAL_GetFunc", "VuPrePluginEntry", "VuCacheFuncs",
    // host entry slots
    "pREAL_GetFunc", "REALGetClassRef", "VuLockReal", "VuUnlockReal", "MBPtr", "MBSize",
    "VuNewRef", "localAllocRez", "localUnlockRez",
    // references and instances
    "REAL_ObjRefOffset", "REAL_DataRefOffset", "VuLock", "VuUnlock0", "VuNew", "VuNewInstance",
    "VuOutOfMemory", "REAL_ScanRefOffsets",
    // wrappers
    "REALGetPropValue", "REALGetPropValueString", "VuGetEvent", "VuMessageBox",
    "REALGetControlFocus", "REALRaiseException", "REALYieldToRB", "REALRegisterMethod",
    "REALRegisterClassExtension", "REALRegisterInterface", "VuLoadFrameworkMethod",
    "VuLoadObjectMethodSub",
    // registration
    "REALRegisterClass", "SetClassConsoleSafe",
    // class records and tables
    "ObjectSetDef", "DM_OS_Properties", "DM_OS_Methods", "SetReaderDef", "DM_SR_Properties",
    "DM_SR_Methods", "ObjectMapDef", "DM_Ma_Properties", "DM_Ma_Methods", "MapReaderDef",
    "DM_MR_Properties", "DM_MR_Methods", "SparseReaderDef", "DM_Spr_Properties", "SparseArrayDef",
    "DM_Sp_Methods", "ObjectNumbersDef", "DM_ON_Methods", "ObjectNumbersReaderDef",
    "DM_ONR_Properties", "DM_ONR_Methods", "Class_DovelMap", "DM_Properties", "DM_Methods",
    "Class_DovelReader", "DR_Properties", "DR_Methods",
    // node pool
    "DovelMapFreeRAM",
    // self-check routines
    "DM_Ma_SelfCheck", "DM_Sp_SelfCheck", "DM_OS_SelfCheck", "DM_SelfCheck",
    // support utilities, the C++ ones by their mangled names
    "VuStrLenC", "VuStr16LenC0", "VuMessageBoxC", "BraxBruteNew", "BraxBruteAllocSub",
    "BraxBruteDispose", "BraxZalloc_", "BraxReallocf_", "OutOfRAMCrash",
    "_ZN14VuStringStruct4MakeEPKc", "_ZN13BraxLeakCheckC1Ev", "_ZN13BraxLeakCheckC2Ev",
    "_ZN13BraxLeakCheckD1Ev", "_ZN13BraxLeakCheckD2Ev", "_ZN13BraxLeakCheck5CheckEv",
};

// Runs a command and returns what it printed.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The dynamic symbols nm lists with options. Weak undefined ones are left out when
// strongOnly: a weak reference nothing supplies reads as null, so it asks nothing of the
// host (the statically linked C++ runtime makes some, for transactional memory).
std::set<std::string> dynamicSymbols(const std::string& options, bool strongOnly = false) {
  std::istringstream lines(run("nm -D " + options + " '" + host::Host::defaultPluginPath() + "'"));
  std::set<std::string> names;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string a, b, c;
    fields >> a >> b >> c;
    if (c.empty() && strongOnly && (a == "w" || a == "v")) continue;
    names.insert(c.empty() ? b : c);  // undefined symbols have no address column
  }
  return names;
}

TEST(PluginBinary, IsA32BitIntelSharedObject) {
  std::ifstream file(host::Host::defaultPluginPath(), std::ios::binary);
  unsigned char header[20] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 1, 3), "ELF");
  EXPECT_EQ(header[4], 1);    // 32-bit class
  EXPECT_EQ(header[5], 1);    // little-endian
  EXPECT_EQ(header[16], 3);   // ET_DYN
  EXPECT_EQ(header[18], 3);   // EM_386
}

TEST(PluginBinary, ExportsExactlyThePluginsNames) {
  std::set<std::string> defined = dynamicSymbols("--defined-only");
  for (const std::string& name : kExports) EXPECT_TRUE(defined.count(name)) << "missing export " << name;
  for (const std::string& name : defined) EXPECT_TRUE(kExports.count(name)) << "unexpected export " << name;
}

TEST(PluginBinary, NeedsOnlyTheCLibrary) {
  std::string needed = run("objdump -p '" + host::Host::defaultPluginPath() + "'");
  EXPECT_EQ(needed.find("GLIBCXX"), std::string::npos);
  EXPECT_EQ(needed.find("CXXABI"), std::string::npos);
  EXPECT_EQ(needed.find("libstdc++"), std::string::npos);
  EXPECT_EQ(needed.find("libgcc_s"), std::string::npos);
  for (const std::string& name : dynamicSymbols("--undefined-only", true)) {
    EXPECT_EQ(name.find("GLIBCXX"), std::string::npos) << name;
    EXPECT_NE(name.rfind("_Z", 0), 0u) << "C++ symbol asked of the host: " << name;
  }
}

// The version text a tool finds with strings(1), among the strings of the read-only data
// (readelf -p lists each with its offset: "  [   3c4]  libcontainers version 1.0.0").
TEST(PluginBinary, CarriesTheProjectsVersionAsAReadOnlyString) {
  const std::string expected = "libcontainers version " CONTAINERS_VERSION;
  std::istringstream lines(run("readelf -p .rodata '" + host::Host::defaultPluginPath() + "'"));
  std::string line;
  int found = 0;
  while (std::getline(lines, line)) {
    size_t text = line.find("]  ");
    if (line.rfind("  [", 0) == 0 && text != std::string::npos && line.substr(text + 3) == expected) ++found;
  }
  EXPECT_EQ(found, 1) << expected << " in the plugin's .rodata";
}

}  // namespace
