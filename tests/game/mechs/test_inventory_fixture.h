// The inventory's and the chassis' fixture: a Game world with entities of
// a transform (and, on demand, a skeleton of named joints, a recording
// render mesh, a team), weapon prototypes read from text, outfits and
// materials as resource rows, and recording doubles of the gameplay
// components combat's seam reaches (team, derez) and of the audio manager.
//
// CoTeam here is the team component's double: the object model caches it
// in the team slot by its type name, and the fixture's team source answers
// its team. Header-only; named so that it cannot be taken for a header of
// src/.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "animation/attachment_point_table.h"
#include "audio/audio_manager.h"
#include "game/combat/co_weapon.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/combat/test_combat_skeleton.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/data/mech_data_fixture.h"
#include "game/mechs/mechs_seams.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/game_rules.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "render/scene/co_render_mesh.h"
#include "sim/lockstep/input_records.h"

namespace Yx::test {

// The team component's double (team and faction, set through the seam).
class CoTeam : public Component {
    YX_RTTI_DECLARE(CoTeam)
public:
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<CoTeam, Component>([](AttributeDeclarer<CoTeam>&) {});
    }
    int32_t team = 0;
    int32_t faction = 0;
};

// The team source of the doubles: the team of the entity's CoTeam double,
// -1 without one.
inline int32_t DoubleTeamOf(const Entity& entity) {
    const auto* component = RTTICast<CoTeam>(entity.GetCachedComponent(kEntityCache_Team));
    return component != nullptr ? component->team : -1;
}
inline const uint8_t* NoTeamRelations() {
    static uint8_t table[Entity::kTeamCount * Entity::kTeamCount] = {};
    return table;
}

// A weapon whose target bias the test sets.
class BiasedWeapon : public CoWeapon {
    YX_RTTI_DECLARE(BiasedWeapon)
public:
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<BiasedWeapon, CoWeapon>([](AttributeDeclarer<BiasedWeapon>&) {});
    }
    float GetTargetBias(const Entity*) const override { return bias; }
    float bias = 0.0f;
};

// Combat's gameplay seam as the buffs and gameplay components fill it,
// recording: SetTeam writes the double's team (adding one when missing).
class InventoryGameplay : public RecordingCombatGameplay {
public:
    void SetTeam(Entity& entity, int32_t team, bool flag) override {
        RecordingCombatGameplay::SetTeam(entity, team, flag);
        auto* component = RTTICast<CoTeam>(entity.GetCachedComponent(kEntityCache_Team));
        if (component == nullptr) {
            component = new CoTeam();
            entity.AddComponent(component);
        }
        component->team = team;
    }
    int32_t GetFaction(const Entity& entity) const override {
        const auto* component = RTTICast<CoTeam>(entity.GetCachedComponent(kEntityCache_Team));
        return component != nullptr ? component->faction : 0;
    }
    void AddDefaultDerez(Entity& entity) override { LogServiceCall("CoDerez::AddDefault %s", entity.CStr()); }
    bool HasDerez(const Entity& entity) const override { return derezzed.count(entity.CStr()) != 0; }

    std::set<std::string> derezzed;
};

inline const char* kInventoryPrototypes =
    "Prototype { Name = Blade; Parent = BaseEntity; Components = [CoTransform { }, BiasedWeapon { }]; }\n"
    "Prototype { Name = Gun; Parent = BaseEntity; Components = [CoTransform { }, BiasedWeapon { }]; }\n"
    "Prototype { Name = Rock; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = Flag; Parent = BaseEntity; Components = [CoTransform { }, CoTeam { }]; }\n";

class PrototypeText : public PrototypeFileSource {
public:
    explicit PrototypeText(std::string text) : m_text(std::move(text)) {}
    bool ReadFile(const char* path, String& text) override {
        if (std::string(path) != "Data/All.proto")
            return false;
        text = m_text.c_str();
        return true;
    }
    void ListFolder(const char* folder, Array<String>& names) override {
        if (std::string(folder) == "Data")
            names.PushBack(String("All.proto"));
    }

private:
    std::string m_text;
};

