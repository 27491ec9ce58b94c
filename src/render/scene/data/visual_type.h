// Visual types: what kind of thing a drawable is (character, building,
// detail clutter ...), and the one table, "Renderer/VisualTypes.VsTyp", that
// says for each kind over which screen sizes and distances it fades out,
// switches to cheaper shaders and steps down its levels of detail.
//
// Ownership: the table is a resource ("VisualTypeDefinitions") that
// LoadVisualTypes keeps loaded until UnloadVisualTypes. Threading: load and
// unload on the main thread at start-up and shut-down; GetVisualTypeDefinition
// may be called from any thread in between.
#pragma once
#include <cstdint>

#include "core/vec2.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "render/device/visual_type_value.h"
#include "resources/rs_descriptor.h"

namespace Yx {

// The value names; done at static initialisation, repeatable.
void RegisterVisualTypeEnum();

// One type's ranges, thresholds and hysteresis, with the keys derived from
// them (1/16384 fixed point) that level selection compares.
struct VisualTypeDefinition : Object {
    YX_RECORD_DECLARE(VisualTypeDefinition)
public:
    static constexpr uint32_t kLevels = 4;
    static const AttributeList& GetAttributeList();

    // Derives the keys: a diagonal threshold below 1e-5 becomes 1.0 first;
    // hysteresis is used clamped to [0, 0.95] (the stored value stays).
    void DeriveKeys();
    // True when no float of the record is NaN or infinite.
    bool IsFinite() const;

    vec2 diagonalCullingRange{0.0f, 0.0f};          // size measure: start, end of the fade
    vec2 distanceCullingRange{10000.0f, 20000.0f};  // world units
    vec2 diagonalShaderLODRange{0.0f, 0.0f};
    vec2 distanceShaderLODRange{10000.0f, 20000.0f};
    float diagonalLODThresholds[kLevels] = {0.0f, 0.0f, 0.0f, 0.0f};
    int64_t diagonalThresholdKeys[kLevels] = {};
    float distanceLODThresholds[kLevels] = {10000.0f, 10000.0f, 10000.0f, 10000.0f};
    int64_t distanceThresholdKeys[kLevels] = {};
    float diagonalLODHysteresis[kLevels] = {0.05f, 0.05f, 0.05f, 0.05f};  // fraction of the threshold
    int64_t diagonalHysteresisKeys[kLevels] = {};
    float distanceLODHysteresis[kLevels] = {0.05f, 0.05f, 0.05f, 0.05f};
    int64_t distanceHysteresisKeys[kLevels] = {};
};

// The table: one definition per visual type, named by the type's value name
// in data ("VisualTypeDefs = { kVT_Character = { ... }; }"). Reading refuses
// kVT_Invalid and other names outside 0..14, lets a later entry of a type
// replace an earlier one (logged), and refuses an entry with a non-finite
// number (logged; the type keeps what it had). The keys are derived after
// every read.
class VisualTypeDefinitions : public RTTIObject {
    YX_RTTI_DECLARE(VisualTypeDefinitions)
public:
    static constexpr uint32_t kRTTIMemoryTag = kMEMTAG_SceneGraph;
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Every entry at its defaults, keys derived.
    VisualTypeDefinitions();

    void PostRead(TextInputDataStream& stream) override;
    void DeriveKeys();

    const VisualTypeDefinition& operator[](int32_t type) const { return defs[ClampVisualType(type)]; }

    VisualTypeDefinition defs[kVisualTypeCount];
};

// The resource the renderer reads at start-up.
inline constexpr const char* kVisualTypesResource = "Renderer/VisualTypes.VsTyp";

// Loads the table (blocking) and keeps it loaded. When it cannot be loaded
// the failure is logged, the answer is false and every type reads the
// defaults, so the renderer runs without the file.
bool LoadVisualTypes();
// Drops the loaded table; the defaults serve until the next load.
void UnloadVisualTypes();
// The loaded table, or the defaults.
const VisualTypeDefinitions& GetVisualTypeDefinitions();
// The entry of a stored type (clamped: outside 0..14 reads kVT_Default).
inline const VisualTypeDefinition& GetVisualTypeDefinition(int32_t type) { return GetVisualTypeDefinitions()[type]; }

}  // namespace Yx
