/*
 * Picks one weighted random replacement per source material and hands the whole set to the mesh.
 * The picks gather in a local list through the sorted insert, so the mesh is updated once, after
 * the last draw.
 */
#include "game/combat/material_weight_table.h"

#include <utility>

#include "core/random_generator.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

void InsertMaterialRemap(Array<MaterialRemap>& remaps, const MaterialRemap& remap) {
    const uint32_t row = MeshInstance::RowOf(remap.source);
    uint32_t at = 0;
    while (at < remaps.Count() && MeshInstance::RowOf(remaps[at].source) < row)
        ++at;
    if (at < remaps.Count() && remaps[at].source == remap.source) {
        remaps[at].replacement = remap.replacement;
        return;
    }
    if (remaps.PushBack(remap) < 0)
        return;
    for (uint32_t i = remaps.Count() - 1; i > at; --i)
        std::swap(remaps[i], remaps[i - 1]);
}

void ApplyRandomMaterials(const MaterialWeightTable& table, MeshInstance& mesh, RandomGenerator& random) {
    Array<MaterialRemap> remaps;
    for (const auto& entry : table) {
        const float draw = random.UnitFloat();
        float sum = 0.0f;
        for (const auto& choice : entry.value) {
            sum += choice.Get<1>();
            // The weight counts before the validity test: with weights 0.3 (no material) and 0.5,
            // a draw of 0.2 passes over the first and takes the second.
            if (sum >= draw && choice.Get<0>().IsValid()) {
                InsertMaterialRemap(remaps, MaterialRemap{entry.key, choice.Get<0>()});
                break;
            }
        }
    }
    mesh.ApplyMaterialRemaps(remaps);
}

}  // namespace Yx