// Base rules whose checkpoint-saving answer the test chooses.
class OutfitTestRules : public GameRules {
public:
    static inline bool checkpoints = true;
    bool IsCheckpointSavingEnabled() const override { return checkpoints; }
};

// A current session of one human player with OutfitTestRules while it
// lives.
class RulesFor {
public:
    explicit RulesFor(bool checkpoints) {
        OutfitTestRules::checkpoints = checkpoints;
        PlayerSetupData player;
        player.kind = kST_Human;
        m_session.Setup().AppendPlayer(player);
        m_previousFactory = SetRulesFactory([](int32_t) -> SessionRules* { return new OutfitTestRules(); });
        m_previousSession = SetCurrentGameSession(&m_session);
        m_session.CreateLevelRules(0);
    }
    ~RulesFor() {
        m_session.LeaveGame();
        InputRecords::Get().ClearInputRecords();
        SetCurrentGameSession(m_previousSession);
        SetRulesFactory(m_previousFactory);
    }
    RulesFor(const RulesFor&) = delete;
    RulesFor& operator=(const RulesFor&) = delete;
    GameRules* operator->() const { return GameRules::Current(); }

private:
    SessionDouble m_session{1};
    GameSession* m_previousSession = nullptr;
    RulesFactory m_previousFactory = nullptr;
};

