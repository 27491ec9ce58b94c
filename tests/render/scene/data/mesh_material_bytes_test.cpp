#include <gtest/gtest.h>

#include "render/device/mesh.h"
#include "render/scene/data/material.h"

namespace Yx {
namespace {

// A mesh's size estimate counts one material record per material it names.
TEST(Material, MeshesCountOneMaterialRecordPerMaterial) { EXPECT_EQ(MeshMaterialRecordBytes(), sizeof(Material)); }

}  // namespace
}  // namespace Yx
