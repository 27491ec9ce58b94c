// The resource system, a headless graphics manager, the material-list table
// and the residency tracker, made for one test; and rows of the types the
// tracker counts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/device/graphics_manager.h"
#include "render/device/material.h"
#include "render/device/mesh_set.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "render/scene/material_list.h"
#include "render/scene/render_residency.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_test_support.h"

namespace Yx::test {

class ResidencyFixture : public RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        int32_t width = 64;
        int32_t height = 64;
        graphics = GraphicsManager::Create(width, height, 0, nullptr);
        ASSERT_NE(graphics, nullptr);
        MaterialList::InitTable();
        RenderResidency::Create();
    }
    void TearDown() override {
        RenderResidency::Destroy();
        MaterialList::ShutdownTable();
        // Rows first: loaded textures go back through the registry while
        // the manager lives.
        RsFixture::TearDown();
        GraphicsManager::Destroy();
    }

    // A loaded texture row whose record is listed in the registry, with one
    // resource reference of an outside owner (without it the row unloads
    // when the residency lets its reference go).
    uint32_t LoadedTexture() {
        Texture* texture = Texture::Create(kMEMTAG_Texture);
        const int32_t row = manager->AddInstance(&Texture::StaticRsDescriptor(), texture);
        EXPECT_GE(row, 0);
        texture->ownRef = RsRefFromRow(uint32_t(row));
        graphics->Textures().Add(texture);
        RsRefBase(texture->ownRef).AddRef();
        return texture->ownRef;
    }

    // Rows of a file whose loads stay queued until Deliver.
    std::vector<uint32_t> PendingRows(const char* file, Rs_Descriptor& type, uint32_t count,
                                      const std::string& bytes = "x") {
        std::vector<MemRsFile::Entry> entries;
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i)
            names.push_back(std::string(file) + "_" + std::to_string(i));
        for (const std::string& name : names)
            entries.push_back({name.c_str(), &type, bytes});
        EXPECT_NE(AddFile(file, entries), nullptr);
        std::vector<uint32_t> rows;
        for (const std::string& name : names)
            rows.push_back(Rs_ResolveName(name.c_str(), type));
        return rows;
    }

    // A loaded mesh set of levels null-mesh levels.
    uint32_t LoadedMeshSet(uint8_t levels) {
        auto* set =
            static_cast<MeshSet*>(MeshSet::StaticRsDescriptor().manager->CreateObject(MeshSet::StaticRsDescriptor()));
        set->levelCount = levels;
        const int32_t row = manager->AddInstance(&MeshSet::StaticRsDescriptor(), set);
        EXPECT_GE(row, 0);
        return RsRefFromRow(uint32_t(row));
    }

    uint32_t RenderCount(uint32_t texture) {
        uint32_t count = 0;
        uint32_t frame = 0;
        EXPECT_TRUE(RenderResidency::TextureCounts(texture, count, frame));
        return count;
    }

    static uint32_t Entry(uint32_t handle, uint32_t kind, uint32_t level = 0) {
        return RsRefRow(handle) | (kind << 24) | (level << 28);
    }

    GraphicsManager* graphics = nullptr;
};

}  // namespace Yx::test
