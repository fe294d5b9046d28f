// Registration of the class records with the host. See registration.cpp.
#pragma once

#include "bridge/records.h"

extern "C" {
// Marks the record, its methods and properties console-safe, registers it with the host's
// "PluginRegisterClass" and stores and returns the host's class reference for its name.
PLUGIN_EXPORT HostWord REALRegisterClass(ClassDef* classDef);

// ORs the console-safe flag into the record alone and returns it.
PLUGIN_EXPORT ClassDef* SetClassConsoleSafe(ClassDef* classDef);
}

// Registers every class the plugin offers, in its fixed order; returns the last class
// reference.
HostWord DovelMapRegisterClasses();
HostWord PluginEntry();
