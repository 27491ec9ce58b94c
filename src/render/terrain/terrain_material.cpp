/*
 * Turns authored terrain surfaces and blend layers into reflected records and registers the
 * material as a resource type. Loading goes through the descriptor's read callback, and the
 * attribute lists map each text key to a field or to a setter. Roughness and environment map
 * intensity go through setters because other members are derived from them. A blend layer's matrix
 * is also derived, but only when BuildRotationMatrix is called.
 */
#include "render/terrain/terrain_material.h"

#include <bit>
#include <cmath>

#include "core/euler.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/device/material.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RECORD_DEFINE(TerrainMaterial)
YX_RECORD_DEFINE(TerrainBlendData)

namespace {

// A null record writes the null value.
bool WriteMaterial(const void* object, TextOutputDataStream& stream) {
    if (object == nullptr) {
        stream.WriteNull();
        return true;
    }
    return TextValue<TerrainMaterial>::Write(stream, *static_cast<const TerrainMaterial*>(object));
}

// The null value into an empty slot leaves it empty.
bool ReadMaterial(void** holder, TextInputDataStream& stream) {
    if (*holder == nullptr && stream.IsNull())
        return stream.ReadNull();
    return RsTextRecord<TerrainMaterial, RsTextForm::Record>::Read(holder, stream);
}

const AttributeList* MaterialAttributes() { return &TerrainMaterial::GetAttributeList(); }

}  // namespace

// The stored roughness stays as given, so the getter and the text form return the authored value;
// only the derived values use the floor. Roughness 0.03125 gives power 32, level 5 and index
// 0.625. Roughness 0 gives power 100000, which is capped at 128: level 7, index 0.875.
void TerrainMaterial::SetRoughness(float r) {
    roughness = r;
    // A NaN roughness fails the comparison and takes the floor.
    const float floor = r > 0.00001f ? r : 0.00001f;
    specularPower = 1.0f / floor;
    const uint32_t p = RoundUpPow2Max128(specularPower);
    specularLevel = int32_t(std::countr_zero(p));
    specularIndex = float(specularLevel) / 8.0f;
}

void TerrainMaterial::SetEnvMapIntensity(float x) {
    envMapIntensity = x;
    hasEnvMap = x != 0.0f;
}

const AttributeList& TerrainMaterial::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TerrainMaterial, Object>([](AttributeDeclarer<TerrainMaterial>& d) {
        using M = TerrainMaterial;
        d.Member("DiffuseTexture", &M::diffuseTexture);
        d.Member("NormalTexture", &M::normalTexture);
        d.Member("DiffuseColor", &M::diffuseColor);
        d.Member("SpecularColor", &M::specularColor);
        d.Member("GlossMask", &M::glossMask);
        d.Member("SpecularIntensity", &M::specularIntensity);
        // An accessor, not a plain member, so that a loaded roughness also refreshes the specular
        // values. Writing the field directly would leave them stale.
        d.Accessor<float>(
            "Roughness", [](const M& self) { return self.GetRoughness(); },
            [](M& self, const float& value) { self.SetRoughness(value); });
        d.Accessor<float>(
            "EnvironmentMapIntensity", [](const M& self) { return self.GetEnvMapIntensity(); },
            [](M& self, const float& value) { self.SetEnvMapIntensity(value); });
        d.Member("AOStrength", &M::aoStrength);
        d.Member("NormalScale", &M::normalScale);
        d.Member("NormalLODScale", &M::normalLodScale);
        // The declared default repeats the field's initialiser in the header; change the two
        // together.
        d.Member("PhysicsMaterial", &M::physicsMaterial).SetDefault(Any::Make(kPMT_Dirt));
    });
}

// Both statics are built on the first call, so the descriptor can be asked for during static
// initialisation, whatever the order of the source files.
Rs_Descriptor& TerrainMaterial::StaticRsDescriptor() {
    // The declared size seeds the type hash.
    static Rs_Descriptor descriptor{"TerrainMaterial",
                                    "TMtrl",
                                    "TerrainMaterial",
                                    96,
                                    kRsCategoryRender,
                                    0x1,
                                    3,
                                    kRsKindTextRecord,
                                    &RsRecordManager<TerrainMaterial>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered =
        Rs_Descriptor::Register(descriptor, &MaterialAttributes, &WriteMaterial, &ReadMaterial);
    return registered;
}

// Nothing keeps the matrix in step with the rotation: call this again after changing the angles.
void TerrainBlendData::BuildRotationMatrix() {
    rotationMatrix = Matrix44::FromEuler(Euler(rotation.x, rotation.y, rotation.z));
}

// The rotation matrix has no attribute here, so reading a layer's attributes leaves the matrix as
// it was.
const AttributeList& TerrainBlendData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TerrainBlendData, Object>([](AttributeDeclarer<TerrainBlendData>& d) {
        using B = TerrainBlendData;
        d.Member("Material2", &B::material);
        d.Member("BlendTexture", &B::blendTexture);
        d.Member("DiffuseExtent", &B::diffuseExtent);
        d.Member("AutoProject", &B::autoProject);
        d.Member("MaterialId", &B::materialId);
        d.Member("Rotation", &B::rotation);
    });
}

// Nothing reads this reference; its initialiser makes the call that registers the type before any
// material is asked for by name.
[[maybe_unused]] static const Rs_Descriptor& s_terrainMaterialDescriptor = TerrainMaterial::StaticRsDescriptor();

}  // namespace Yx
