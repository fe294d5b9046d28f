// The plugin's side of the binary boundary with the host: the opaque object types, the
// width of a host word, and the marker for names the host (or code built on the plugin)
// finds with dlsym. Every other header of the library builds on this one.
//
// The host is a 32-bit x86 program. Pointers, host entry addresses and every word of the
// class records are 32 bits, and the host calls plugin functions with the cdecl
// convention, one 32-bit word per argument. A result always fills the whole of eax, so no
// function the host calls returns `bool` (whose upper bits the convention leaves
// undefined): Booleans travel as a HostWord holding 1 or 0.
#pragma once

#include <cstddef>
#include <cstdint>

// Exported names carry default visibility; everything else is hidden by the build, and the
// version script bridge/exports.map lists what the dynamic symbol table may hold.
#define PLUGIN_EXPORT __attribute__((visibility("default")))

using HostWord = uint32_t;

static_assert(sizeof(void*) == 4, "the host is a 32-bit program: build with -m32");
static_assert(sizeof(HostWord) == sizeof(void*), "a record word holds an address");

// A host object. Its layout belongs to the host; the library relies only on the
// reference-count word at REAL_ObjRefOffset and, for its own classes, on the instance data
// at the class record's dataOffset.
struct VuObjectStruct;

// A host string, as "REALBuildString" makes it. The library relies on one thing of its
// layout: the second word points at the storage, whose characters begin one byte after it.
struct VuStringStruct {
  HostWord reserved;
  unsigned char* storage;

  // Builds a host string holding text (null gives null, without asking the host).
  // Returns a new host string reference, owned by the caller.
  PLUGIN_EXPORT static VuStringStruct* Make(const char* text);
};
static_assert(offsetof(VuStringStruct, storage) == 4);

// The shape of a host entry as the library stores it: an address to be cast to the entry's
// real signature at the call.
using HostEntry = void*;

// The resolver the host hands to REALPluginMain: an entry name to its address, or null.
using Resolver = HostEntry (*)(const char* name);

inline HostWord wordOf_(const void* p) { return static_cast<HostWord>(reinterpret_cast<uintptr_t>(p)); }
template <class T> inline T* pointerOf_(HostWord w) { return reinterpret_cast<T*>(static_cast<uintptr_t>(w)); }
