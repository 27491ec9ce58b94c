// CoVideoMaterial: shows videos on its entity's mesh. VideoMaterials names
// pairs (video, mesh material to replace); when the entity is complete each
// video is acquired from the shared video list (names are keys of the list,
// which refuses any that is not a data name) and the pair's material is
// remapped on the render mesh's instance to the material that shows the
// video; the mesh's last four extra shader scalars become 1 and the
// component's MaterialModifiers (when it has any) are bound to the instance
// at full weight. A pair whose video cannot be opened is skipped; a pair
// without a material keeps its video playing and remaps nothing. Removal
// gives the uses back (an entry nobody uses is closed); the remaps stay on
// the instance. The game layer derives its own.
//
// Presentation only. Threading: main thread; the bindings are the
// component's own and are released by OnRemoved.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/tuple.h"
#include "object/entity/component.h"
#include "core/sorted_array.h"
#include "render/device/material.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

class AttributeModifier;
class CoRenderMesh;
struct VideoEntry;

// One acquired video: the list entry (one use counted) and the mesh
// material it replaces (valid: the pair named a material).
struct VideoMaterialBinding {
    VideoEntry* entry = nullptr;
    MaterialRef material;
    bool valid = false;
};

class CoVideoMaterial : public Component {
    YX_RTTI_DECLARE(CoVideoMaterial)
public:
    static const AttributeList& GetAttributeList();

    // Deletes the modifiers.
    ~CoVideoMaterial() override;

    // Nothing without a render mesh; a video that cannot be opened is
    // skipped.
    void OnEntityCreated() override;
    void OnRemoved() override;

    uint32_t BindingCount() const { return m_bindings.Count(); }
    const VideoMaterialBinding& Binding(uint32_t index) const { return m_bindings[index]; }

    // The material that shows entry's video.
    static MaterialRef MaterialOf(const VideoEntry& entry);
    // Counts one use of *entry down (closing it at 0) and forgets it.
    static void ReleaseEntry(VideoEntry*& entry);
    // The instance of the entity's render mesh, or null.
    MeshInstance* RenderMeshInstance() const;

    // Attribute: (video name, mesh material) pairs.
    Array<Tuple<Name, MaterialRef>> videoMaterials;
    // Attribute: the modifiers bound to the mesh once a video shows, by
    // material (owned).
    MaterialModifierTable materialModifiers{kMEMTAG_SceneGraph};

protected:
    // Remaps every valid binding's material to material (each binding's own
    // video when material is null), then refreshes the instance once.
    void RemapBindings(MeshInstance& instance, const MaterialRef* material);

private:
    void ReleaseBindings();
    // A video now shows on instance: the extra scalars and the modifiers.
    void ApplyShowingState(CoRenderMesh& mesh, MeshInstance& instance) const;

    Array<VideoMaterialBinding> m_bindings;
};

}  // namespace Yx
