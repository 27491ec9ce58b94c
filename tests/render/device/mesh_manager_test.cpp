#include "render/device/mesh_manager.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

TEST(MeshManager, TheGameEndDropRemovesUnusedMeshesAndMarksTheRestStale) {
    MeshManager& meshes = MeshManager::Get();
    meshes.Clear();
    EXPECT_EQ(meshes.AddUser(10), 1u);
    EXPECT_EQ(meshes.AddUser(10), 2u);
    meshes.AddUser(11);
    meshes.AddUser(12);
    meshes.ReleaseUser(11);
    meshes.ReleaseUser(11);  // one release too many is ignored
    meshes.ReleaseUser(99);
    EXPECT_EQ(meshes.Users(11), 0);
    EXPECT_EQ(meshes.CachedCount(), 3u);

    EXPECT_EQ(meshes.DropCachedInstances(), 1u);
    EXPECT_EQ(meshes.Users(11), -1);
    EXPECT_TRUE(meshes.IsStale(10));
    EXPECT_TRUE(meshes.IsStale(12));

    // Stale meshes go at the next drop once their users have let go.
    meshes.ReleaseUser(12);
    EXPECT_EQ(meshes.DropCachedInstances(), 1u);
    EXPECT_EQ(meshes.CachedCount(), 1u);
    EXPECT_EQ(meshes.Users(10), 2);
    meshes.Clear();
}

}  // namespace
}  // namespace Yx
