// The resource format's layout as its writer and reader share it (not for
// other files): header and record sizes, the counts a reader accepts.
#pragma once
#include <cstdint>

#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_resource_format.h"

namespace Yx {

namespace pk_resource_internal {

constexpr uint32_t kHeaderBytes = 32;
constexpr uint32_t kSectionEntryBytes = 16;
constexpr uint32_t kSectionKinds = 14;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kRegisteredClass = 0;  // shape record type of a registered class
constexpr uint32_t kMaxChildren = 4096;
constexpr uint32_t kMaxProperties = 256;
constexpr uint32_t kMaxConstraints = 65536;
constexpr uint32_t kMaxMappers = 2;
constexpr uint32_t kMaxMapperPairs = 65536;
constexpr uint32_t kMaxVectors = 1 << 20;
constexpr uint32_t kMaxPayloadBytes = 1u << 30;
constexpr uint32_t kMaxStringBytes = 1u << 24;

constexpr uint32_t kSubPartBytes = 24;
constexpr uint32_t kPairBytes = 8 + 28;
constexpr uint32_t kMapperBytes = 24;
constexpr uint32_t kBoneBytes = 12 + 28;
constexpr uint32_t kConstraintBytes = 16 + 28 + 28 + 4 * PkConstraintData::SettingCount();
constexpr uint32_t kAnimationHeaderBytes = 16;

inline uint32_t Index(PkSectionKind kind) { return static_cast<uint32_t>(kind) - 1; }

}  // namespace pk_resource_internal

// The resource files alone include this header.
using namespace pk_resource_internal;

}  // namespace Yx
