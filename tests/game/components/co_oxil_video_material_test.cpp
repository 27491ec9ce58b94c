// The damage-flash video material: damage shows the damaged video on every
// bound material until ten ticks after the last hit, then the normal videos
// return; an empty, unknown or out-of-data name shows nothing but still
// restores; no render mesh, no effect; removal gives every use back.
#include "game/components/co_oxil_video_material.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/combat/combat_messages.h"
#include "game/components/test_pickup_world.h"
#include "platform/video/video_instance_list.h"
#include "platform/video/video_player.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// A render mesh whose instance keeps the remaps as source row ->
// replacement word and counts refreshes.
class RemapMeshInstance : public CoRenderMesh {
public:
    void SetMaterialRemap(const MaterialRef& source, const MaterialRef& replacement) override {
        remaps[RowOf(source)] = replacement.Value();
    }
    void RefreshMaterials() override { ++refreshes; }
    std::map<uint32_t, uint32_t> remaps;
    int refreshes = 0;
};

std::string g_videoFolder;

std::string VideoFile(const char* name) {
    std::string flat = name;
    for (char& c : flat)
        if (c == '/' || c == '\\')
            c = '_';
    return g_videoFolder + flat;
}

// Material words: the video's texture number in the row.
uint32_t VideoMaterialWord(uint32_t texture) { return texture << 4 | 1u; }
int g_videoTextures = 0;

class OxilVideoMaterialTest : public PickupWorld {
protected:
    void SetUp() override {
        PickupWorld::SetUp();
        // A folder of its own: tests of this suite run side by side.
        folder = std::make_unique<TempFolder>();
        g_videoFolder = folder->Path() + "/";
        g_videoTextures = 0;
        for (const char* name : {"Data/Binks/Screen.bik", "Data/Binks/Screen2.bik", "Data/Binks/Damaged.bik"})
            MakeVideo(name);
        player = VideoPlayer::Create(false);
        VideoListServices services;
        services.createTexture = [](const Name&, void**) { return uint32_t(++g_videoTextures); };
        services.createMaterial = [](const Name&, uint32_t texture) { return VideoMaterialWord(texture); };
        services.makeReadPath = [](const char* name, String& path) {
            const std::string file = VideoFile(name);
            FILE* f = std::fopen(file.c_str(), "rb");
            if (f == nullptr)
                return false;
            std::fclose(f);
            path = file.c_str();
            return true;
        };
        list = VideoInstanceList::Create(player, services);
    }
    void TearDown() override {
        PickupWorld::TearDown();
        VideoInstanceList::Destroy();
        VideoPlayer::Destroy();
        folder.reset();
    }
    void MakeVideo(const char* name) {
        const std::string file = VideoFile(name);
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("video", f);
        std::fclose(f);
    }
    // A screen: Screen.bik on material row 1, Screen2.bik on row 2,
    // Screen.bik again without a material and a video that cannot be opened
    // on row 3; with a render mesh unless bare.
    CoOxilVideoMaterial* Screen(const char* damaged, bool withMesh = true) {
        entity = Make("Screen");
        if (withMesh) {
            instance = new RemapMeshInstance;
            EXPECT_TRUE(entity->AddComponent(instance));
        }
        auto* video = new CoOxilVideoMaterial;
        video->videoMaterials.PushBack(Tuple<Name, MaterialRef>(Name::Intern("Data/Binks/Screen.bik"), Material(1)));
        video->videoMaterials.PushBack(Tuple<Name, MaterialRef>(Name::Intern("Data/Binks/Screen2.bik"), Material(2)));
        video->videoMaterials.PushBack(Tuple<Name, MaterialRef>(Name::Intern("Data/Binks/Screen.bik"), MaterialRef()));
        video->videoMaterials.PushBack(Tuple<Name, MaterialRef>(Name::Intern("Data/Binks/Gone.bik"), Material(3)));
        video->damagedVideoName = Name::Intern(damaged);
        EXPECT_TRUE(entity->AddComponent(video));
        video->OnEntityCreated();
        return video;
    }
    static MaterialRef Material(uint32_t row) { return MaterialRef(row << 4 | 1u); }
    uint32_t WordOf(const char* name) {
        for (uint32_t i = 0; i < list->EntryCount(); ++i)
            if (std::string(list->EntryAt(i)->name.CStr()) == name)
                return list->EntryAt(i)->materialRef;
        return 0;
    }
    void Damage() {
        DamageMessage damage;
        entity->HandleMessage(damage);
    }
    // The replacements of rows 1 and 2.
    std::vector<uint32_t> Shown() { return {instance->remaps[1], instance->remaps[2]}; }
    std::vector<uint32_t> Normal() { return {WordOf("Data/Binks/Screen.bik"), WordOf("Data/Binks/Screen2.bik")}; }

