// What the mech bay's slot selection and its markers cost: SetCurrentSlot
// on a weapon slot with a war chest of 500 entries and a shop of 200 (the
// owned view and the shop view), beside a plain rebuild of the same rows
// into standard vectors sorted with std::sort; and UpdateNodes with 22
// markers over a mech whose joints stand in the view, beside the position
// pass alone; and GetInventorySummary's work over a row of 128 cells that
// never stops early, beside the same scan over standard containers with
// the chest's unread items in a hash set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_flash_pack.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/data/experience.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "profile/data/achievement_ids.h"
#include "profile/game_profile.h"
#include "resources/rs_blob.h"
#include "resources/rs_system.h"
#include "sim/game_enums.h"
#include "sim/world_type.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_resources.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/oxil_lobby_hud.h"

namespace Yx {
namespace {

using bench::Munged;

constexpr int32_t kWeapons = 300;
constexpr int32_t kChestEntries = 500;
constexpr int32_t kShopEntries = 200;
// The id ranges must not overlap, since Ids() holds them all in one map: the chassis is 2, the
// weapons are 100 to 399 and the row guns 1000 to 1127.
constexpr int32_t kFirstWeaponId = 100;
constexpr int32_t kChassisId = 2;
// A row of the summary: guns of one class above the player's rank.
constexpr int32_t kRowCells = 128;
constexpr int32_t kFirstRowId = 1000;

// A file that cannot be opened gives an empty string, not an error.
std::string SampleMovie(const std::string& name) {
    std::ifstream in(std::string(YX_SAMPLE_DATA_DIR) + "/UI/Movies/" + name + ".gfx");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Loot id to resource reference value, filled by Setup once the pack is mounted.
std::map<int32_t, uint32_t>& Ids() {
    static std::map<int32_t, uint32_t> ids;
    return ids;
}
// An unknown id gives an empty reference. It is a plain function because SetLootIdResolver takes
// its address. BM_PlainRebuildWithStdSort calls it for each chest entry, so the map lookup is part
// of that time.
MechItemRef Resolve(int32_t id) {
    const auto found = Ids().find(id);
    return found != Ids().end() ? MechItemRef(found->second) : MechItemRef();
}

struct Profile : GameProfile {
    ExtendedOxilProfileData* Extended() override { return &data; }
    ExtendedOxilProfileData data;
};

struct Session : LobbyHudSession {
    int32_t LocalPlayerIndex() override { return 0; }
    bool AllowModeChanges(int32_t) override { return true; }
};

// Replaces the HUD's sources (shown mech, shop, camera and joints) with fixed data, so the
// benchmarks need neither a mech entity nor a camera.
class BenchBayHud : public OxilLobbyHud {
public:
    using OxilLobbyHud::OxilLobbyHud;
    // The copy's two table pointers are aimed at this object's own members, so they stay valid as
    // long as the HUD does, and edits to items show at the next read.
    bool ReadShownMech(BayMech& out) const override {
        out = mech;
        out.items = &items;
        out.emplacements = &emplacements;
        return true;
    }
    BayMech mech;
    SlottedItems items;
    HashTable<EmplacementSlots, int32_t> emplacements;
    WarChest shop;

protected:
    WarChest* BayShop() const override { return const_cast<WarChest*>(&shop); }
    // With an identity matrix the joint positions below already are clip coordinates, so their
    // small x and y values and depth of 0.5 fall in the view.
    bool BayCamera(Matrix44& viewProjection, ConvexVolume& volume) const override {
        viewProjection = Matrix44::Identity();
        volume = ConvexVolume();
        return true;
    }
    // Derives x from the name's second and last characters so that different joints tend to land
    // apart: for "ab" both are 98, giving 0.196. Two 7-bit characters add up to 254 at most, which
    // keeps x below 0.26. A null name gives x = 0.
    bool MechBodyPosition(const char* joint, vec3& out) const override {
        const float spread = joint != nullptr ? float(joint[1] + joint[std::char_traits<char>::length(joint) - 1]) : 0;
        out = vec3(0.001f * spread, 0.1f, 0.5f);
        return true;
    }
    // Pilot joints keep to x = -0.2, away from the body's, and spread along y by their first
    // character: 'a' is 97 and gives 0.097.
    bool PilotJointPosition(const char* joint, vec3& out) const override {
        out = vec3(-0.2f, 0.001f * float(joint[0]), 0.5f);
        return true;
    }
};

struct Setup {
    RsMemFile* file = nullptr;
    FlashManager* manager = nullptr;
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("BenchMechBayDomain")};
    Entity* avatar = nullptr;
    Profile profile;
    Session session;
    BenchBayHud* hud = nullptr;

    Setup() {
        Rs_Init();
        // The chassis record spells its slots by enumerator name, so the enums are registered
        // before the pack is mounted and its items are resolved.
        RegisterAllMechItemEnums();
        RegisterInventorySlotsEnum();
        RegisterEmplacementSlotsEnum();
        RegisterChatterEmplacementTypeEnum();
        RegisterAchievementIDTypesEnum();
        std::vector<RsMemFile::Entry> entries;
        for (const char* name : {"LobbyHUD", "MechBay"}) {
            const std::string movie = std::string("UI/Flash/") + name + "/" + name;
            const std::string movieFile = std::string("Data/UI/") + name + "/Opt/" + name + ".gfx";
            entries.push_back(
                {movie, &DUIMovie::StaticRsDescriptor(), Munged("DUIMovie { FlashFile = \"" + movieFile + "\"; }")});
            entries.push_back({movieFile, &Blob::StaticRsDescriptor(), SampleMovie(name)});
        }
        entries.push_back({"Items/Chassis.MItem", &MechItem::StaticRsDescriptor(),
                           Munged("Chassis { LootID = 2; SlotSizes = { kSLOT_LeftShoulder1 = 3; kSLOT_LeftArm1 = 3; "
                                  "kSLOT_RightShoulder1 = 3; kSLOT_RightArm1 = 3; }; EmplacementSizes = { "
                                  "kEMP_SLOT_Up = 1; kEMP_SLOT_Down = 1; }; }")});
        // Spreads the guns evenly over six classes, 50 in each, and over levels 1 to 4. Gun 7 has
        // id 107, class 2 and level 4.
        for (int32_t i = 0; i < kWeapons; ++i)
            entries.push_back({"Items/Gun" + std::to_string(i) + ".MItem", &MechItem::StaticRsDescriptor(),
                               Munged("LoadoutItem { LootID = " + std::to_string(kFirstWeaponId + i) +
                                      "; SlotCount = 1; ItemClass = " + std::to_string(1 + i % 6) +
                                      "; MinLevel = " + std::to_string(1 + i % 4) + "; BuyPrice = 10; }")});
        // All of class 1, so they share one table row, and of level 9, so the player's rank never
        // unlocks one and a summary has to scan the whole row.
        for (int32_t i = 0; i < kRowCells; ++i)
            entries.push_back({"Items/RowGun" + std::to_string(i) + ".MItem", &MechItem::StaticRsDescriptor(),
                               Munged("LoadoutItem { LootID = " + std::to_string(kFirstRowId + i) +
                                      "; SlotCount = 1; ItemClass = 1; MinLevel = 9; BuyPrice = 10; }")});
        file = bench::MountPack(std::move(entries));
        // Resolving by name needs the mounted pack, and the chest, shop and chassis below need
        // these ids, so the map is filled between the two.
        Ids()[kChassisId] = MechItemRef::Resolve("Items/Chassis.MItem").Value();
        for (int32_t i = 0; i < kWeapons; ++i)
            Ids()[kFirstWeaponId + i] = MechItemRef::Resolve(("Items/Gun" + std::to_string(i) + ".MItem").c_str()).Value();
        for (int32_t i = 0; i < kRowCells; ++i)
            Ids()[kFirstRowId + i] = MechItemRef::Resolve(("Items/RowGun" + std::to_string(i) + ".MItem").c_str()).Value();
        SetLootIdResolver(&Resolve);
        Experience::SetLevelUpTable(Array<uint32_t>{1, 2, 3, 4, 5});
        profile.data.xp = 10;
        // Far above the price of 10, so in the buying case the price test passes and the level
        // alone decides.
        profile.data.warChest.credits = 100000;
        // As 7 and 300 share no factor, the first 300 entries name each weapon once and the other
        // 200 repeat the first 200 weapons. Entry 43 gives 301 % 300 = 1, so id 101, with count 1
        // + 43 % 5 = 4.
        for (int32_t i = 0; i < kChestEntries; ++i) {
            PlayerWarchestItem entry;
            entry.item = kFirstWeaponId + (i * 7) % kWeapons;
            entry.count = 1 + i % 5;
            profile.data.warChest.items.PushBack(entry);
        }
        GameProfile::SetLocal(&profile);
        SetLobbyHudSession(&session);
        manager = FlashManager::Create(nullptr);
        manager->InitKit();
        avatar = Entity::Create(Name::Intern("BenchBayAvatar"), &world, &domain);
        avatar->AddComponent(new CoTransform);
        hud = new BenchBayHud(avatar);
        // Stepping by 11 through 300 weapons repeats none within 200 entries. Entry 28 gives 308 %
        // 300 = 8, so id 108, with count 2; every third entry has count -1 instead.
        for (int32_t i = 0; i < kShopEntries; ++i) {
            WarchestItem entry;
            entry.item = Resolve(kFirstWeaponId + (i * 11) % kWeapons);
            entry.count = i % 3 == 0 ? -1 : 2;
            hud->shop.items.PushBack(entry);
        }
        hud->mech.chassisRef = Resolve(kChassisId);
        hud->mech.chassis = GetMechItemAs<Chassis>(hud->mech.chassisRef);
        hud->mech.hasPilot = true;
        // The slots are sized from the chassis, so its reference has to be resolved first.
        hud->items.InitFromSlotCounts(hud->mech.chassis->slotSizes);
        hud->SetPrompt(0, kLHM_Customize);
        hud->SetModeChangesAllowed(true);
        // The mode is requested only after changes are allowed, and the 20 updates below let the
        // HUD act on it before anything is timed.
        hud->RequestMode(kLHM_Customize);
        for (int i = 0; i < 20; ++i)
            hud->Update(FlashManager::kStep);
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void BM_SetCurrentSlotOwned(benchmark::State& state) {
    Setup& s = TheSetup();
    // showShop belongs to the shared HUD, so each benchmark sets the view it needs and does not
    // rely on the one before.
    s.hud->showShop = false;
    for (auto _ : state)
        s.hud->SetCurrentSlot(3, false);
}

void BM_SetCurrentSlotShop(benchmark::State& state) {
    Setup& s = TheSetup();
    s.hud->showShop = true;
    for (auto _ : state)
        s.hud->SetCurrentSlot(9, false);
    // Puts the shared HUD back to the owned view for the benchmarks that follow.
    s.hud->showShop = false;
}

// The same owned rows built plainly: vectors per class, std::sort.
void BM_PlainRebuildWithStdSort(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        // Made afresh in every iteration, so the allocations count as part of the rebuild. Row n
        // holds class n + 1, and the check below keeps the index within the six rows.
        std::vector<std::vector<OxilLobbyHud::ItemCell>> rows(6);
        for (const PlayerWarchestItem& entry : s.profile.data.warChest.items) {
            const MechItemRef ref = Resolve(entry.item);
            const auto* item = GetMechItemAs<LoadoutItem>(ref);
            if (item == nullptr || item->itemClass < 1 || item->itemClass > 6)
                continue;
            // Fitted counts come from the HUD itself, for the same slot 3 as
            // BM_SetCurrentSlotOwned uses.
            rows[size_t(item->itemClass - 1)].push_back({ref, entry.count, s.hud->CountFitted(3, ref)});
        }
        for (auto& row : rows)
            std::sort(row.begin(), row.end(), [](const OxilLobbyHud::ItemCell& a, const OxilLobbyHud::ItemCell& b) {
                // Higher level first, then the larger count, then the fewer fitted. Cells equal in
                // all three compare false both ways, as std::sort requires, and may end in either
                // order.
                const uint32_t la = a.item.Get()->minLevel;
                const uint32_t lb = b.item.Get()->minLevel;
                if (la != lb)
                    return la > lb;
                if (a.count != b.count)
                    return a.count > b.count;
                return a.fitted < b.fitted;
            });
        benchmark::DoNotOptimize(rows);
    }
}

// The shop's row 0 of slot 3 holds the 128 row guns while it lives.
struct SummaryRow {
    Setup& s;
    Array<WarchestItem> shop;
    // The shop's entries are copied in the initialiser list, before the body clears them, so the
    // destructor can put them back.
    explicit SummaryRow(Setup& setup) : s(setup), shop(setup.hud->shop.items) {
        s.hud->shop.items.Clear();
        for (int32_t i = 0; i < kRowCells; ++i) {
            WarchestItem entry;
            entry.item = Resolve(kFirstRowId + i);
            entry.count = 1;
            s.hud->shop.items.PushBack(entry);
        }
        // The flag must be set before SetCurrentSlot, which builds the rows from the view chosen
        // at that moment.
        s.hud->showShop = true;
        s.hud->SetCurrentSlot(3, false);
    }
    // Restores the entries and the flag but does not rebuild the table: the row guns stay in it
    // until the next SetCurrentSlot.
    ~SummaryRow() {
        s.hud->shop.items = shop;
        s.hud->showShop = false;
    }
    // Guards the timings: a missing row, or one of another length, would give a figure for a
    // different amount of work.
    bool Ready() const {
        const Array<OxilLobbyHud::ItemCell>* cells = s.hud->ItemTableRow(0);
        return cells != nullptr && cells->Count() == uint32_t(kRowCells);
    }
};

// Argument 0: the owned view (the unread lookup over the chest of 500
// built once, then each cell looked up in it); 1: buying (the price first).
void BM_InventorySummary128(benchmark::State& state) {
    SummaryRow row(TheSetup());
    if (!row.Ready())
        return state.SkipWithError("the row does not hold 128 cells");
    const bool buying = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(row.s.hud->SummarizeRow(0, buying));
}

// The same answer over a vector of the row's items, with the chest's
// unread ids in a hash set built once.
void BM_PlainSummary128(benchmark::State& state) {
    SummaryRow row(TheSetup());
    if (!row.Ready())
        return state.SkipWithError("the row does not hold 128 cells");
    const bool buying = state.range(0) != 0;
    // Item pointers are gathered before the timing, so the loop pays for the scan and not for
    // resolving references.
    std::vector<const MechItem*> items;
    for (const OxilLobbyHud::ItemCell& cell : *row.s.hud->ItemTableRow(0))
        items.push_back(cell.item.Get());
    // Also built outside the loop; the timed part only looks ids up in it.
    std::unordered_set<int32_t> unread;
    for (const PlayerWarchestItem& entry : row.s.profile.data.warChest.items)
        if (entry.unread)
            unread.insert(entry.item);
    const uint32_t credits = row.s.profile.data.warChest.credits;
    const uint32_t rank = Experience::GetRankFromXP(row.s.profile.data.xp);
    for (auto _ : state) {
        // -1 means an empty row, 5 a row with no item that qualifies, 0 at least one that does.
        // Here the first gun turns -1 into 5, and as the rank stays below level 9 it never becomes
        // 0, so all 128 items are tested.
        int32_t status = -1;
        bool anyUnread = false;
        for (const MechItem* item : items) {
            if (status == -1)
                status = 5;
            // The price matters only when buying; in the owned view this is true for every item.
            const bool priced = !buying || credits >= item->buyPrice;
            if (status != 0 && priced && rank >= item->minLevel)
                status = 0;
            if (!buying && unread.count(item->lootID) != 0)
                anyUnread = true;
        }
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(anyUnread);
    }
}

// The full marker update; BM_ComputeNodePositions times its position pass alone, so the difference
// between the two is the rest of the work.
void BM_UpdateNodes(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state)
        s.hud->UpdateNodes();
}

void BM_ComputeNodePositions(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state)
        s.hud->ComputeNodePositions();
}

BENCHMARK(BM_SetCurrentSlotOwned);
BENCHMARK(BM_SetCurrentSlotShop);
BENCHMARK(BM_PlainRebuildWithStdSort);
// Both summaries run with the same two arguments, 0 for owned and 1 for buying, so their figures
// pair up.
BENCHMARK(BM_InventorySummary128)->Arg(0)->Arg(1);
BENCHMARK(BM_PlainSummary128)->Arg(0)->Arg(1);
BENCHMARK(BM_UpdateNodes);
BENCHMARK(BM_ComputeNodePositions);

}  // namespace
}  // namespace Yx
