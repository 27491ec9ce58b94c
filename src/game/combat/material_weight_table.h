// The weighted material table's random application (accessories, outfits,
// paint jobs, emplacements and the pilot's skin maps share it).
//
// One draw per source material, in the table's slot order, even for an
// empty replacement list, so the number of draws never depends on the data
// rows; which replacement wins follows resource rows and may differ between
// processes, which only changes looks. Main thread.
#pragma once

#include "core/array.h"
#include "render/device/material.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

class RandomGenerator;

// Inserts remap into remaps, kept sorted by the source's resource row; a
// remap of a source already listed replaces that one.
void InsertMaterialRemap(Array<MaterialRemap>& remaps, const MaterialRemap& remap);

// For each source of table: draws u in [0, 1] from random and takes the
// first replacement with a material whose running weight sum reaches u
// (weights are not normalised: none when the sum stays below). The chosen
// pairs, sorted by source row (a later pair for a source replacing the
// earlier), become mesh's whole remap set (ApplyMaterialRemaps, which
// refreshes); an empty table applies an empty set.
void ApplyRandomMaterials(const MaterialWeightTable& table, MeshInstance& mesh, RandomGenerator& random);

}  // namespace Yx
