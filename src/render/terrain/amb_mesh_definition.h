// AmbMeshDefinition: one kind of ambient mesh (a plant) scattered over the
// terrain (resource "AmbMeshDefinition", text record): up to three meshes
// and how often each is chosen, the densest scatter, the scale range, the
// fade, per terrain layer frequencies and height scales, and per mesh the
// terrain and occlusion influence and whether it sways in the wind. Only
// the munge step that places instances reads it; the game draws what that
// step placed (amb_tile_data.h).
//
// Setting Mesh, Mesh1 or Mesh2 also derives the slot's wind response from
// the mesh's munge-time data ("MeshMunger", resolved by name only) when that
// data exists; the game never has it, so there the flag keeps its value.
// The _NonMagicalMesh attributes set the same slots without that step.
//
// Ownership: the resource system owns loaded definitions; immutable once
// loaded. Threading: SetMesh may block on the munge-time mesh's load.
#pragma once
#include <cstdint>

#include "object/reflection/object.h"
#include "render/device/mesh.h"

namespace Yx {

class AttributeList;
class MeshMunger;

class AmbMeshDefinition : public Object {
    YX_RECORD_DECLARE(AmbMeshDefinition)
public:
    static constexpr uint32_t kMeshSlots = 3;

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Stores mesh in slot (0-2; others are ignored) and sets the slot's wind
    // response from the mesh's munge-time data when it can be had.
    void SetMesh(uint32_t slot, const RsRef<Mesh>& mesh);
    const RsRef<Mesh>& GetMesh(uint32_t slot) const { return *Slot(slot); }

    // The wind rule: some vertex has a wind word other than -1, and some
    // vertex has a non-zero byte in bits 16-23 of its word (-1 counts).
    static bool RespondsToWind(const MeshMunger& data);
    // The wind word of a munge-time vertex: its last 32-bit word.
    static uint32_t WindWord(const void* vertex);

    RsRef<Mesh> mesh0;
    RsRef<Mesh> mesh1;
    RsRef<Mesh> mesh2;
    // Relative frequencies of the three meshes; the fourth is spare.
    uint8_t meshFreq[4] = {1, 1, 1, 0};
    float densityMax = 1.0f;  // [Units: plants per square metre]
    float scaleMin = 1.0f;
    float scaleMax = 1.0f;
    float fadeDistance = 50.0f;  // [Units: wu]
    float fadeRange = 20.0f;     // [Units: wu]
    float textureFreq0 = 0.0f;
    float textureFreq1 = 0.0f;
    float textureFreq2 = 0.0f;
    float textureFreq3 = 0.0f;
    float heightScale0 = 1.0f;
    float heightScale1 = 1.0f;
    float heightScale2 = 1.0f;
    float heightScale3 = 1.0f;
    float meshTerrainInfluence[3] = {0.0f, 0.0f, 0.0f};
    float meshAOInfluence[3] = {0.0f, 0.0f, 0.0f};
    bool hasWindResponse[3] = {false, false, false};

private:
    const RsRef<Mesh>* Slot(uint32_t slot) const;
};

}  // namespace Yx
