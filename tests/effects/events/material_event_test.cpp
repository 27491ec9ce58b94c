// The material event: the modifier weight over its duration, the endless
// event, no owner or no mesh, and two events on one mesh.
#include "effects/events/material_event.h"

#include <gtest/gtest.h>

#include "effects/events/shown_event_fixture.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {
namespace {

#define YX_GLOW(value) "{ \"\" = [FloatAttributeModifier { AttributeName = Transparency; Value = " value "; }]; }"

class MaterialEventTest : public test::ShownEventTest {
protected:
    void SetUp() override {
        ShownEventTest::SetUp();
        AddEffects("materials.pack",
                   {{"Hit", "{ Timeline = [MaterialEvent { Duration = 1; FadeInTime = 0.25; FadeOutTime = 0.25; "
                            "MaterialModifiers = " YX_GLOW("0.5") "; }]; }"},
                    {"Buff", "{ Timeline = [MaterialEvent { Duration = -1; FadeOutTime = 0.5; "
                             "MaterialModifiers = { \"\" = [FloatAttributeModifier { AttributeName = NoSuchThing; }, "
                             "FloatAttributeModifier { AttributeName = Transparency; Value = 0.25; }]; }; }]; }"}});
        owner = MakeEntity("Owner");
        mesh = static_cast<CoRenderMesh*>(owner->AddCoRenderMesh());
    }
    MaterialEventInstance* Started(const char* name, Entity* on) {
        MaterialEventInstance* event = Make<MaterialEventInstance>(name, WORLD_FX, 1.0f, on);
        if (event != nullptr)
            event->Start();
        return event;
    }
    size_t ModifierCount() const { return mesh->GetMeshInstance().CurrentModifiers().sources.Count(); }

    Entity* owner = nullptr;
    CoRenderMesh* mesh = nullptr;
};

TEST_F(MaterialEventTest, TheWeightFadesInAndOutAndTheModifiersComeOff) {
    ASSERT_NE(mesh, nullptr);
    MaterialEventInstance* hit = Started("Hit", owner);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit->Applied());
    EXPECT_EQ(ModifierCount(), 1u);
    EXPECT_EQ(mesh->GetMaterialModifierAlpha(), 0.0f);
    // The weight after the tick that began at elapsed 0.125 k.
    const float expected[] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f};
    for (int k = 0; k < 9; ++k) {
        ASSERT_EQ(hit->Tick(0.125f), kFXS_Playing) << k;
        EXPECT_FLOAT_EQ(mesh->GetMaterialModifierAlpha(), expected[k]) << "elapsed " << 0.125f * k;
    }
    EXPECT_EQ(hit->Tick(0.125f), kFXS_Finished);
    EXPECT_EQ(ModifierCount(), 0u);
}

// A modifier naming an attribute materials lack is ignored; the known one
// is bound.
TEST_F(MaterialEventTest, AnEndlessEventHoldsUntilKillOrStop) {
    MaterialEventInstance* buff = Started("Buff", owner);
    for (int k = 0; k < 50; ++k)
        ASSERT_EQ(buff->Tick(0.25f), kFXS_Playing);
    EXPECT_EQ(mesh->GetMaterialModifierAlpha(), 1.0f);
    EXPECT_EQ(mesh->GetMeshInstance().CurrentModifiers().compiled.Count(), 1u);
    buff->Kill();
    EXPECT_EQ(buff->State(), kFXS_Ending);
    int ticks = 0;
    while (buff->Tick(0.125f) != kFXS_Finished)
        ++ticks;
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(ModifierCount(), 0u);

    buff = Started("Buff", owner);
    buff->Tick(kDt);
    buff->Stop();
    EXPECT_EQ(buff->State(), kFXS_Finished);
    EXPECT_EQ(ModifierCount(), 0u);
}

TEST_F(MaterialEventTest, WithoutAnOwnerOrItsMeshTheTimingStillRuns) {
    MaterialEventInstance* alone = Started("Hit", nullptr);
    int ticks = 0;
    while (alone->Tick(0.125f) != kFXS_Finished)
        ++ticks;
    EXPECT_EQ(ticks, 9);
    EXPECT_FALSE(alone->Applied());

    MaterialEventInstance* hit = Started("Hit", owner);
    hit->Tick(0.125f);
    owner->RemoveComponent(mesh);
    for (int k = 0; k < 8; ++k)
        ASSERT_EQ(hit->Tick(0.125f), kFXS_Playing);
    EXPECT_EQ(hit->Tick(0.125f), kFXS_Finished);
    EXPECT_EQ(ModifierCount(), 1u);  // nothing was taken off a mesh it no longer reaches
    mesh->ClearMaterialModifiers();
    delete mesh;
    mesh = nullptr;
}

// The first event's set shows, weighted by both; the second puts its own on
// at its first tick after the first one's came off.
TEST_F(MaterialEventTest, TwoEventsOnOneMeshTakeTurns) {
    MaterialEventInstance* first = Started("Hit", owner);
    const MeshInstance& instance = mesh->GetMeshInstance();
    const AttributeModifier* firsts = instance.CurrentModifiers().sources[0].modifiers[0];
    const EffectHandle firstEffect = handle;
    MaterialEventInstance* second = Started("Buff", owner);
    EXPECT_FALSE(second->Applied());
    EXPECT_EQ(instance.CurrentModifiers().sources[0].modifiers[0], firsts);
    first->Tick(0.125f);
    second->Tick(0.125f);
    EXPECT_EQ(mesh->GetMaterialModifierAlpha(), 1.0f);  // the second's weight, written last
    effects->DestroyEffect(firstEffect, EffectEnd::kImmediately);
    EXPECT_EQ(ModifierCount(), 0u);
    second->Tick(0.125f);
    ASSERT_TRUE(second->Applied());
    EXPECT_EQ(instance.CurrentModifiers().sources[0].modifiers.Count(), 2u);
}

}  // namespace
}  // namespace Yx
