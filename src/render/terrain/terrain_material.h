// TerrainMaterial: one surface the terrain shader paints onto tiles (resource
// "TerrainMaterial", text record), and TerrainBlendData: one layer of a
// tile's render data, naming the material it paints. Both are plain
// reflected records authored as text; blend layers also travel in the
// munged render tile data (rnd_tile_data.h), where only Material2,
// DiffuseExtent, AutoProject and Rotation are stored and the rotation
// matrix is built on load.
//
// Presentation data: nothing in the Game world reads the render fields (a
// point's surface comes from the tile's surface map).
//
// Ownership: the resource system owns loaded materials; blend layers live in
// the arrays of their tile records. Immutable once loaded.
#pragma once
#include <cstdint>

#include "core/matrix44.h"
#include "core/vec3.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "physics/terrain/physical_material_type.h"
#include "render/device/texture.h"
#include "resources/rs_ref.h"

namespace Yx {

class AttributeList;

class TerrainMaterial : public Object {
    YX_RECORD_DECLARE(TerrainMaterial)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    TerrainMaterial() { SetRoughness(0.03f); }

    // Stores r and derives the specular values: power 1 / max(r, 0.00001)
    // (a NaN r counts as 0.00001), its power of two p in [1, 128], level
    // log2(p) in 0..7 and index level / 8.
    void SetRoughness(float r);
    float GetRoughness() const { return roughness; }
    // Stores x; the material has an environment map unless x compares equal
    // to 0 (so -0.0 has none).
    void SetEnvMapIntensity(float x);
    float GetEnvMapIntensity() const { return envMapIntensity; }

    float SpecularPower() const { return specularPower; }
    float SpecularIndex() const { return specularIndex; }
    int32_t SpecularLevel() const { return specularLevel; }
    bool HasEnvMap() const { return hasEnvMap; }

    RsRef<Texture> diffuseTexture;
    RsRef<Texture> normalTexture;
    vec3 diffuseColor{1, 1, 1};
    vec3 specularColor{0, 0, 0};
    vec3 glossMask{0.3f, 0.59f, 0.11f};
    float specularIntensity = 1.0f;
    float roughness = 0.03f;
    float envMapIntensity = 0.0f;
    float aoStrength = 1.0f;
    float normalScale = 1.0f;
    float normalLodScale = 1.0f;
    PhysicalMaterialType physicsMaterial = kPMT_Dirt;

private:
    float specularPower = 0.0f;
    float specularIndex = 0.0f;
    int32_t specularLevel = 0;
    bool hasEnvMap = false;
};

class TerrainBlendData : public Object {
    YX_RECORD_DECLARE(TerrainBlendData)
public:
    static const AttributeList& GetAttributeList();

    // The rotation of the material's projection built from Rotation
    // (degrees): what loading munged render data does for each layer.
    void BuildRotationMatrix();

    // Memory order. A new entry: null references, id 0, extent 1, not
    // auto-projected, no rotation, the identity matrix.
    RsRef<Texture> blendTexture;
    uint32_t materialId = 0;
    RsRef<TerrainMaterial> material;
    // World units; the renderer tiles by its reciprocal.
    float diffuseExtent = 1.0f;
    bool autoProject = false;
    // Degrees about x, y and z.
    vec3 rotation{0, 0, 0};
    Matrix44 rotationMatrix;
};

}  // namespace Yx
