// References from combat data to resource types that higher game libraries
// define (buffs, gib descriptions, damage response tables, combo poses):
// each is named by its type's name (RsNamedRef), so a record below those
// libraries reads, writes and keeps such a reference, and only the owner
// turns it into its record. Until the owner registers its type a reference
// keeps its name and resolves to nothing.
#pragma once

#include "resources/rs_named_ref.h"

namespace Yx {

struct BuffTypeName {
    static constexpr const char* kTypeName = "Buff";
};
struct GibDataTypeName {
    static constexpr const char* kTypeName = "GibData";
};
struct DamageResponseTableTypeName {
    static constexpr const char* kTypeName = "DamageResponseTable";
};
struct ComboPoseTypeName {
    static constexpr const char* kTypeName = "ComboPose";
};

using BuffRef = RsNamedRef<BuffTypeName>;
using GibDataRef = RsNamedRef<GibDataTypeName>;
using DamageResponseTableRef = RsNamedRef<DamageResponseTableTypeName>;
using ComboPoseRef = RsNamedRef<ComboPoseTypeName>;

}  // namespace Yx
