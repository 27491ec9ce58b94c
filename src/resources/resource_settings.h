// The resource system's start-up settings: the switches, budgets and lists
// the configuration publishes before the resource system starts, the
// registry of resource types by name that category patterns use, and the
// resource log's start.
//
// Set on the main thread during start-up, read afterwards.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

struct ResourceSwitches {
    bool useMungedData = true;
    bool usePackfiles = false;
    bool useIntermediateData = true;
    bool warnOnForbiddenPackfiles = true;
    bool discardAssetNames = true;
    bool assetCacheStart = false;
    bool statistics = false;
};

// The published switches (the defaults until the configure step publishes).
ResourceSwitches& GetResourceSwitches();

// Memory budgets in bytes. 64-bit: configured budgets reach past 2 GiB.
inline constexpr int64_t kDefaultRequiredResourceMem = int64_t{4} << 20;
inline constexpr int64_t kDefaultManagedResourceMem = int64_t{160} << 20;
int64_t RequiredResourceMem();
int64_t ManagedResourceMem();
// Each answers the previous budget.
int64_t SetRequiredResourceMem(int64_t bytes);
int64_t SetManagedResourceMem(int64_t bytes);

// The names read from intermediate data on top of the munged data.
Array<String>& IntermediateDataInclusions();

// The file name of the last resource log started (rs_resource_log.h);
// empty when none started.
const String& ResourceLogFile();
// Keeps the name ResourceLogFile answers.
void SetResourceLogFile(const char* fileName);

}  // namespace Yx
