// The rules' data records in text, read and written through their resource
// types: what each reads, the defaults of what it leaves out, what it
// refuses, and that writing it reads back alike.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "animation/anim_resource.h"
#include "game/rules/data/loot_table.h"
#include "game/rules/data/test_record_files.h"
#include "game/rules/game_settings.h"
#include "game/rules/lobby_rules_attributes.h"
#include "game/rules/spawn_wave_data.h"
#include "object/prototype/prototype_library.h"
#include "object/prototype/prototype_parser.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "support/test_support.h"

namespace Yx {

// An event kind as the spawn events' subsystem derives them.
class TestSpawnEvent : public SpawnEvent {
    YX_RTTI_DECLARE(TestSpawnEvent)
public:
    // The holder is a function static, so the list returned outlives the call. Get is told both
    // this class and its base, and the lambda declares just the member added here. Strength is the
    // key the text uses: "TestSpawnEvent { Strength = 3; }" must set the field below to 3.
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<TestSpawnEvent, SpawnEvent>(
            [](AttributeDeclarer<TestSpawnEvent>& d) { d.Member("Strength", &TestSpawnEvent::strength); });
    }
    // The behaviour is left empty, since these tests read and write an event's data and do not run
    // it. None of the overrides touches strength, so a check sees what the text put there.
    void Begin() override {}
    void Tick(SpawnManager*, float) override {}
    bool IsFinished(SpawnManager*) override { return true; }
    void Stop() override {}
    // Copies through the implicit copy constructor, so strength goes along and the caller gets a
    // separate heap object.
    SpawnEvent* Clone() const override { return new TestSpawnEvent(*this); }

    // Starts at 0, which differs from the 3 of the derived-kind case, so a text whose Strength was
    // ignored would be noticed.
    int32_t strength = 0;
};

// Names SpawnEvent as the parent, in line with the C++ base. The derived-kind case loads through
// SpawnEvent's descriptor and gets back to this class with RTTICast, so the two must agree.
YX_RTTI_DEFINE(TestSpawnEvent, SpawnEvent)

