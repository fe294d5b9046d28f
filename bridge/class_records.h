// Every class record of the library, with its property and method tables. Each is defined
// at the end of its class's file in maps/, sets/ or numbermap/; the bridge names them here
// to register them, and the subsystems meet each other only through these names.
//
// The tables' sizes are their definitions' own (the records count them with std::size),
// so they are not repeated here; only DM_Ma_Properties, which SparseArray's and
// ObjectNumbers' records share from ObjectMap's file, is declared with its size.
//
// Names: which may change, which may not.
//   The library's own internal routines (free functions, inline or not) are camelCase with
//   a trailing underscore (storeOf_, stepInLeaf_, wordOf_), whatever subsystem they live
//   in; data is named as a noun. Members of the few small classes (self_check's Report,
//   LastInsertions, DestructionScope) are named as in any C++ class: functions without
//   the underscore, private data with it. See docs/architecture.md for the whole picture.
//   Every name below keeps the form it has, however it reads beside them:
//   - Exported names (bridge/exports.map), which the host and programs built against this
//     library look up by name: the entry point and its forwarders (REALPluginMain, main,
//     REAL_GetFunc, VuPrePluginEntry, VuCacheFuncs), the host entry slots (pREAL_GetFunc,
//     REALGetClassRef, VuLockReal, ...), the Vu* host layer, the REAL* wrappers, the class
//     records and tables declared in this file (ObjectMapDef, DM_Ma_Methods, Class_DovelMap,
//     DR_Methods, ...), DovelMapFreeRAM, the self-check routines (DM_Ma_SelfCheck, ...)
//     and the support utilities (VuStrLenC, ..., OutOfRAMCrash, the Brax* routines,
//     BraxZalloc_ and BraxReallocf_ with their underscore).
//     tests/plugin_binary_test.cpp holds the exact list and fails on any name added,
//     dropped or changed.
//   - The functions named in the records: DM_ + class tag (DM_Ma_, DM_Sp_, DM_ON_, DM_OS_,
//     DM_MR_, DM_SR_, DM_ONR_) for the containers and their readers, DM_ alone for
//     NumberMap, DR_ for its reader (DM_Ma_ValueSet, DM_ON_Value, DR_MoveNext).
//   - The internal routines and data that the library's design documents by name, in
//     the form above: ListAll_, DM_Destroy_, DM_Ma_GetOrMake, DM_OS_GetOrMake_, DR_Next_,
//     and the NumberMap engine's GoChild_, ScanLeaf_, ValuePlaceRoot_, PlacePath_,
//     NewNode_, the value kinds' accessors (GetWord_, GetBit_, GetByte_, GetObject_,
//     SetWord_, SetBit_, SetByte_, SetDirect_, StoreWord_, SetCounted_, SetObjKey_,
//     SetObject_, SetObjectObjKey_, SetObjectNumKey_), InitFuncTable, u32Zero, ZeroCell,
//     gFreeNodes, DovelMapRegisterClasses and PluginEntry. Readers of that design find
//     them by these names; a new routine beside them takes the camelCase_ form all the
//     same.
#pragma once

#include "bridge/records.h"

extern "C" {
// Object set (sets/).
PLUGIN_EXPORT extern ClassDef ObjectSetDef;             // "SetOfObjects"
PLUGIN_EXPORT extern PropertyDef DM_OS_Properties[];
PLUGIN_EXPORT extern MethodDef DM_OS_Methods[];
PLUGIN_EXPORT extern ClassDef SetReaderDef;             // "ObjectSetReader"
PLUGIN_EXPORT extern PropertyDef DM_SR_Properties[];
PLUGIN_EXPORT extern MethodDef DM_SR_Methods[];

// Object-keyed maps (maps/).
PLUGIN_EXPORT extern ClassDef ObjectMapDef;             // "ObjectMap"
PLUGIN_EXPORT extern PropertyDef DM_Ma_Properties[1];   // shared by the three maps
PLUGIN_EXPORT extern MethodDef DM_Ma_Methods[];
PLUGIN_EXPORT extern ClassDef SparseArrayDef;           // "SparseArray"
PLUGIN_EXPORT extern MethodDef DM_Sp_Methods[];
PLUGIN_EXPORT extern ClassDef ObjectNumbersDef;         // "ObjectNumbers"
PLUGIN_EXPORT extern MethodDef DM_ON_Methods[];
PLUGIN_EXPORT extern ClassDef MapReaderDef;             // "ObjectMapReader"
PLUGIN_EXPORT extern PropertyDef DM_MR_Properties[];
PLUGIN_EXPORT extern MethodDef DM_MR_Methods[];         // shared with SparseReader
PLUGIN_EXPORT extern ClassDef SparseReaderDef;          // "SparseReader"
PLUGIN_EXPORT extern PropertyDef DM_Spr_Properties[];
PLUGIN_EXPORT extern ClassDef ObjectNumbersReaderDef;   // "ObjectNumbersReader"
PLUGIN_EXPORT extern PropertyDef DM_ONR_Properties[];
PLUGIN_EXPORT extern MethodDef DM_ONR_Methods[];

// NumberMap engine (numbermap/).
PLUGIN_EXPORT extern ClassDef Class_DovelMap;           // "NumberMap"
PLUGIN_EXPORT extern PropertyDef DM_Properties[];
PLUGIN_EXPORT extern MethodDef DM_Methods[];
PLUGIN_EXPORT extern ClassDef Class_DovelReader;        // "NumberMapReader"
PLUGIN_EXPORT extern PropertyDef DR_Properties[];
PLUGIN_EXPORT extern MethodDef DR_Methods[];
}
