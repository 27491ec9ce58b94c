// Every prototype of the sample data that can be drawn names art that the
// build's data root holds: its render component a mesh set whose meshes and
// materials load from the art pack, its skeleton a rig that loads.
#include <gtest/gtest.h>

#include <string>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "app/game_registration.h"
#include "game/mechs/co_mech_driver.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "render/device/graphics_manager.h"
#include "render/device/mesh_set.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/material_list.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"
#include "world/level/sample_data.h"

namespace Yx {
namespace {

class SampleArt : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        RegisterGameTypes();
        ASSERT_TRUE(test::LoadSamplePrototypes());
        ASSERT_NE(Rs_MountPack("Win/Packs/Game.~p", false), nullptr);
        ASSERT_NE(Rs_MountPack("Win/Packs/Art.~p", false), nullptr);
        // Meshes are read by the graphics manager (without a device they
        // are read and checked all the same).
        int32_t width = 64, height = 64;
        ASSERT_NE(GraphicsManager::Create(width, height, 0, nullptr), nullptr);
        MaterialList::InitTable();
    }
    void TearDown() override {
        test::RsFixture::TearDown();
        GraphicsManager::Destroy();
        MaterialList::ShutdownTable();
        test::ForgetSamplePrototypes();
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

// A render component with no mesh set is only right where the prototype is
// dressed by its worn items (the pilot: its head, jacket and trousers are
// accessories with meshes of their own).
TEST_F(SampleArt, EveryRenderComponentNamesAMeshSetThatLoads) {
    test::TraceCapture quiet;
    int drawn = 0;
    int skeletons = 0;
    for (const Name& name : PrototypeNames()) {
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

}  // namespace
}  // namespace Yx
