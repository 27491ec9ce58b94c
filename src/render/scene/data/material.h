// Material ("Mtrl") and MeshSet ("MshSt"): the renderer's surface and mesh
// records. Declared here so that records below the renderer (outfits and
// their accessories) can name them; their fields and loading come with the
// renderer. Until then references read and write by name and loads fail.
#pragma once

#include "core/array.h"
#include "core/hash.h"
#include "core/hash_table.h"
#include "core/tuple.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class Material : public RTTIObject {
    YX_RTTI_DECLARE(Material)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
};

class MeshSet : public RTTIObject {
    YX_RTTI_DECLARE(MeshSet)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
};

using MaterialRef = RsRef<Material>;
using MeshSetRef = RsRef<MeshSet>;

// A material as a table key: its reference word.
inline uint32_t HashKey(const MaterialRef& material) { return HashInt(material.Value()); }

// Weighted material replacements: each source material maps to the
// materials that may replace it, each with its weight. Filled from data by
// the rules that remap lobby materials; the table holds no references of its
// own (the records it is filled from keep theirs).
using MaterialWeightTable = HashTable<MaterialRef, Array<Tuple<MaterialRef, float>>>;

}  // namespace Yx