    VideoPlayer* player = nullptr;
    VideoInstanceList* list = nullptr;
    Entity* entity = nullptr;
    RemapMeshInstance* instance = nullptr;

private:
    std::unique_ptr<TempFolder> folder;
};

// Damage on every tick keeps the damaged video on both bound materials (the
// pair without a material binds none, the one whose video cannot be opened
// is skipped); the normal videos come back on the tenth tick after the last
// hit.
TEST_F(OxilVideoMaterialTest, DamageHoldsTheDamagedVideoUntilTenTicksAfterTheLastHit) {
    CoOxilVideoMaterial* video = Screen("Data/Binks/Damaged.bik");
    ASSERT_EQ(video->BindingCount(), 3u);
    EXPECT_EQ(instance->remaps.size(), 2u);
    EXPECT_EQ(Shown(), Normal());
    const uint32_t damaged = WordOf("Data/Binks/Damaged.bik");
    ASSERT_NE(video->DamagedEntry(), nullptr);
    for (int tick = 0; tick < 20; ++tick) {
        Damage();
        video->Tick(kTick);
        EXPECT_EQ(Shown(), std::vector<uint32_t>(2, damaged)) << tick;
    }
    for (int tick = 1; tick < CoOxilVideoMaterial::kDamageTicks - 1; ++tick) {
        video->Tick(kTick);
        EXPECT_EQ(Shown(), std::vector<uint32_t>(2, damaged)) << tick;
    }
    const int refreshes = instance->refreshes;
    video->Tick(kTick);
    EXPECT_EQ(Shown(), Normal());
    EXPECT_EQ(instance->refreshes, refreshes + 1);
    EXPECT_EQ(video->DamageCountdown(), 0);
}

// Without a damaged video (no name, a video that cannot be opened, a name
// that leaves the data) damage shows nothing, yet the countdown's end
// re-applies the normal videos.
TEST_F(OxilVideoMaterialTest, WithoutDamagedVideoOnlyTheRestoreHappens) {
    for (const char* name : {"", "Data/Binks/Missing.bik", "../../../etc/passwd", "/etc/passwd"}) {
        TraceCapture capture;
        CoOxilVideoMaterial* video = Screen(name);
        EXPECT_EQ(video->DamagedEntry(), nullptr) << name;
        const int refreshes = instance->refreshes;
        instance->remaps.clear();
        Damage();
        EXPECT_TRUE(instance->remaps.empty()) << name;
        EXPECT_EQ(instance->refreshes, refreshes) << name;
        for (int tick = 0; tick < CoOxilVideoMaterial::kDamageTicks; ++tick)
            video->Tick(kTick);
        EXPECT_EQ(Shown(), Normal()) << name;
        EXPECT_EQ(instance->refreshes, refreshes + 1) << name;
        Remove(entity);
    }
}

// No render mesh: nothing bound, damage and ticks change nothing and fail
// nothing; removal gives every use back and closes what nobody uses.
TEST_F(OxilVideoMaterialTest, NoRenderMeshAndRemovalReleaseEveryUse) {
    CoOxilVideoMaterial* bare = Screen("Data/Binks/Damaged.bik", false);
    EXPECT_EQ(bare->BindingCount(), 0u);
    Damage();
    for (int tick = 0; tick < CoOxilVideoMaterial::kDamageTicks; ++tick)
        bare->Tick(kTick);
    Remove(entity);

    CoOxilVideoMaterial* video = Screen("Data/Binks/Damaged.bik");
    ASSERT_NE(video->DamagedEntry(), nullptr);
    const VideoEntry* screen = video->Binding(0).entry;
    EXPECT_EQ(screen->useCount, 2);
    Remove(entity);
    for (uint32_t i = 0; i < list->EntryCount(); ++i) {
        EXPECT_EQ(list->EntryAt(i)->useCount, 0) << list->EntryAt(i)->name.CStr();
        if (!list->EntryAt(i)->persistent) {
            EXPECT_EQ(list->EntryAt(i)->instance, nullptr) << list->EntryAt(i)->name.CStr();
        }
    }
}

}  // namespace
}  // namespace Yx::test
