#include "resources/resource_settings.h"

#include <cstring>

#include "core/trace.h"

namespace Yx {
namespace {

int64_t g_requiredResourceMem = kDefaultRequiredResourceMem;
int64_t g_managedResourceMem = kDefaultManagedResourceMem;

// Fixed storage: descriptors never move and live as long as the process.
// Constant-initialised, so static initialisation of any unit may register.
constexpr uint32_t kMaxResourceTypes = 128;
ResourceTypeDescriptor g_types[kMaxResourceTypes];
uint32_t g_typeCount = 0;

String& LogFile() {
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

const ResourceTypeDescriptor* RegisterResourceType(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    if (const ResourceTypeDescriptor* known = FindResourceType(name))
        return known;
    if (g_typeCount == kMaxResourceTypes) {
        Trace::Printf(TT_Resource, TL_Error, "RegisterResourceType: no room for type %s", name);
        return nullptr;
    }
    g_types[g_typeCount] = ResourceTypeDescriptor{name};
    return &g_types[g_typeCount++];
}

const ResourceTypeDescriptor* FindResourceType(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < g_typeCount; ++i) {
        if (std::strcmp(g_types[i].name, name) == 0)
            return &g_types[i];
    }
    return nullptr;
}

void Rs_StartResourceLog(const char* fileName) {
    LogFile() = fileName != nullptr ? fileName : "";
    Trace::Printf(TT_Resource, TL_Info, "Resource log: %s", LogFile().CStr());
}

const String& ResourceLogFile() { return LogFile(); }

}  // namespace Yx
