// Every class record of the library, with its property and method tables. Each is defined
// at the end of its class's file in maps/, sets/ or numbermap/; the bridge names them here
// to register them, and the subsystems meet each other only through these names.
//
// The tables' sizes are their definitions' own (the records count them with std::size),
// so they are not repeated here; only DM_Ma_Properties, which SparseArray's and
// ObjectNumbers' records share from ObjectMap's file, is declared with its size.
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