namespace {

// The cast is unchecked: T has to be the type whose descriptor loaded the record. A row of the
// table below must therefore keep its descriptor and the type its check asks for in step.
template <class T>
const T& RecordAs(const void* record) {
    return *static_cast<const T*>(record);
}

// Building a std::string from a null pointer is undefined, so a reference without a name gives an
// empty string. A wrong reference then shows up as a failed comparison and not as a crash.
std::string RefName(const RsRefBase& ref) { return ref.GetName() != nullptr ? ref.GetName() : ""; }

// Prototypes the texts name, the enumerations they spell, and the resource
// names their references resolve to.
class RulesRecords : public test::RecordFiles {
protected:
    // Runs again for each test of the fixture. The base fixture comes first, and BaseEntity is
    // registered ahead of the three prototypes that name it as their parent. The enumerations have
    // to be known before a text spells one of their values, such as kEIB_Perch, kLCL_Space or
    // kLANG_deDE.
    void SetUp() override {
        test::RecordFiles::SetUp();
        RegisterEnemyInitialBehaviorEnum();
        RegisterLobbyClimateEnum();
        RegisterLanguagesEnum();
        RegisterBaseEntityPrototype();
        // Each name gets a minimal prototype with nothing of its own, for example "Prototype {
        // Name = TestGrunt; Parent = BaseEntity; }". The records merely refer to prototypes by
        // name, so the content does not matter.
        for (const char* name : {"TestGrunt", "TestCloset", "TestMarker"}) {
            const std::string text = std::string("Prototype { Name = ") + name + "; Parent = BaseEntity; }";
            const PrototypeRef prototype = CompilePrototypeText(text.c_str(), text.size());
            // A fatal failure here leaves SetUp, and googletest then skips the test body, so no
            // case runs against a half-filled prototype table.
            ASSERT_TRUE(RegisterPrototypeName(Name::Intern(name), prototype.Get()));
        }
        // Pairs a name with the descriptor of the resource type that the referring field expects.
        // A new name used by a reference in a text belongs here too. Sound cues such as
        // "Enemy/Horn" are absent because their checks compare the cue's own name and resolve no
        // reference.
        AddNames({{"UI/Splash/One", &Texture::StaticRsDescriptor()},
                  {"Effects/Birth", &Effect::StaticRsDescriptor()},
                  {"Chatter/Mission", &Chatter::StaticRsDescriptor()},
                  {"Events/Raid", &SpawnEvent::StaticRsDescriptor()},
                  {"Items/A.MItem", &MechItem::StaticRsDescriptor()},
                  {"Items/B.MItem", &MechItem::StaticRsDescriptor()},
                  {"Materials/Lamp", &Material::StaticRsDescriptor()},
                  {"Materials/LampRed", &Material::StaticRsDescriptor()},
                  {"Anims/Klaxon", &AnimResource::StaticRsDescriptor()},
                  {"Cutscenes/MechRidu", &Cutscene::StaticRsDescriptor()},
                  {"Climates/Europe", &Climate::StaticRsDescriptor()},
                  {"Climates/Space", &Climate::StaticRsDescriptor()},
                  {"Dialog/Customise", &DialogSets::StaticRsDescriptor()}});
    }
    // Undoes SetUp in reverse: the prototype table is emptied first, then the base fixture cleans
    // up. The next test registers the same prototype names afresh.
    void TearDown() override {
        ClearPrototypeTable();
        test::RecordFiles::TearDown();
    }
};

// One row of the table: a text, the type it is read as, and the outcome. The error decides which
// half applies: when it is set the check is not called, and when it is null the check judges the
// record.
struct RecordCase {
    // Given to SCOPED_TRACE, so that a failure inside a check, which does not know its row, still
    // names the case.
    const char* label;
    // Selects the type for both Load and Write. The text may name a derived class instead, as the
    // row that reads a TestSpawnEvent through SpawnEvent does.
    Rs_Descriptor* descriptor;
    const char* text;
    // The report of a text that fails to read; null when it reads.
    const char* error;
    // Called twice for a row that reads: on the record from the text, then on the one read back
    // from what was written. It must hold for both and keep no state between them. It returns
    // void, so ASSERT macros may be used inside, and a fatal one leaves the check but not the loop
    // over the rows.
    std::function<void(const void*)> check;
};

// Fills the check of the rows that expect a refusal. The loop moves on to the next row before it
// would be called.
void NoRecordCheck(const void*) {}

// A row that reads goes from text to record, to text and to record again, with the same check on
// both records and a comparison of the two written texts. A refused row ends after its first load.
TEST_F(RulesRecords, ReadDefaultsRefusalsAndRoundTrips) {
    const RecordCase cases[] = {
        {"GameSettings", &GameSettings::StaticRsDescriptor(),
         R"(GameSettings {
                StartupScreens = [<"UI/Splash/One", 2.5>, <@, 0>];
                BirthEffect = "Effects/Birth";
                MonsterClosetProto = TestCloset;
                LineBank = "Chatter/Mission";
                VictoryCutsceneOverride = 2;
                SmokeMarker = TestMarker;
                MaxTurretsToHighlight = 12;
                DistToAlwaysShowHighlightsWithin = 7.5;
            })",
         nullptr,
         [](const void* record) {
             const auto& s = RecordAs<GameSettings>(record);
             // Fatal, because the lines below index both entries.
             ASSERT_EQ(s.startupScreens.Count(), 2u);
             EXPECT_EQ(RefName(s.startupScreens[0].Get<0>()), "UI/Splash/One");
             // Exact comparison is sound here, as 2.5 has an exact binary form. The same goes for
             // the other fractions the texts use, such as 7.5, 0.25 and 0.75; a value like 0.1
             // would need more care.
             EXPECT_EQ(s.startupScreens[0].Get<1>(), 2.5f);
             // The @ in the text stands for no reference. The entry itself is kept, so the list
             // counts two although the second screen has no texture.
             EXPECT_FALSE(s.startupScreens[1].Get<0>().IsValid());
             EXPECT_EQ(RefName(s.birthEffect), "Effects/Birth");
             EXPECT_STREQ(s.monsterClosetProto.GetName().CStr(), "TestCloset");
             EXPECT_EQ(RefName(s.lineBank), "Chatter/Mission");
             EXPECT_EQ(s.victoryCutsceneOverride, 2);
             EXPECT_STREQ(s.smokeMarker.GetName().CStr(), "TestMarker");
             EXPECT_EQ(s.maxTurretsToHighlight, 12);
             EXPECT_EQ(s.distToAlwaysShowHighlightsWithin, 7.5f);
         }},
        {"GameSettings without VictoryCutsceneOverride", &GameSettings::StaticRsDescriptor(),
         "GameSettings { MonsterClosetProto = TestCloset; }", nullptr,
         [](const void* record) {
             const auto& s = RecordAs<GameSettings>(record);
             // The text sets just MonsterClosetProto, so the values from here on are the record's
             // defaults. They differ from those of the full row, -1 against 2, 30 against 12 and
             // 40 against 7.5, so neither row could pass with the other's numbers.
             EXPECT_EQ(s.victoryCutsceneOverride, -1);
             EXPECT_EQ(s.maxTurretsToHighlight, 30);
             EXPECT_EQ(s.distToAlwaysShowHighlightsWithin, 40.0f);
             EXPECT_TRUE(s.startupScreens.IsEmpty());
             EXPECT_FALSE(s.birthEffect.IsValid());
             EXPECT_FALSE(s.smokeMarker);
         }},
        {"GameSettings with StartupScreens that is no list", &GameSettings::StaticRsDescriptor(),
         R"(GameSettings { StartupScreens = <"UI/Splash/One", 2.5>; })", "expected token '[', got something else",
         NoRecordCheck},
        {"SpawnManagerAttributes", &SpawnManagerAttributes::StaticRsDescriptor(),
         R"(SpawnManagerAttributes {
                SpawnPositionGroups = [[A, B], [C]];
                DefenseTargetGroups = [[HQ]];
                WaveDefinitions = [
                    WaveDefinition {
                        WaveName = W1;
                        HUDSound = "Enemy/Horn";
                        SubWaves = [
                            SubWave { Enemies = [<TestGrunt, 2.0, kEIB_Perch> <-1, 0>]; },
                            SubWave {
                                IntensityPercent = 0.5; EnemySpawnRate = 2; InitialSpawnDelay = 3;
                                WaveSound = "Enemy/Other";
                                Enemies = [<TestGrunt, 1, kEIB_Support>, <1, -1>, <@, 0, kEIB_Idle> <0, 0>];
                            },
                        ];
                    },
                    WaveDefinition { WaveName = W2; PlayerRange = <2, 3>;
                                     SubWaves = [SubWave { Enemies = [<TestGrunt, 1, kEIB_Idle> <0, 0>]; }]; },
                ];
                Waves = [WaveIndexList { PotentialWaves = [<W1, 2.5, 1>, <W2, 1, 0>]; },
                         WaveIndexList { PotentialWaves = [<W2, 1, 0>]; PostWaveDelay = -1.0; }];
                EventsMajor = ["Events/Raid"];
                PerPlayerIntensityScale = 0.5;
            })",
         nullptr,
         [](const void* record) {
             const auto& a = RecordAs<SpawnManagerAttributes>(record);
             // [[A, B], [C]] is a list of lists: two groups, the first with two names.
             ASSERT_EQ(a.spawnPositionGroups.Count(), 2u);
             EXPECT_EQ(a.spawnPositionGroups[0].Count(), 2u);
             EXPECT_STREQ(a.defenseTargetGroups[0][0].CStr(), "HQ");
             ASSERT_EQ(a.waveDefinitions.Count(), 2u);
             const WaveDefinition& w1 = a.waveDefinitions[0];
             // W1 leaves PlayerRange out and gets 1 to 4, while W2 spells <2, 3>. The extra
             // parentheses keep the comma inside the braces from splitting the macro's arguments.
             EXPECT_EQ(w1.playerRange, (Range<int32_t>{1, 4}));
             EXPECT_EQ(a.waveDefinitions[1].playerRange, (Range<int32_t>{2, 3}));
             EXPECT_STREQ(w1.hudSound.name.CStr(), "Enemy/Horn");
             // A wave without HUDSound has an empty cue. A sub-wave without WaveSound differs: it
             // falls back to a named default, checked below.
             EXPECT_TRUE(a.waveDefinitions[1].hudSound.IsEmpty());
             ASSERT_EQ(w1.subWaves.Count(), 2u);
             // Left out: the sub-wave's defaults, the default cue among them.
             const SubWave& first = w1.subWaves[0];
             EXPECT_EQ(first.intensityPercent, 1.0f);
             EXPECT_EQ(first.enemySpawnRate, 0.5f);
             EXPECT_EQ(first.initialSpawnDelay, 0.0f);
             EXPECT_STREQ(first.waveSound.name.CStr(), "Enemy/WaveAlerts/Start");
             // The text <TestGrunt, 2.0, kEIB_Perch> <-1, 0> is a single enemy in two brackets
             // with no comma between them. The first gives prototype, cost and behaviour, the
             // second the spawn position group and the defence target group, here -1 and 0.
             ASSERT_EQ(first.enemies.Count(), 1u);
             const EnemyInfo& perch = first.enemies[0];
             EXPECT_STREQ(perch.enemyPrototype.GetName().CStr(), "TestGrunt");
             EXPECT_EQ(perch.intensityCost, 2.0f);
             EXPECT_EQ(perch.initialBehavior, kEIB_Perch);
             EXPECT_EQ(perch.spawnPositionGroup, -1);
             EXPECT_EQ(perch.defenseTargetGroup, 0);
             const SubWave& second = w1.subWaves[1];
             // The second sub-wave sets the four fields that the first left out, to values other
             // than the defaults: 0.5 against 1, 2 against 0.5, 3 against 0, and another sound.
             EXPECT_EQ(second.intensityPercent, 0.5f);
             EXPECT_EQ(second.enemySpawnRate, 2.0f);
             EXPECT_EQ(second.initialSpawnDelay, 3.0f);
             EXPECT_STREQ(second.waveSound.name.CStr(), "Enemy/Other");
             ASSERT_EQ(second.enemies.Count(), 2u);
             EXPECT_EQ(second.enemies[0].spawnPositionGroup, 1);
             // An enemy written with @ stays in the list, which still counts two, but has no
             // prototype. Code that walks the enemies has to expect that.
             EXPECT_FALSE(second.enemies[1].enemyPrototype);
             ASSERT_EQ(a.waves.Count(), 2u);
             // The first list leaves PostWaveDelay out and gets 10. The second writes -1.0, and
             // the negative value must come through as it is, neither clamped nor replaced by the
             // default.
             EXPECT_EQ(a.waves[0].postWaveDelay, 10.0f);
             EXPECT_EQ(a.waves[1].postWaveDelay, -1.0f);
             ASSERT_EQ(a.waves[0].potentialWaves.Count(), 2u);
             // An entry is a name, a weight and a repeat group, so <W1, 2.5, 1> refers to the wave
             // definition by its WaveName and not by its index.
             EXPECT_STREQ(a.waves[0].potentialWaves[0].waveDefinitionName.CStr(), "W1");
             EXPECT_EQ(a.waves[0].potentialWaves[0].weight, 2.5f);
             EXPECT_EQ(a.waves[0].potentialWaves[0].repeatGroup, 1);
             ASSERT_EQ(a.eventsMajor.Count(), 1u);
             EXPECT_EQ(RefName(a.eventsMajor[0]), "Events/Raid");
             // EventsFlavor is not in the text, so the one event listed under EventsMajor must not
             // turn up here as well.
             EXPECT_TRUE(a.eventsFlavor.IsEmpty());
             // Of the numbers from here to the end, the text gives just PerPlayerIntensityScale;
             // the rest are defaults. A change of a default in the class has to be made here as
             // well.
             EXPECT_EQ(a.maxIntensityInitial, 5.0f);
             EXPECT_EQ(a.maxIntensityFinal, 10.0f);
             EXPECT_EQ(a.perPlayerIntensityScale, 0.5f);
             EXPECT_EQ(a.calmDurationBeginning, 10.0f);
             EXPECT_EQ(a.defaultCalmDuration, 15.0f);
             EXPECT_EQ(a.postFinalWaveDuration, 4.0f);
             EXPECT_EQ(a.suggestTargetPriority, 3.0f);
         }},
        {"SpawnEvent of a derived kind", &SpawnEvent::StaticRsDescriptor(), "TestSpawnEvent { Strength = 3; }", nullptr,
         [](const void* record) {
             // The class named in the text decides what is created, although the descriptor is
             // SpawnEvent's. RTTICast verifies this at run time, where RecordAs would take the
             // type on trust, and the null test precedes the first use of the result.
             const auto* event = RTTICast<TestSpawnEvent>(static_cast<const RTTIObject*>(record));
             ASSERT_NE(event, nullptr);
             EXPECT_EQ(event->strength, 3);
         }},
        {"SpawnEvent of a class that is none", &SpawnEvent::StaticRsDescriptor(), "LootTable { Cash = 1; }",
         "LootTable", NoRecordCheck},
        {"LootTable", &LootTable::StaticRsDescriptor(),
         R"(LootTable { Cash = 500; FirstWinItems = ["Items/A.MItem"]; RandomItems = [<"Items/B.MItem", 0.25>]; })",
         nullptr,
         [](const void* record) {
             const auto& t = RecordAs<LootTable>(record);
             EXPECT_EQ(t.cash, 500u);
             // Not in the text, so this is the default of one item.
             EXPECT_EQ(t.numLootOnVictory, 1u);
             ASSERT_EQ(t.firstWinItems.Count(), 1u);
             EXPECT_EQ(RefName(t.firstWinItems[0]), "Items/A.MItem");
             ASSERT_EQ(t.randomItems.Count(), 1u);
             EXPECT_EQ(RefName(t.randomItems[0].Get<0>()), "Items/B.MItem");
             // A random item is a pair of a reference and a number, so <"Items/B.MItem", 0.25>
             // puts 0.25 in the second place.
             EXPECT_EQ(t.randomItems[0].Get<1>(), 0.25f);
         }},
        {"LootTableInfo", &LootTableInfo::StaticRsDescriptor(),
         R"(LootTableInfo { LootTables = { 3 = MapLoot { MissionLoot = { 7 = @; }; }; }; })", nullptr,
         [](const void* record) {
             // The maps nest: key 3 leads to a MapLoot, and key 7 inside that to a loot table
             // reference. Find returns a pointer that is null for an absent key, so each level is
             // asserted before it is followed.
             const MapLoot* map = RecordAs<LootTableInfo>(record).lootTables.Find(3);
             ASSERT_NE(map, nullptr);
             ASSERT_NE(map->missionLoot.Find(7), nullptr);
             // Key 7 was written with @, so the entry exists and holds a reference to nothing.
             // That is a different state from a missing key, for which Find would return null.
             EXPECT_FALSE(map->missionLoot.Find(7)->IsValid());
         }},
        {"LobbyRulesAttributes", &LobbyRulesAttributes::StaticRsDescriptor(),
         R"text(LobbyRulesAttributes {
                MechLiftNames = [Lift1, Lift2];
                CommanderName = Commander;
                MaterialRemaps = [LobbyMaterialRemap { EntityName = Poster; OriginalMaterial = "Materials/Lamp";
                                                       NewMaterialMap = { kLANG_deDE = "Materials/LampRed"; }; }];
                MissionDescriptionDialogSet = [[M1a, M1b], []];
                KlaxonAnimation = "Anims/Klaxon";
                ActiveKlaxonMaterialMap = { "Materials/Lamp" = [<"Materials/LampRed", 0.75>]; };
                BattleStationLoopingSound = "Lobby/Alarm";
                MechRiduCutscene = "Cutscenes/MechRidu";
                Climates = { kLCL_Space = "Climates/Space"; };
                CustomizationDialogSet = "Dialog/Customise";
                LootScreenDelays = [];
                RecommendedItemSets = [RecommendedItems { MapID = 1; MissionID = 2;
                                                          ItemSets = [["Items/A.MItem", "Items/B.MItem"]];
                                                          Descriptions = [PLTS001NAME]; }];
                LootGrants = [<"Persona", "Items/A.MItem">];
                LobbyLua = "lobby.Start()";
            })text",
         nullptr,
         [](const void* record) {
             const auto& l = RecordAs<LobbyRulesAttributes>(record);
             ASSERT_EQ(l.mechLiftNames.Count(), 2u);
             EXPECT_STREQ(l.commanderName.CStr(), "Commander");
             ASSERT_EQ(l.materialRemaps.Count(), 1u);
             // The text spells the key as the enumerator's name, and the map is searched by its
             // value.
             const MaterialRef* german = l.materialRemaps[0].newMaterialMap.Find(kLANG_deDE);
             ASSERT_NE(german, nullptr);
             EXPECT_EQ(RefName(*german), "Materials/LampRed");
             // The second list is written as [] and still counts, so the positions of the lists
             // after an empty one would not shift.
             EXPECT_EQ(l.missionDescriptionDialogSet.Count(), 2u);
             EXPECT_EQ(RefName(l.klaxonAnimation), "Anims/Klaxon");
             // This map is keyed by material reference, not by string. The name is resolved to a
             // reference first, and the lookup relies on that being equal to the key read from the
             // text.
             const auto* weights = l.activeKlaxonMaterialMap.Find(MaterialRef::Resolve("Materials/Lamp"));
             ASSERT_NE(weights, nullptr);
             ASSERT_EQ(weights->Count(), 1u);
             EXPECT_EQ((*weights)[0].Get<1>(), 0.75f);
             // The text fills the active map alone, so an entry here would mean that the two
             // fields were mixed up.
             EXPECT_TRUE(l.inactiveKlaxonMaterialMap.IsEmpty());
             EXPECT_STREQ(l.battleStationLoopingSound.name.CStr(), "Lobby/Alarm");
             EXPECT_EQ(RefName(l.mechRiduCutscene), "Cutscenes/MechRidu");
             // Only the slot named is set.
             for (uint32_t i = 0; i < kLCL_Num; ++i)
                 EXPECT_EQ(l.climates[i].IsValid(), i == kLCL_Space) << i;
             // The text writes Climates as a map, but the record holds an array with one slot for
             // each value below kLCL_Num, and the key serves as the index.
             EXPECT_EQ(RefName(l.climates[kLCL_Space]), "Climates/Space");
             EXPECT_EQ(RefName(l.customizationDialogSet), "Dialog/Customise");
             EXPECT_TRUE(l.lootScreenDelays.IsEmpty());
             ASSERT_EQ(l.recommendedItemSets.Count(), 1u);
             const RecommendedItems& items = l.recommendedItemSets[0];
             EXPECT_EQ(items.mapID, 1);
             EXPECT_EQ(items.missionID, 2);
             ASSERT_EQ(items.itemSets.Count(), 1u);
             // ItemSets is a list of sets, so there is one set and it holds two items.
             EXPECT_EQ(items.itemSets[0].Count(), 2u);
             ASSERT_EQ(items.descriptions.Count(), 1u);
             EXPECT_STREQ(items.descriptions[0].GetName(), "PLTS001NAME");
             ASSERT_EQ(l.lootGrants.Count(), 1u);
             EXPECT_STREQ(l.lootGrants[0].Get<0>().CStr(), "Persona");
             // The Lua text ends in a closing bracket and a quote, which would end a raw string
             // with the plain delimiter. That is why this row's text has a delimiter of its own.
             EXPECT_STREQ(l.lobbyLua.CStr(), "lobby.Start()");
         }},
        {"LobbyRulesAttributes naming kLCL_Num", &LobbyRulesAttributes::StaticRsDescriptor(),
         R"(LobbyRulesAttributes { Climates = { kLCL_Num = "Climates/Space"; }; })",
         "invalid enum value (kLCL_Num = 6, limit 6)", NoRecordCheck},
        {"LobbyRulesAttributes naming no climate", &LobbyRulesAttributes::StaticRsDescriptor(),
         R"(LobbyRulesAttributes { Climates = { kLCL_Moon = "Climates/Space"; }; })",
         "invalid enum value (kLCL_Moon = -1, limit 6)", NoRecordCheck},
        {"LobbyMaterialRemap keyed by no language", &LobbyRulesAttributes::StaticRsDescriptor(),
         R"(LobbyRulesAttributes { MaterialRemaps = [LobbyMaterialRemap {
                NewMaterialMap = { kLANG_xxXX = "Materials/LampRed"; }; }]; })",
         "kLANG_xxXX", NoRecordCheck},
        {"DLCLobbyAttributes", &DLCLobbyAttributes::StaticRsDescriptor(),
         R"(DLCLobbyAttributes {
                Climates = { kLCL_Europe = "Climates/Europe"; kLCL_Space = "Climates/Space"; };
                SpaceLightingCutscene = "Cutscenes/MechRidu";
                ExtraMaterials = ["Materials/Lamp", "Materials/LampRed"];
            })",
         nullptr,
         [](const void* record) {
             const auto& d = RecordAs<DLCLobbyAttributes>(record);
             EXPECT_EQ(RefName(d.climates[kLCL_Europe]), "Climates/Europe");
             EXPECT_EQ(RefName(d.climates[kLCL_Space]), "Climates/Space");
             // The text names Europe and Space, so a slot it does not mention must stay without a
             // climate.
             EXPECT_FALSE(d.climates[kLCL_Africa].IsValid());
             EXPECT_EQ(RefName(d.spaceLightingCutscene), "Cutscenes/MechRidu");
             EXPECT_EQ(d.extraMaterials.Count(), 2u);
         }},
        {"DLCLobbyAttributes naming kLCL_Num", &DLCLobbyAttributes::StaticRsDescriptor(),
         R"(DLCLobbyAttributes { Climates = { kLCL_Num = "Climates/Space"; }; })",
         "invalid enum value (kLCL_Num = 6, limit 6)", NoRecordCheck},
    };
    // The rows share the fixture's names and prototypes, but each has its own trace capture and
    // its own records.
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Set up before the first load and new for each row, so a report from one row can neither
        // satisfy nor fail another.
        test::TraceCapture trace;
        void* record = Load(*c.descriptor, c.text);
        if (c.error != nullptr) {
            // The instance is discarded.
            EXPECT_EQ(record, nullptr);
            // Looks for a part of the trace. For the climates the report carries numbers: kLCL_Num
            // is 6, equal to the limit and so one past the last slot, 5, while the unknown
            // kLCL_Moon comes out as -1. Both are refused, since either would index outside the
            // array.
            EXPECT_TRUE(trace.Contains(c.error));
            continue;
        }
        // A fatal failure here ends the whole test and the remaining rows do not run, unlike one
        // inside a check, which returns to this loop.
        ASSERT_NE(record, nullptr);
        c.check(record);
        const std::string written = Write(*c.descriptor, record);
        const void* again = Load(*c.descriptor, written);
        // Prints the written text on failure, as that is what could not be read back.
        ASSERT_NE(again, nullptr) << written;
        // The same check on the second record shows that writing kept the values the row cares
        // about.
        c.check(again);
        // Covers fields that the check does not look at, as long as they are written. The
        // comparison is with the first written text and not with the row's own, whose spacing and
        // order need not be the writer's.
        EXPECT_EQ(Write(*c.descriptor, again), written);
        // A line passes if its level is above TL_Warning, so a text that reads must do so without
        // a warning. The capture has been open since before the first load, so both loads and the
        // writing count.
        for (const test::TraceLine& line : trace.Lines())
            EXPECT_GT(line.level, TL_Warning) << line.text;
    }
}

