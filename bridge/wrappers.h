// Exported wrappers over host entries that the library's own classes do not need, for code
// built on the library. Each wrapper fetches its entry on first use (host_entries.cpp).
//
// "Tested" wrappers return 0 without a call while the host lacks their entry, and ask the
// resolver again on the next call. The others the host must supply; when it does not, they
// also skip the call and return 0 rather than jump to address 0.
#pragma once

#include "bridge/abi.h"
#include "bridge/records.h"

extern "C" {
// Tested. 1 when the host's "REALGetPropValueInt" answers non-zero, else 0.
PLUGIN_EXPORT HostWord REALGetPropValue(VuObjectStruct* object, const char* name, void* result);
// Tested. 1 when the host's "REALGetPropValueString" answers non-zero, else 0.
PLUGIN_EXPORT HostWord REALGetPropValueString(VuObjectStruct* object, const char* name, void* result);
// Required. Passes instance and the second word of the event record, not the record.
PLUGIN_EXPORT HostWord VuGetEvent(VuObjectStruct* instance, const HostWord* event);
// Tested. Borrows text, a host string.
PLUGIN_EXPORT HostWord VuMessageBox(VuStringStruct* text);
// Tested. 1 when the host answers non-zero, else 0.
PLUGIN_EXPORT HostWord REALGetControlFocus(VuObjectStruct* instance);
// Tested. Steals exception: its reference passes to the host.
PLUGIN_EXPORT HostWord REALRaiseException(VuObjectStruct* exception);
// Tested.
PLUGIN_EXPORT HostWord REALYieldToRB();
// Required. Marks the method console-safe once its entry is fetched.
PLUGIN_EXPORT HostWord REALRegisterMethod(MethodDef* method);
// Required.
PLUGIN_EXPORT HostWord REALRegisterClassExtension(void* record);
// Required. Writes the plugin interface version into the record's first word first.
PLUGIN_EXPORT HostWord REALRegisterInterface(HostWord* record);
// Tested. Calls "REALLoadGlobalMethod" with 0 and the declaration.
PLUGIN_EXPORT HostWord VuLoadFrameworkMethod(const char* declaration);
// Required. Borrows object.
PLUGIN_EXPORT HostWord VuLoadObjectMethodSub(VuObjectStruct* object, const char* declaration);
}
