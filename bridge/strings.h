// String helpers for code built on the library: lengths of zero-terminated 8-bit and
// 16-bit strings, and a host message box shown from an 8-bit string. Host strings are
// built with the host's "REALBuildString" and released with "REALUnlockString", both
// fetched at start-up, so these work only once the plugin has started.
#pragma once

#include "bridge/abi.h"

extern "C" {
// Bytes before the first zero byte; 0 for null.
PLUGIN_EXPORT HostWord VuStrLenC(const char* text);
// 16-bit units before the first zero unit; 0 for null.
PLUGIN_EXPORT HostWord VuStr16LenC0(const uint16_t* text);
// Shows text in the host's message box, when the host has one. The host string it builds
// for the purpose is released again before it returns.
PLUGIN_EXPORT void VuMessageBoxC(const char* text);
}
