#include "render/scene/co_video_material.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "platform/video/video_instance_list.h"
#include "platform/video/video_player.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"
#include "support/temp_folder.h"

namespace Yx {
namespace {

// A render mesh whose instance keeps the remaps (source row -> replacement
// word) and the modifier lists.
class RecordingInstance : public CoRenderMesh {
public:
    void SetMaterialRemap(const MaterialRef& source, const MaterialRef& replacement) override {
        remaps[RowOf(source)] = replacement.Value();
    }
    void RefreshMaterials() override {}
    void SetMaterialModifiers(const Array<MaterialModifiers>& lists, bool /*modifyAll*/) override {
        modifierLists = lists.Count();
        CurrentModifiers().weight = 0.5f;  // what a bind leaves; the component sets it
    }
    std::map<uint32_t, uint32_t> remaps;
    uint32_t modifierLists = 0;
};

std::string g_videoFile;
uint32_t g_videoMaterials = 0;

// Every name opens the one file, except those that name "Gone".
bool ReadPathDouble(const char* name, String& path) {
    if (std::string(name).find("Gone") != std::string::npos)
        return false;
    path = g_videoFile.c_str();
    return true;
}

class CoVideoMaterialTest : public ::testing::Test {
protected:
    CoVideoMaterialTest() : world(WORLD_Debug), domain(Name::Intern("VideoDomain")) {
        g_videoFile = folder / "co_video_material.bik";
        FILE* f = std::fopen(g_videoFile.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fputs("video", f);
        std::fclose(f);
        g_videoMaterials = 0;
        player = VideoPlayer::Create(false);
        VideoListServices services;
        services.createTexture = [](const Name&, void**) { return 0xFFFFFFF0u; };
        services.createMaterial = [](const Name&, uint32_t) { return (++g_videoMaterials + 100) << 4 | 1u; };
        services.makeReadPath = &ReadPathDouble;
        list = VideoInstanceList::Create(player, services);
    }
    ~CoVideoMaterialTest() override {
        domain.DestroyEntities();
        world.ProcessDestroyList();
        VideoInstanceList::Destroy();
        VideoPlayer::Destroy();
    }

    static MaterialRef Material(uint32_t row) { return MaterialRef(row << 4 | 1u); }

    // An entity with a recording render mesh and a video material of pairs.
    CoVideoMaterial* Screen(std::initializer_list<std::pair<const char*, MaterialRef>> pairs,
                            RecordingInstance** instance = nullptr) {
        Entity* entity = Entity::Create(Name::Intern("Screen"), &world, &domain);
        auto* recording = new RecordingInstance;
        CoRenderMesh* mesh = recording;
        EXPECT_TRUE(entity->AddComponent(mesh));
        auto* video = new CoVideoMaterial;
        for (const auto& [name, material] : pairs)
            video->videoMaterials.PushBack(Tuple<Name, MaterialRef>(Name::Intern(name), material));
        if (instance != nullptr)
            *instance = recording;
        EXPECT_TRUE(entity->AddComponent(video));
        video->OnEntityCreated();
        return video;
    }
    VideoEntry* EntryNamed(const char* name) const {
        for (uint32_t i = 0; i < list->EntryCount(); ++i)
            if (std::string(list->EntryAt(i)->name.CStr()) == name)
                return list->EntryAt(i);
        return nullptr;
    }

    // A folder of its own: tests of this suite run side by side.
    test::TempFolder folder;
    EntityWorld world;
    Domain domain;
    VideoPlayer* player = nullptr;
    VideoInstanceList* list = nullptr;
};

// A pair whose video cannot be opened is skipped and leaves its material;
// a pair without a material keeps its video without a remap; a shown video
// sets the mesh's last four extra scalars and binds the modifiers at full
// weight.
TEST_F(CoVideoMaterialTest, PairsBindWhatTheyCan) {
    RecordingInstance* instance = nullptr;
    CoVideoMaterial* video = nullptr;
    {
        auto* made = new CoVideoMaterial;
        made->materialModifiers.Insert(Material(1), Array<AttributeModifier*>(kMEMTAG_SceneGraph));
        delete made;  // an unbound component frees its modifier lists
    }
    video = Screen({{"Data/Binks/Gone.bik", Material(3)}, {"Data/Binks/Screen.bik", Material(1)},
                    {"Data/Binks/Loop.bik", MaterialRef()}},
                   &instance);
    ASSERT_EQ(video->BindingCount(), 2u);
    EXPECT_EQ(instance->remaps.count(3), 0u);
    ASSERT_EQ(instance->remaps.size(), 1u);
    EXPECT_EQ(instance->remaps[1], EntryNamed("Data/Binks/Screen.bik")->materialRef);
    EXPECT_FALSE(video->Binding(1).valid);
    EXPECT_EQ(EntryNamed("Data/Binks/Loop.bik")->useCount, 1);
    const CoRenderMesh* mesh = CoRenderMesh::Of(video->GetEntity());
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(mesh->extraScalars[i], i < 4 ? 0.0f : 1.0f) << i;
    EXPECT_EQ(instance->modifierLists, 0u);  // none of its own: the instance's are left

    RecordingInstance* modified = nullptr;
    Entity* entity = Entity::Create(Name::Intern("Modified"), &world, &domain);
    modified = new RecordingInstance;
    CoRenderMesh* meshComponent = modified;
    ASSERT_TRUE(entity->AddComponent(meshComponent));
    auto* withModifiers = new CoVideoMaterial;
    withModifiers->videoMaterials.PushBack(Tuple<Name, MaterialRef>(Name::Intern("Data/Binks/Screen.bik"), Material(2)));
    withModifiers->materialModifiers.Insert(Material(2), Array<AttributeModifier*>(kMEMTAG_SceneGraph));
    ASSERT_TRUE(entity->AddComponent(withModifiers));
    withModifiers->OnEntityCreated();
    EXPECT_EQ(modified->modifierLists, 1u);
    EXPECT_EQ(modified->CurrentModifiers().weight, 1.0f);
}

// Two components naming one video share its entry; it closes only when
// both have been removed.
TEST_F(CoVideoMaterialTest, ASharedVideoClosesWithItsLastUser) {
    CoVideoMaterial* first = Screen({{"Data/Binks/Screen.bik", Material(1)}});
    CoVideoMaterial* second = Screen({{"Data/Binks/Screen.bik", Material(2)}});
    VideoEntry* entry = EntryNamed("Data/Binks/Screen.bik");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(first->Binding(0).entry, second->Binding(0).entry);
    EXPECT_EQ(entry->useCount, 2);
    EXPECT_NE(entry->instance, nullptr);
    ASSERT_TRUE(first->GetEntity()->RemoveComponent(first));
    delete first;
    EXPECT_EQ(entry->useCount, 1);
    EXPECT_NE(entry->instance, nullptr);
    ASSERT_TRUE(second->GetEntity()->RemoveComponent(second));
    delete second;
    EXPECT_EQ(entry->useCount, 0);
    EXPECT_EQ(entry->instance, nullptr);
}

}  // namespace
}  // namespace Yx
