/*
 * Describes an ambient mesh with up to three mesh slots and registers it as a text-record
 * resource. The attribute list ties the text names to the fields, and assigning a mesh through its
 * accessor runs SetMesh, which also works out from the mesh's munge-time vertices whether that
 * slot responds to wind. Registration happens during static initialisation through the constant at
 * the end.
 */
#include "render/terrain/amb_mesh_definition.h"

#include <cstring>

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/device/mesh_munger.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RECORD_DEFINE(AmbMeshDefinition)

namespace {

// A null record writes the null value.
bool WriteDefinition(const void* object, TextOutputDataStream& stream) {
    if (object == nullptr) {
        stream.WriteNull();
        return true;
    }
    return TextValue<AmbMeshDefinition>::Write(stream, *static_cast<const AmbMeshDefinition*>(object));
}

// The null value into an empty slot leaves it empty.
bool ReadDefinition(void** holder, TextInputDataStream& stream) {
    // A slot that already holds a record goes to the record reader even when the value is null.
    if (*holder == nullptr && stream.IsNull())
        return stream.ReadNull();
    return RsTextRecord<AmbMeshDefinition, RsTextForm::Record>::Read(holder, stream);
}

const AttributeList* DefinitionAttributes() { return &AmbMeshDefinition::GetAttributeList(); }

}  // namespace

// A slot out of range answers the first mesh, so callers that write must check the range
// themselves, as SetMesh does.
const RsRef<Mesh>* AmbMeshDefinition::Slot(uint32_t slot) const {
    const RsRef<Mesh>* slots[kMeshSlots] = {&mesh0, &mesh1, &mesh2};
    return slots[slot < kMeshSlots ? slot : 0];
}

// Reads the last four bytes of the vertex. The copy avoids an unaligned or wrongly typed read.
uint32_t AmbMeshDefinition::WindWord(const void* vertex) {
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const uint8_t*>(vertex) + sizeof(MeshMunger::Vertex) - sizeof(word), sizeof(word));
    return word;
}

// Both conditions are gathered over all subsets and may be met by different vertices. If each word
// is 0xFFFFFFFF the answer is false, although bits 16 to 23 are set; a single 0x00400000 gives
// true, since its bits 16 to 23 are 0x40. A mesh with no vertices, or with only null subsets,
// answers false.
bool AmbMeshDefinition::RespondsToWind(const MeshMunger& data) {
    bool notAll = false;
    bool bent = false;
    for (const MeshMunger::Subset* subset : data.subsets) {
        if (subset == nullptr)
            continue;
        for (const MeshMunger::Vertex& vertex : subset->vertices) {
            const uint32_t w = WindWord(&vertex);
            notAll = notAll || w != 0xFFFFFFFFu;
            bent = bent || ((w >> 16) & 0xFFu) != 0;
        }
    }
    return notAll && bent;
}

// The reference is stored first, so it changes even when the wind flag cannot be worked out.
// Clearing a slot, or giving a mesh without a name, leaves the slot's old flag in place.
void AmbMeshDefinition::SetMesh(uint32_t slot, const RsRef<Mesh>& mesh) {
    if (slot >= kMeshSlots)
        return;
    *const_cast<RsRef<Mesh>*>(Slot(slot)) = mesh;
    const char* name = mesh.IsValid() ? mesh.GetName() : nullptr;
    if (name == nullptr || name[0] == 0)
        return;
    // Resolved only as a resource name of the munge-time type, never a path.
    const RsRef<MeshMunger> source(Rs_ResolveName(name, MeshMunger::StaticRsDescriptor()));
    if (!source.IsValid())
        return;
    // Absent wherever munge-time data cannot be had (the game): the flag
    // keeps its value.
    const MeshMunger* data = source.GetOrLoad();
    if (data != nullptr)
        hasWindResponse[slot] = RespondsToWind(*data);
}