class InventoryFixture : public MechDataFixture {
protected:
    void SetUp() override {
        MechDataFixture::SetUp();
        ServiceCalls().clear();
        InstallMechsSeams();
        EntityWorld::Register(&world);
        m_previousTeams = Entity::SetTeamRelations(&DoubleTeamOf, NoTeamRelations());
        RegisterBaseEntityPrototype();
        m_previousSource = SetPrototypeFileSource(&m_prototypes);
        ASSERT_TRUE(LoadPrototypeLibrary(m_prototypes));
    }
    void TearDown() override {
        world.DestroyAllEntities();
        EntityWorld::Unregister(&world);
        skeletons.clear();
        ProcessPendingDestroys();
        SetPrototypeFileSource(m_previousSource);
        ClearPrototypeTable();
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game)) << EntityHandleTable::UsedCount(WORLD_Game);
        MechDataFixture::TearDown();
    }

    Entity* Make(const char* name, const vec3& position = vec3()) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        auto* transform = new CoTransform();
        EXPECT_TRUE(entity->AddComponent(transform));
        transform->SetAbsPosition(position);
        return entity;
    }
    // Gives entity a skeleton of joints (by default the twelve slot joints,
    // a spine and a head).
    CombatSkeletonDouble& AddSkeleton(Entity& entity,
                                      std::initializer_list<CombatJoint> joints = {
                                          {"Root", -1, vec3()},
                                          {"Spine", 0, vec3(0, 2, 0)},
                                          {"Head", 1, vec3(0, 1, 0)},
                                          {"Lf_Shoulder_A", 1, vec3(-1, 0, 0)},
                                          {"Lf_Shoulder_B", 1, vec3(-1, 0, 0)},
                                          {"Lf_Shoulder_C", 1, vec3(-1, 0, 0)},
                                          {"Lf_Arm_A", 3, vec3(-1, 0, 0)},
                                          {"Lf_Arm_B", 3, vec3(-1, 0, 0)},
                                          {"Lf_Arm_C", 3, vec3(-1, 0, 0)},
                                          {"Rt_Shoulder_A", 1, vec3(1, 0, 0)},
                                          {"Rt_Shoulder_B", 1, vec3(1, 0, 0)},
                                          {"Rt_Shoulder_C", 1, vec3(1, 0, 0)},
                                          {"Rt_Arm_A", 9, vec3(1, 0, 0)},
                                          {"Rt_Arm_B", 9, vec3(1, 0, 0)},
                                          {"Rt_Arm_C", 9, vec3(1, 0, 0)},
                                      }) {
        skeletons.push_back(std::make_unique<CombatSkeletonDouble>(entity, joints));
        return *skeletons.back();
    }
    static CoInventory& AddInventory(Entity& entity) {
        auto* inventory = new CoInventory();
        EXPECT_TRUE(entity.AddComponent(inventory));
        return *inventory;
    }
    static CoTeam& AddTeam(Entity& entity, int32_t team, int32_t faction = 0) {
        auto* component = new CoTeam();
        component->team = team;
        component->faction = faction;
        EXPECT_TRUE(entity.AddComponent(component));
        return *component;
    }
    static CoRenderMesh& AddMesh(Entity& entity) {
        auto* mesh = new CoRenderMesh();
        EXPECT_TRUE(entity.AddComponent(mesh));
        return *mesh;
    }
    // Writes list through the reflected attribute name ("Outfits",
    // "PrimaryTeamOutfits", "AlternateTeamOutfits"), as a prototype does.
    static void WriteOutfits(CoInventory& inventory, const char* name, const Array<WeightedOutfit>& list) {
        CoInventory::GetAttributeList().FindByName(name)->SetValue(&inventory, &list);
    }
    static void ReadKeysInto(CoInventory& inventory, const Array<WeightedOutfit>& list) {
        WriteOutfits(inventory, "Outfits", list);
    }
    // The three picks, each written as a list of one (none: an empty list).
    static void SetPicks(CoInventory& inventory, const RsRef<Outfit>& plain, const RsRef<Outfit>& primary,
                         const RsRef<Outfit>& alternate) {
        const char* names[] = {"Outfits", "PrimaryTeamOutfits", "AlternateTeamOutfits"};
        const RsRef<Outfit>* picks[] = {&plain, &primary, &alternate};
        for (int i = 0; i < 3; ++i) {
            Array<WeightedOutfit> list;
            if (picks[i]->IsValid())
                list.PushBack(WeightedOutfit(*picks[i], 1.0f));
            WriteOutfits(inventory, names[i], list);
        }
    }
    static PrototypeRef Proto(const char* name) { return PrototypeRef(FindPrototype(Name::Intern(name))); }

    // A resource row of descriptor's type holding object (owned by the
    // resource system from then on).
    uint32_t AddRow(Rs_Descriptor& descriptor, void* object) {
        const int32_t row = manager->AddInstance(&descriptor, object);
        EXPECT_GE(row, 0);
        return RsRefFromRow(uint32_t(row));
    }
    // A new outfit the resource system owns; fill it before wearing it.
    Outfit& NewOutfit(RsRef<Outfit>& ref) {
        Rs_Descriptor& type = Outfit::StaticRsDescriptor();
        auto* outfit = static_cast<Outfit*>(type.manager->CreateObject(type));
        ref = RsRef<Outfit>(AddRow(type, outfit));
        return *outfit;
    }
    // Material references of rows that need no record behind them.
    static MaterialRef Material(uint32_t row) { return MaterialRef(RsRefFromRow(row)); }

    static AccessoryInfo Accessory(const char* name, const char* joint, float probability = 1.0f) {
        AccessoryInfo info;
        info.accessoryName = Name::Intern(name);
        info.joint = Name::Intern(joint);
        info.probability = probability;
        return info;
    }

    TickedWorld world;
    Domain domain{Name::Intern("InventoryTestDomain")};
    InventoryGameplay gameplay;
    std::vector<std::unique_ptr<CombatSkeletonDouble>> skeletons;

private:
    PrototypeText m_prototypes{kInventoryPrototypes};
    PrototypeFileSource* m_previousSource = nullptr;
    Entity::TeamRelations m_previousTeams;
};

}  // namespace Yx::test