// Every list registers each field once, over its own bytes; the game
// settings keep their fields in registration order, and a wave definition
// its sub-waves before its sound.
TEST_F(RulesRecords, ReflectionListsCheckThemselves) {
    const struct {
        // A reference, so the table copies no list, and GetAttributeList has to return one that
        // outlives the call.
        const AttributeList& list;
        // Must be the size of the class whose list stands in the same row, or the fields would be
        // checked against the wrong extent.
        uint32_t size;
        const char* name;
    } lists[] = {
        {GameSettings::GetAttributeList(), sizeof(GameSettings), "GameSettings"},
        {SpawnManagerAttributes::GetAttributeList(), sizeof(SpawnManagerAttributes), "SpawnManagerAttributes"},
        {WaveDefinition::GetAttributeList(), sizeof(WaveDefinition), "WaveDefinition"},
        {SubWave::GetAttributeList(), sizeof(SubWave), "SubWave"},
        {WaveIndexList::GetAttributeList(), sizeof(WaveIndexList), "WaveIndexList"},
        {LootTable::GetAttributeList(), sizeof(LootTable), "LootTable"},
        {MapLoot::GetAttributeList(), sizeof(MapLoot), "MapLoot"},
        {LootTableInfo::GetAttributeList(), sizeof(LootTableInfo), "LootTableInfo"},
        {LobbyRulesAttributes::GetAttributeList(), sizeof(LobbyRulesAttributes), "LobbyRulesAttributes"},
        {LobbyMaterialRemap::GetAttributeList(), sizeof(LobbyMaterialRemap), "LobbyMaterialRemap"},
        {RecommendedItems::GetAttributeList(), sizeof(RecommendedItems), "RecommendedItems"},
        {DLCLobbyAttributes::GetAttributeList(), sizeof(DLCLobbyAttributes), "DLCLobbyAttributes"},
    };
    // Not fatal, so one list that fails does not hide the result of the others.
    for (const auto& l : lists)
        EXPECT_EQ(CheckAttributeList(l.list, l.size, l.name), 0u) << l.name;
    // Pins the number of registered attributes: registering another or dropping one means changing
    // this count.
    EXPECT_EQ(LobbyRulesAttributes::GetAttributeList().Count(), 29u);

    // The eight of the record and the rules' tutorial card set.
    const AttributeList& settings = GameSettings::GetAttributeList();
    ASSERT_EQ(settings.Count(), 9u);
    // Starts at 1 because an entry is compared with the one before it, which makes eight
    // comparisons for nine entries. Offsets must strictly rise, so moving a member in the class
    // without moving its registration fails here.
    for (uint32_t i = 1; i < settings.Count(); ++i)
        EXPECT_LT(settings[i - 1]->Offset(), settings[i]->Offset()) << settings[i]->CStr();
    const AttributeList& wave = WaveDefinition::GetAttributeList();
    // What is compared is where the members lie in the class. The order in a text is free of it:
    // W1 above writes HUDSound ahead of SubWaves.
    EXPECT_LT(wave.FindByName("SubWaves")->Offset(), wave.FindByName("HUDSound")->Offset());
}

}  // namespace
}  // namespace Yx