const AttributeList& AmbMeshDefinition::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AmbMeshDefinition, Object>([](AttributeDeclarer<AmbMeshDefinition>& d) {
        using D = AmbMeshDefinition;
        // The three meshes are declared twice. These accessors assign through SetMesh and so
        // refresh the wind flag, while the _NonMagicalMesh members below bind the same fields
        // directly and bypass it. The two sets have opposite flags cleared, kATTR_Write here and
        // kATTR_Read there.
        d.Accessor<RsRef<Mesh>>(
             "Mesh", [](const D& self) { return self.mesh0; },
             [](D& self, const RsRef<Mesh>& mesh) { self.SetMesh(0, mesh); })
            .ClearFlags(kATTR_Write);
        d.Accessor<RsRef<Mesh>>(
             "Mesh1", [](const D& self) { return self.mesh1; },
             [](D& self, const RsRef<Mesh>& mesh) { self.SetMesh(1, mesh); })
            .ClearFlags(kATTR_Write);
        d.Accessor<RsRef<Mesh>>(
             "Mesh2", [](const D& self) { return self.mesh2; },
             [](D& self, const RsRef<Mesh>& mesh) { self.SetMesh(2, mesh); })
            .ClearFlags(kATTR_Write);
        d.Member("_NonMagicalMesh", &D::mesh0).ClearFlags(kATTR_Read);
        d.Member("_NonMagicalMesh1", &D::mesh1).ClearFlags(kATTR_Read);
        d.Member("_NonMagicalMesh2", &D::mesh2).ClearFlags(kATTR_Read);
        d.FixedArray("MeshFreq", &D::meshFreq);
        d.Member("DensityMax", &D::densityMax)
            .SetDescription("Maximal density for this plant in plants per square meter");
        d.Member("ScaleMin", &D::scaleMin);
        d.Member("ScaleMax", &D::scaleMax);
        d.Member("FadeDistance", &D::fadeDistance);
        d.Member("FadeRange", &D::fadeRange);
        d.Member("TextureFreq0", &D::textureFreq0);
        d.Member("TextureFreq1", &D::textureFreq1);
        d.Member("TextureFreq2", &D::textureFreq2);
        d.Member("TextureFreq3", &D::textureFreq3);
        d.Member("HeightScale0", &D::heightScale0);
        d.Member("HeightScale1", &D::heightScale1);
        d.Member("HeightScale2", &D::heightScale2);
        d.Member("HeightScale3", &D::heightScale3);
        d.FixedArray("MeshTerrainInfluence", &D::meshTerrainInfluence);
        d.FixedArray("MeshAOInfluence", &D::meshAOInfluence);
        // SetMesh derives these values from the mesh data, so a change made here lasts only until
        // the next successful derivation for that slot.
        d.FixedArray("HasWindResponse", &D::hasWindResponse).AddFlags(kATTR_Extra).ClearFlags(kATTR_Read);
    });
}

// Both statics are initialised once, on the first call, and in this order, so the descriptor is
// complete before it is registered. Later calls answer the registered reference without
// registering again.
Rs_Descriptor& AmbMeshDefinition::StaticRsDescriptor() {
    // The declared size seeds the type hash.
    static Rs_Descriptor descriptor{"AmbMeshDefinition",
                                    "AmbDf",
                                    "Ambient Mesh Definition",
                                    96,
                                    kRsCategoryRender,
                                    0x20,
                                    6,
                                    kRsKindTextRecord,
                                    &RsRecordManager<AmbMeshDefinition>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered =
        Rs_Descriptor::Register(descriptor, &DefinitionAttributes, &WriteDefinition, &ReadDefinition);
    return registered;
}

// Nothing reads this constant; its initialiser makes the call that registers the type during
// static initialisation, before a lookup has to ask for it.
[[maybe_unused]] static const Rs_Descriptor& s_ambMeshDefinitionDescriptor = AmbMeshDefinition::StaticRsDescriptor();

}  // namespace Yx
