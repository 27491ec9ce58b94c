// Names of the layer's enumerations and flag words, as traces and reports
// print them.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

const char* ResultName(Result result);              // "INVALIDCALL"
const char* PoolName(Pool pool);                    // "MANAGED"
const char* ResourceKindName(ResourceKind kind);    // "VertexBuffer"
const char* PrimitiveTypeName(PrimitiveType type);  // "TRIANGLELIST"
const char* CubeFaceName(CubeFace face);            // "POSITIVE_X"
const char* TextureFilterName(TextureFilter filter);
const char* PresentIntervalName(PresentInterval interval);

// Flag words as names joined by '|' ("DYNAMIC|WRITEONLY"), "0" for none;
// unknown bits are appended in hexadecimal.
void AppendUsageFlags(String& out, uint32_t usage);
void AppendLockFlags(String& out, uint32_t flags);
void AppendClearFlags(String& out, uint32_t flags);
// 1, "INDEXEDDATA|3" or "INSTANCEDATA|1".
void AppendStreamFrequency(String& out, uint32_t setting);

}  // namespace Yx::gfx
