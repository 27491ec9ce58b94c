// Every prototype of the sample data that can be drawn names art that the
// build's data root holds: its render component a mesh set whose meshes and
// materials load from the art pack, its skeleton a rig that loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "animation/anim_event.h"
#include "animation/anim_resource.h"
#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "app/test_sample_data_root.h"
#include "effects/events/anim_events.h"
#include "game/mechs/co_mech_driver.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/prototype/prototype_parser.h"
#include "render/device/graphics_manager.h"
#include "render/device/mesh_set.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/material_list.h"
#include "resources/rs_pack_mount.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class SampleArt : public test::SampleDataRoot {
protected:
    void SetUp() override {
        test::SampleDataRoot::SetUp();
        ASSERT_NE(Rs_MountPack("Win/Packs/Art.~p", false), nullptr);
        // Meshes are read by the graphics manager (without a device they
        // are read and checked all the same).
        int32_t width = 64, height = 64;
        ASSERT_NE(GraphicsManager::Create(width, height, 0, nullptr), nullptr);
        MaterialList::InitTable();
    }
    void TearDown() override {
        test::SampleDataRoot::TearDown();
        GraphicsManager::Destroy();
        MaterialList::ShutdownTable();
    }
};

// The resource name a prototype value names: its text without the quotes;
// empty when the prototype gives none.
std::string NamedResource(const PrototypeComponent& component, const char* key) {
    const PrototypeValue* value = component.FindValue(Name::Intern(key));
    std::string text = value != nullptr ? value->text.CStr() : "";
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

// What a mesh set needs to be drawn: a level, whose mesh and every material
// load.
std::string MeshSetProblem(const std::string& name) {
    const MeshSet* set = MeshSetRef::Resolve(name.c_str()).Get();
    if (set == nullptr)
        return name + " does not load";
    if (set->levelCount == 0)
        return name + " has no level";
    for (uint32_t level = 0; level < set->levelCount; ++level) {
        const LODData& data = set->levels[level];
        if (data.mesh.Get() == nullptr)
            return name + "'s mesh of level " + std::to_string(level) + " does not load";
        for (const MaterialRef& material : data.materials)
            if (material.Get() == nullptr)
                return name + "'s material " + (material.GetName() ? material.GetName() : "(null)") +
                       " does not load";
    }
    return {};
}

// The names of every prototype the library reads: its files and the
// folder after them, through the prototype parser.
std::set<std::string> SamplePrototypeNames() {
    namespace fs = std::filesystem;
    const fs::path root(YX_SAMPLE_DATA_DIR);
    std::vector<fs::path> files;
    for (const char* file : kPrototypeLibraryFiles)
        if (fs::is_regular_file(root / file))
            files.push_back(root / file);
    for (const auto& entry : fs::directory_iterator(root / kPrototypeFolder))
        files.push_back(entry.path());
    std::set<std::string> names;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Array<AbstractPrototypeBase*> read(kMEMTAG_Prototype);
        EXPECT_EQ(ParsePrototypeText(text.data(), text.size(), file.string().c_str(), true, read), 0u) << file;
        for (AbstractPrototypeBase* description : read) {
            names.insert(description->name.CStr());
            delete description;
        }
    }
    return names;
}

// A render component with no mesh set is only right where the prototype is
// dressed by its worn items (the pilot: its head, jacket and trousers are
// accessories with meshes of their own).
TEST_F(SampleArt, EveryRenderComponentNamesAMeshSetThatLoads) {
    test::TraceCapture quiet;
    int drawn = 0;
    int skeletons = 0;
    const std::set<std::string> names = SamplePrototypeNames();
    EXPECT_GE(names.size(), 100u);
    for (const std::string& text : names) {
        const Name name = Name::Intern(text.c_str());
        const auto* prototype = RTTICast<Prototype>(FindPrototype(name));
        if (prototype == nullptr)
            continue;
        if (const PrototypeComponent* mesh = prototype->FindComponent(CoRenderMesh::StaticType())) {
            const std::string meshSet = NamedResource(*mesh, "MeshSet");
            if (meshSet.empty()) {
                EXPECT_NE(prototype->FindComponent(CoMechDriver::StaticType()), nullptr)
                    << name.CStr() << "'s render component names no mesh set";
            } else {
                EXPECT_EQ(MeshSetProblem(meshSet), "") << name.CStr();
                ++drawn;
            }
        }
        if (const PrototypeComponent* skeleton = prototype->FindComponent(CoSkeleton::StaticType())) {
            const std::string rig = NamedResource(*skeleton, "Rig");
            if (!rig.empty()) {
                EXPECT_NE(RsRef<Rig>::Resolve(rig.c_str()).Get(), nullptr) << name.CStr() << " names " << rig;
                ++skeletons;
            }
        }
    }
    EXPECT_GE(drawn, 25);
    EXPECT_GE(skeletons, 3);
}


// The Strider's walk thuds at each ankle as the foot lands: the events are
// made from the clip's text with their own attributes.
TEST_F(SampleArt, TheStridersWalkPlaysAFootstepAtEachLandingAnkle) {
    test::TraceCapture quiet;
    const AnimResource* walk = RsRef<AnimResource>::Resolve("Art/Mechs/Strider/Walk.Anim").Get();
    ASSERT_NE(walk, nullptr);
    std::vector<std::string> sounds;
    int footsteps = 0;
    for (const AnimEventKey& key : walk->Events()) {
        if (const auto* sound = RTTICast<AnimEvent_PlaySound>(key.event)) {
            EXPECT_STREQ(sound->sound.name.CStr(), "Mech_Footstep");
            EXPECT_FALSE(sound->stopAtEnd);
            sounds.push_back(std::string(sound->jointName.CStr()) + "@" + std::to_string(int(key.time * 30.0f + 0.5f)));
        }
        footsteps += RTTICast<AnimEvent_Footstep>(key.event) != nullptr;
    }
    EXPECT_EQ(sounds, (std::vector<std::string>{"LeftAnkle@12", "RightAnkle@36"}));
    EXPECT_EQ(footsteps, 2);
}

}  // namespace
}  // namespace Yx
