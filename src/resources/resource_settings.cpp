/*
 * Holds the resource settings for the whole process, each behind a function. The two memory
 * setters answer the value they replace, so a caller can put it back later. Nothing here takes a
 * lock.
 */
#include "resources/resource_settings.h"

namespace Yx {
namespace {

int64_t g_requiredResourceMem = kDefaultRequiredResourceMem;
int64_t g_managedResourceMem = kDefaultManagedResourceMem;

String& LogFile() {
    // Built on first use, so it is ready for callers during static initialisation.
    static String file;
    return file;
}

}  // namespace

ResourceSwitches& GetResourceSwitches() {
    static ResourceSwitches switches;
    return switches;
}

int64_t RequiredResourceMem() { return g_requiredResourceMem; }
int64_t ManagedResourceMem() { return g_managedResourceMem; }

int64_t SetRequiredResourceMem(int64_t bytes) {
    const int64_t previous = g_requiredResourceMem;
    g_requiredResourceMem = bytes;
    return previous;
}

int64_t SetManagedResourceMem(int64_t bytes) {
    const int64_t previous = g_managedResourceMem;
    g_managedResourceMem = bytes;
    return previous;
}

Array<String>& IntermediateDataInclusions() {
    static Array<String> inclusions;
    return inclusions;
}

// Null clears the name.
void SetResourceLogFile(const char* fileName) { LogFile() = fileName != nullptr ? fileName : ""; }

const String& ResourceLogFile() { return LogFile(); }

}  // namespace Yx
