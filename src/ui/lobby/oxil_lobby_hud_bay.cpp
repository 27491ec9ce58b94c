// The mech bay overlay of the lobby HUD: opening and closing it, the 22
// slots and the cursor, the items offered for the selected slot from the
// shop or the player's war chest, their usability, and buying and selling
// through the confirmation dialogs. Fittings go to the session as lobby
// messages; the bay sees them on a later frame (UpdateSlotCursor).
#include <algorithm>
#include <utility>

#include "audio/music_player.h"
#include "core/trace.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/pilot_wear_items.h"
#include "game/mechs/data/war_chest.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/rules/data/experience.h"
#include "game/rules/lobby_rules.h"
#include "game/rules/lobby_rules_attributes.h"
#include "net/text_chat.h"
#include "profile/game_profile.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/hud_writes.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/mech_bay_slots.h"
#include "ui/lobby/oxil_lobby_hud.h"

namespace Yx {

using namespace bay;

namespace {

// The names the bay's code uses to reach the Flash movies: variables it writes, and lootImage,
// which names an image to replace rather than a variable.
struct BayVars {
    Name slot = Name::Intern("g_iSlot");
    Name showShop = Name::Intern("g_bShowShop");
    Name itemId = Name::Intern("g_iItemID");
    Name chassisId = Name::Intern("g_iChassisID");
    Name camera = Name::Intern("g_iCamera");
    Name cleanup = Name::Intern("g_bCleanup");
    Name reset = Name::Intern("g_bReset");
    Name mode = Name::Intern("g_iMode");
    Name pendingLaunch = Name::Intern("g_bPendingLaunch");
    Name cash = Name::Intern("g_uiCash");
    Name rank = Name::Intern("g_uiRank");
    Name emplacementChanged = Name::Intern("g_bEmplacementChanged");
    Name buyConfirmed = Name::Intern("g_iBuyConfirmed");
    Name sellConfirmed = Name::Intern("g_bSellConfirmed");
    Name lootImage = Name::Intern("loot_img");
};
// The names are interned on the first call and shared by later ones, so a write to the movie does
// no string lookup.
const BayVars& BayVarsOf() {
    static const BayVars vars;
    return vars;
}

constexpr const char* kUIActiveState = "UIActive";
// A confirmation's item that no cell holds (LootIDs are not negative).
constexpr int32_t kNoItem = -2;

// An empty or unresolved reference gives -1, which is also what the movie is told when there is no
// item or no chassis.
int32_t LootIdOf(MechItemRef ref) {
    const MechItem* item = ref.Get();
    return item != nullptr ? item->lootID : -1;
}

// Same resource: validity bit and row.
bool SameItem(MechItemRef a, MechItemRef b) { return a.IsValid() == b.IsValid() && a.Row() == b.Row(); }

// The group is keyed by its first inventory position. A negative group, or one that is not in the
// mech's table, gives null.
const Array<ItemSlot>* WeaponGroup(const SlottedItems& items, int32_t inventorySlot) {
    const int32_t group = InventorySlotGroup(inventorySlot);
    return group >= 0 ? items.groups.Find(InventorySlots(group)) : nullptr;
}

// The record of a weapon slot, or null when the chassis gives no position.
const ItemSlot* WeaponRecord(const OxilLobbyHud::BayMech& mech, int32_t slot) {
    return mech.items != nullptr ? mech.items->FindSlot(SlotToInventorySlot(slot)) : nullptr;
}

// The record that names a weapon slot's item: the group's first position
// when this one is covered.
const ItemSlot* OwningRecord(const OxilLobbyHud::BayMech& mech, int32_t slot) {
    // A covered position is marked kSS_Unavailable, and the item lies in the record at the group's
    // first position. An item over two positions is thus found from either of them. The result can
    // still be null.
    const ItemSlot* record = WeaponRecord(mech, slot);
    if (record == nullptr || record->status != kSS_Unavailable)
        return record;
    return mech.items->FindSlot(InventorySlotGroup(SlotToInventorySlot(slot)));
}

MechItemRef EmplacementRef(const OxilLobbyHud::BayMech& mech, int32_t emplacementClass) {
    const int32_t* id = mech.emplacements != nullptr ? mech.emplacements->Find(EmplacementSlots(emplacementClass))
                                                     : nullptr;
    // A stored id below zero means that the emplacement slot is empty, so it is not looked up and
    // an invalid reference comes back.
    return id != nullptr && *id >= 0 ? ResolveLootId(*id) : MechItemRef();
}

// A cell order: MinLevel descending, then count descending, then fitted
// ascending; insertion keeps equal cells in the order they came.
bool CellBefore(const OxilLobbyHud::ItemCell& a, const OxilLobbyHud::ItemCell& b) {
    // An item that does not resolve sorts as level 0. Unlimited stock is a negative count, so at
    // equal level it comes after finite stock: counts 3, 1 and -1 stay in that order.
    const MechItem* x = a.item.Get();
    const MechItem* y = b.item.Get();
    const uint32_t levelA = x != nullptr ? x->minLevel : 0;
    const uint32_t levelB = y != nullptr ? y->minLevel : 0;
    if (levelA != levelB)
        return levelA > levelB;
    if (a.count != b.count)
        return a.count > b.count;
    return a.fitted < b.fitted;
}

// Insertion sort in place. At equal level, counts 1, 3, 2 become 3, 1, 2 after the first pass and
// 3, 2, 1 after the second.
void SortRow(Array<OxilLobbyHud::ItemCell>& row) {
    for (uint32_t i = 1; i < row.Count(); ++i) {
        OxilLobbyHud::ItemCell cell = row[i];
        uint32_t j = i;
        for (; j > 0 && CellBefore(cell, row[j - 1]); --j)
            row[j] = row[j - 1];
        row[j] = cell;
    }
}

}  // namespace

// ---- What the bay reads.

const LobbyRulesAttributes* OxilLobbyHud::BayAttributes() const {
    const LobbyRules* rules = CurrentLobbyRules();
    return rules != nullptr ? rules->Attributes() : nullptr;
}

// The pointer leads into the rules object itself, so it must not be kept past the call that asked
// for it.
WarChest* OxilLobbyHud::BayShop() const {
    LobbyRules* rules = CurrentLobbyRules();
    return rules != nullptr ? &rules->ShopWarChest() : nullptr;
}

// Although the method is const, the chest it returns is the live one in the local profile: what
// BuyItem and RemoveItem do to it is done to the profile.
PlayerWarChest* OxilLobbyHud::PlayerChest() const {
    GameProfile* profile = GameProfile::GetLocal();
    ExtendedOxilProfileData* extended = profile != nullptr ? profile->Extended() : nullptr;
    return extended != nullptr ? &extended->warChest : nullptr;
}

// Without a profile the rank is -1. The item lists then stay empty and RankReached fails, so
// callers test for a negative rank before they cast it to unsigned.
int32_t OxilLobbyHud::PlayerRank() const {
    GameProfile* profile = GameProfile::GetLocal();
    const ExtendedOxilProfileData* extended = profile != nullptr ? profile->Extended() : nullptr;
    return extended != nullptr ? int32_t(Experience::GetRankFromXP(extended->xp)) : -1;
}

Entity* OxilLobbyHud::GetShownPlayerEntity() const {
    // The requested mode decides here, not the current one. In leaderboard mode the station's
    // player plays no part.
    if (m_requestedMode == kLHM_LeaderboardMech)
        return LeaderboardPlayerEntity();
    const LobbyRules* rules = CurrentLobbyRules();
    return rules != nullptr && m_stationPlayer >= 0 ? rules->PeekPlayerEntity(m_stationPlayer) : nullptr;
}

Entity* OxilLobbyHud::GetShownMechEntity() const {
    if (m_requestedMode == kLHM_LeaderboardMech)
        return LeaderboardMechEntity();
    const CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(GetShownPlayerEntity());
    return controller != nullptr ? controller->GetMechEntity() : nullptr;
}

CoMech* OxilLobbyHud::GetShownMech() const { return CoMech::Of(GetShownMechEntity()); }

CoMechDriver* OxilLobbyHud::GetShownDriver() const { return CoMechDriver::Of(GetShownPlayerEntity()); }

// Takes a snapshot for one call: items and emplacements point into the mech component and are not
// copies, so a BayMech must not outlive the frame's work. When there is no mech, false comes back
// and out is left as it was.
bool OxilLobbyHud::ReadShownMech(BayMech& out) const {
    const CoMech* mech = GetShownMech();
    if (mech == nullptr)
        return false;
    out.legsRef = mech->LegsRef();
    out.chassisRef = mech->ChassisRef();
    out.chassis = GetMechItemAs<Chassis>(out.chassisRef);
    out.paintJobRef = mech->PaintJobRef();
    out.items = &mech->Items();
    out.emplacements = &mech->Emplacements();
    // The pilot is optional. Without a driver the three wear references keep their defaults and
    // the mech still counts as read.
    if (const CoMechDriver* driver = GetShownDriver()) {
        out.hasPilot = true;
        out.hat = driver->HatRef();
        out.head = driver->HeadRef();
        out.jacket = driver->JacketRef();
    }
    return true;
}

// The leaderboard view is not a bay mode here, although UpdateMechBayVariables serves it as well.
bool OxilLobbyHud::IsBayMode() const {
    return m_currentMode == kLHM_Inspect || m_currentMode == kLHM_Customize;
}

bool OxilLobbyHud::IsShownMechOwn() const {
    return m_stationPlayer == GetLobbyHudSession().LocalPlayerIndex();
}

// ---- The stations' prompts.

void OxilLobbyHud::RequestStationMode(int32_t player, int32_t mode) {
    // While a mode is running the prompt is put aside, and the station's player stays as it is so
    // that the bay does not switch mechs under the user. There is one deferred place: a second
    // request overwrites the first.
    if (m_currentMode != kLHM_None) {
        m_deferredPromptMode = mode;
        m_deferredPromptPlayer = player;
        return;
    }
    m_promptMode = mode;
    m_stationPlayer = player;
    UpdateVisibility();
}

// ---- Opening and closing.

void OxilLobbyHud::EnterMechBay() {
    if (TextChat* chat = TextChat::Get())
        chat->Close(false);
    m_mechBayOpen = true;
    CloseScreen(true);
    if (m_mechBayMovie != nullptr) {
        {
            // The Flash lock is held for the visibility change alone and is released before the
            // movie is advanced.
            OsLock lock(FlashLock());
            m_mechBayMovie->SetVisible(m_enabled);
        }
        m_mechBayMovie->Advance(FlashManager::kStep);
        BayMech mech;
        // With no mech to show, the movie still gets a full set of values: chassis -1, and below
        // also cash 0 without a chest and rank 0 for a rank of -1.
        const bool shown = ReadShownMech(mech);
        const PlayerWarChest* chest = PlayerChest();
        const int32_t rank = PlayerRank();
        // These values are written without comparing them with the last written ones, and they
        // leave that cache alone. UpdateMechBayVariables may therefore send the item and chassis
        // again.
        HudWriteNumber(m_mechBayMovie, BayVarsOf().itemId, double(LootIdOf(m_selectedItem)));
        HudWriteNumber(m_mechBayMovie, BayVarsOf().chassisId, double(shown ? LootIdOf(mech.chassisRef) : -1));
        HudWriteBool(m_mechBayMovie, BayVarsOf().reset, true);
        HudWriteNumber(m_mechBayMovie, BayVarsOf().mode, double(m_requestedMode));
        HudWriteBool(m_mechBayMovie, BayVarsOf().pendingLaunch, m_pendingLaunch);
        HudWriteNumber(m_mechBayMovie, BayVarsOf().cash, double(chest != nullptr ? chest->credits : 0u));
        HudWriteNumber(m_mechBayMovie, BayVarsOf().rank, double(rank > 0 ? rank : 0));
        if (FlashManager* flash = FlashManager::Get())
            flash->PushInputFocus(m_mechBayMovie);
    }
    SetAvatarInputBlocked(true);
    // Marks the input block and the focus as taken by the bay. LeaveMechBay reads this flag to
    // decide whether it has to give them back.
    m_screenHasFocus = true;
    MusicPlayer::Get().RequestState(kUIActiveState);
    SetVisible(m_annotationsMovie, false);
    SetVisible(m_spaceMovie, false);
}

void OxilLobbyHud::LeaveMechBay() {
    m_mechBayOpen = false;
    if (m_mechBayMovie == nullptr)
        return;
    // The cleanup flag is written first and the movie gets one step to act on it while it is still
    // visible. Hidden first, it would do its cleanup out of order.
    HudWriteBool(m_mechBayMovie, BayVarsOf().cleanup, true);
    m_mechBayMovie->Advance(FlashManager::kStep);
    SetVisible(m_mechBayMovie, false);
    MusicPlayer::Get().RequestState(MusicPlayer::kNormalState);
    // Input and focus are given back just once: a second call finds the flag cleared and does not
    // unblock input that another screen may have blocked since.
    if (m_screenHasFocus) {
        SetAvatarInputBlocked(false);
        if (FlashManager* flash = FlashManager::Get())
            flash->PopInputFocus(m_mechBayMovie);
        // The focus was the bay's: a screen opened after takes its own.
        m_screenHasFocus = false;
    }
    StopCameraCutscenes();
    // The annotations come back only if no sign is shown, while the space movie depends on the HUD
    // being enabled and nothing else.
    SetVisible(m_annotationsMovie, m_enabled && m_noSignShown);
    SetVisible(m_spaceMovie, m_enabled);
}

void OxilLobbyHud::CloseMechBay() {
    // LeaveMechBay clears the open flag, so it is saved and put back: releasing the movie does not
    // change whether the bay counts as open.
    const bool open = m_mechBayOpen;
    LeaveMechBay();
    m_mechBayOpen = open;
    if (FlashManager* flash = FlashManager::Get(); flash != nullptr && m_mechBayMovie != nullptr) {
        flash->PopInputFocus(m_mechBayMovie);
        flash->ReleaseMovie(m_mechBayMovie, true);
    }
    // The other methods take a null movie to mean that there is nothing to update, so the pointer
    // must not survive the release.
    m_mechBayMovie = nullptr;
}

// Sets the last written values to those that stand for nothing. The next UpdateMechBayVariables
// then writes each value that differs from them, for example slot 4 against -1.
void OxilLobbyHud::ResetMechBayCache() {
    m_lastWrittenSlot = -1;
    m_lastItemId = -1;
    m_lastChassisId = -1;
    m_lastCamera = -1;
    m_lastShowShop = false;
}

// Runs as a change filter: a variable is written when its value differs from the one last sent, so
// an unchanged bay causes no writes to the movie.
void OxilLobbyHud::UpdateMechBayVariables() {
    if (m_mechBayMovie == nullptr ||
        (m_currentMode != kLHM_Inspect && m_currentMode != kLHM_Customize && m_currentMode != kLHM_LeaderboardMech))
        return;
    if (m_currentSlot != m_lastWrittenSlot) {
        HudWriteNumber(m_mechBayMovie, BayVarsOf().slot, double(m_currentSlot));
        m_lastWrittenSlot = m_currentSlot;
    }
    if (showShop != m_lastShowShop) {
        HudWriteBool(m_mechBayMovie, BayVarsOf().showShop, showShop);
        m_lastShowShop = showShop;
    }
    if (const int32_t id = LootIdOf(m_selectedItem); id != m_lastItemId) {
        HudWriteNumber(m_mechBayMovie, BayVarsOf().itemId, double(id));
        m_lastItemId = id;
    }
    BayMech mech;
    // A mech that has gone gives -1, which differs from the last chassis and so tells the movie
    // that it is gone.
    const int32_t chassis = ReadShownMech(mech) ? LootIdOf(mech.chassisRef) : -1;
    if (chassis != m_lastChassisId) {
        HudWriteNumber(m_mechBayMovie, BayVarsOf().chassisId, double(chassis));
        m_lastChassisId = chassis;
    }
    if (m_cameraView != m_lastCamera) {
        HudWriteNumber(m_mechBayMovie, BayVarsOf().camera, double(m_cameraView));
        m_lastCamera = m_cameraView;
    }
}

// ---- Slots.

void OxilLobbyHud::RefreshSlotAvailability() {
    // An empty table makes IsSlotAvailable false for each slot, so returning early below closes
    // the whole bay to the cursor.
    m_slotAvailability.Clear();
    if (BayShop() == nullptr || PlayerChest() == nullptr)
        return;
    // On another player's mech nothing can be fitted, so the slots are open for looking at without
    // any count of choices.
    const bool own = IsShownMechOwn();
    for (int32_t slot = 0; slot < bay::kSlotCount; ++slot) {
        bool available = true;
        if (own) {
            // Something to choose besides what is fitted.
            CollectShopItems(slot, m_shopScratch);
            CollectOwnedItems(slot, m_ownedScratch);
            // A shop offer counts as one choice whatever its stock, and an owned item counts once
            // per copy. With a hat worn and a single owned copy, one shop hat gives 2 choices
            // against 1 filled slot, so the slot is available; without that copy 1 < 1 fails. The
            // sum is 64 bits wide so that large counts cannot overflow it.
            int64_t choices = int64_t(m_shopScratch.Count());
            bool unlimited = false;
            for (const ItemCell& cell : m_ownedScratch) {
                unlimited = unlimited || cell.count < 0;
                choices += cell.count > 0 ? int64_t(cell.count) : 0;
            }
            available = unlimited || int64_t(CountSlotsOfKind(slot)) < choices;
        }
        m_slotAvailability.Set(slot, available);
    }
}

bool OxilLobbyHud::IsSlotAvailable(int32_t slot) const {
    const bool* entry = m_slotAvailability.Find(slot);
    return entry != nullptr && *entry;
}

// Stricter than IsSlotAvailable: the chassis must also provide the slot. A weapon position covered
// by a larger item still passes, because its record exists.
bool OxilLobbyHud::IsSlotValid(int32_t slot) const {
    if (!IsSlotAvailable(slot))
        return false;
    if (IsWeaponSlot(slot)) {
        BayMech mech;
        return ReadShownMech(mech) && WeaponRecord(mech, slot) != nullptr;
    }
    if (IsEmplacementSlot(slot))
        return HasEmplacementClass(slot - kFirstEmplacementSlot);
    return true;
}

// The chassis is preferred, then the legs, then the remaining slots in rising order. The result is
// -1 if nothing is available, which SetCurrentSlot accepts.
int32_t OxilLobbyHud::GetFirstAvailableSlot() const {
    if (IsSlotAvailable(kChassisSlot))
        return kChassisSlot;
    if (IsSlotAvailable(kLegsSlot))
        return kLegsSlot;
    for (int32_t slot = kFirstWeaponSlot; slot < bay::kSlotCount; ++slot)
        if (IsSlotAvailable(slot))
            return slot;
    return -1;
}

// With noStep the key is ignored and the slot itself is checked. Otherwise kKeyDown steps down and
// any other key steps up.
int32_t OxilLobbyHud::StepSlot(int32_t key, int32_t slot, bool noStep) const {
    if (!noStep)
        slot = key == kKeyDown ? StepDown(slot) : StepUp(slot);
    if (!IsWeaponSlot(slot))
        return slot;
    BayMech mech;
    if (!ReadShownMech(mech) || mech.items == nullptr)
        return slot;
    // Off positions the chassis does not give; the down table ends below
    // slot 3 within a group's three steps.
    for (int32_t guard = 0; IsWeaponSlot(slot) && guard < bay::kSlotCount; ++guard) {
        const int32_t inventory = SlotToInventorySlot(slot);
        const Array<ItemSlot>* group = WeaponGroup(*mech.items, inventory);
        const uint32_t position = uint32_t(inventory - InventorySlotGroup(inventory));
        // Positions count from 0 within the group. If the group holds two records, position 2 is
        // refused and the cursor moves down until it finds a position below 2 or leaves the weapon
        // slots. The result need not be a weapon slot, so GetSlotNeighbor compares sides
        // afterwards.
        if (group != nullptr && position < group->Count())
            break;
        slot = StepDown(slot);
    }
    return slot;
}

// Gives the same position on the other side, or -1 if there is no counterpart, the chassis lacks
// the position, or a larger item covers it.
int32_t OxilLobbyHud::MirrorWeaponSlot(int32_t slot) const {
    const int32_t target = MirrorSlot(slot);
    BayMech mech;
    if (target < 0 || !ReadShownMech(mech))
        return -1;
    const ItemSlot* record = WeaponRecord(mech, target);
    const SlotStatus status = record != nullptr ? record->status : kSS_Unavailable;
    return status == kSS_Unavailable ? -1 : target;
}

// A size of zero is treated like a missing entry: the chassis has no such emplacement.
bool OxilLobbyHud::HasEmplacementClass(int32_t emplacementClass) const {
    BayMech mech;
    if (!ReadShownMech(mech) || mech.chassis == nullptr)
        return false;
    const uint32_t* size = mech.chassis->emplacementSizes.Find(EmplacementSlots(emplacementClass));
    return size != nullptr && *size > 0;
}

int32_t OxilLobbyHud::FirstEmplacementClass() const {
    // The order is a preference, with class 0 last. A chassis with classes 0 and 2 gives 2, which
    // the cursor reaches as slot 17.
    for (int32_t emplacementClass : {1, 2, 3, 0})
        if (HasEmplacementClass(emplacementClass))
            return emplacementClass;
    return -1;
}

// Finds where a key leads from the current slot without moving there; -1 means the key leads
// nowhere. The helpers below hold the fallback chains that several keys share.
int32_t OxilLobbyHud::GetSlotNeighbor(int32_t key) const {
    const int32_t s = m_currentSlot;
    auto avail = [this](int32_t slot) { return IsSlotAvailable(slot); };
    // The key passed on here has no effect, because StepSlot is called with noStep. It is the
    // starting slot that matters.
    auto group = [this](int32_t k, int32_t slot) { return StepSlot(k, slot, true); };
    // Moves off positions the chassis lacks, then refuses the result if that left the wanted side.
    // An empty side thus gives -1 instead of a slot elsewhere.
    auto sideGroup = [&](int32_t k, int32_t slot, int32_t side) {
        const int32_t r = group(k, slot);
        return SlotSide(r) == side ? r : -1;
    };
    auto pilotChain = [&]() {
        for (int32_t slot : {kHatSlot, kHeadSlot, kJacketSlot})
            if (avail(slot))
                return slot;
        return -1;
    };
    // Up from 0 past its first test: the left group, else the right.
    auto upFromLegsGroups = [&]() {
        const int32_t left = sideGroup(kKeyUp, kLeftSide, kLeftSide);
        return left >= 0 ? left : sideGroup(kKeyUp, kRightSide, kRightSide);
    };
    // The availability of slot 16 stands for the whole emplacement block. Which slot is entered
    // then depends on the chassis, in the order of FirstEmplacementClass.
    auto upFromChassis = [&]() {
        if (!avail(16))
            return -1;
        const int32_t emplacementClass = FirstEmplacementClass();
        return emplacementClass >= 0 && emplacementClass <= 3 ? kFirstEmplacementSlot + emplacementClass : -1;
    };
    auto upFromHat = [&]() {
        if (avail(kLegsSlot))
            return kLegsSlot;
        if (avail(kChassisSlot))
            return kChassisSlot;
        return upFromLegsGroups();
    };
    // Tries the chassis first, then each side from an inner starting slot: 6 on the left, 12 on
    // the right.
    auto downFrom16 = [&]() {
        if (avail(kChassisSlot))
            return kChassisSlot;
        const int32_t left = sideGroup(kKeyDown, 6, kLeftSide);
        return left >= 0 ? left : sideGroup(kKeyDown, 12, kRightSide);
    };
    switch (key) {
    case kKeyLeft:
        // The sides are the mech's own and run opposite to the keys: Left from the chassis goes to
        // the right side, and Left from slots 3 to 8, the left side, comes back to the chassis.
        // Without an available chassis the cursor jumps straight across to the mirrored slot.
        if (s == kChassisSlot)
            return sideGroup(kKeyLeft, kRightSide, kRightSide);
        if (s >= 3 && s <= 8)
            return avail(kChassisSlot) ? kChassisSlot : MirrorWeaponSlot(s);
        // Slot 17 lies at the left end of the emplacements and 18 at the right. From 18 the Left
        // key goes directly to 17 without a stop at 15 or 16.
        if (s == 15 || s == 16 || s == 18)
            return HasEmplacementClass(2) ? 17 : -1;
        return -1;
    case kKeyRight:
        if (s == kChassisSlot)
            return sideGroup(kKeyRight, kLeftSide, kLeftSide);
        if (s >= 9 && s <= 14)
            return avail(kChassisSlot) ? kChassisSlot : MirrorWeaponSlot(s);
        if (s == 15 || s == 16 || s == 17)
            return HasEmplacementClass(3) ? 18 : -1;
        return -1;
    case kKeyUp:
        if (s == kLegsSlot) {
            if (IsSlotAvailable(kChassisSlot))
                return kChassisSlot;
            return upFromLegsGroups();
        }
        if (s == kChassisSlot)
            return upFromChassis();
        if (IsWeaponSlot(s)) {
            // One step up within the side. If the step or the search for a valid position leaves
            // the side, the cursor is past its top and goes on to the emplacements.
            const int32_t r = StepSlot(kKeyUp, s, false);
            return SlotSide(r) == SlotSide(s) ? r : upFromChassis();
        }
        if (s == 16 || s == 17 || s == 18)
            return HasEmplacementClass(0) ? 15 : -1;
        if (s == kHatSlot)
            return upFromHat();
        if (s == kHeadSlot)
            return avail(kHatSlot) ? kHatSlot : upFromHat();
        if (s == kJacketSlot) {
            if (avail(kHeadSlot))
                return kHeadSlot;
            return avail(kHatSlot) ? kHatSlot : upFromHat();
        }
        return -1;
    case kKeyDown:
        if (s == kChassisSlot)
            return IsSlotAvailable(kLegsSlot) ? kLegsSlot : pilotChain();
        if (s == kLegsSlot)
            return pilotChain();
        if (IsWeaponSlot(s)) {
            // The same test downwards: leaving the side leads to the chassis, then the legs, then
            // the first available pilot slot.
            const int32_t r = StepSlot(kKeyDown, s, false);
            if (SlotSide(r) == SlotSide(s))
                return r;
            if (avail(kChassisSlot))
                return kChassisSlot;
            return avail(kLegsSlot) ? kLegsSlot : pilotChain();
        }
        if (s == 15 || s == 17 || s == 18)
            return HasEmplacementClass(1) ? 16 : downFrom16();
        if (s == 16)
            return downFrom16();
        // Below the hat, an unavailable head is skipped in favour of the jacket. The jacket is the
        // end of the chain, so Down from it gives -1.
        if (s == kHatSlot) {
            if (avail(kHeadSlot))
                return kHeadSlot;
            return avail(kJacketSlot) ? kJacketSlot : -1;
        }
        if (s == kHeadSlot)
            return avail(kJacketSlot) ? kJacketSlot : -1;
        return -1;
    default:
        return -1;
    }
}

// Returns a reference, not an id. It reads the mech as it is now, so an item that has just been
// bought shows up here once its fitting has arrived.
MechItemRef OxilLobbyHud::GetSlotItemId(int32_t slot) const {
    BayMech mech;
    if (!ReadShownMech(mech))
        return MechItemRef();
    switch (slot) {
    case kLegsSlot:
        return mech.legsRef;
    case kChassisSlot:
        return mech.chassisRef;
    case kPaintJobSlot:
        return mech.paintJobRef;
    case kHatSlot:
        return mech.hat;
    case kHeadSlot:
        return mech.head;
    case kJacketSlot:
        return mech.jacket;
    default:
        break;
    }
    if (IsWeaponSlot(slot)) {
        // A covered position reports the item that covers it, so the cursor selects the same item
        // on each position that item takes up.
        const ItemSlot* record = OwningRecord(mech, slot);
        return record != nullptr && record->status == kSS_Valid ? ResolveLootId(record->item) : MechItemRef();
    }
    if (IsEmplacementSlot(slot))
        return EmplacementRef(mech, slot - kFirstEmplacementSlot);
    return MechItemRef();
}

// The size is at least 1, also for an empty weapon slot or an item that states zero slots, so
// callers can use it as a width.
int32_t OxilLobbyHud::GetItemSlotSize(int32_t slot) const {
    if (!IsWeaponSlot(slot))
        return 1;
    const MechItem* item = GetSlotItemId(slot).Get();
    return item != nullptr && item->slotCount > 0 ? int32_t(item->slotCount) : 1;
}

// Maps each position of a weapon group to the slot of the group's first position. Other slots
// stand for themselves.
int32_t OxilLobbyHud::GetKeySlot(int32_t slot) const {
    return IsWeaponSlot(slot) ? InventorySlotToSlot(InventorySlotGroup(SlotToInventorySlot(slot))) : slot;
}

void OxilLobbyHud::UpdateSlotCursor() {
    // A new chassis may no longer give the position the cursor was on, so the cursor is settled
    // before its item is read.
    m_currentSlot = StepSlot(kKeyUp, m_currentSlot, true);
    // A difference means that a fitting has arrived or another mech is shown. The table is rebuilt
    // because its fitted counts and its selection are then out of date. The camera stays where it
    // is.
    if (!SameItem(GetSlotItemId(m_currentSlot), m_selectedItem))
        SetCurrentSlot(m_currentSlot, false);
    if (m_itemImageDirty) {
        ShowSelectedItemImage();
        m_itemImageDirty = false;
    }
}

// ---- The item table.

void OxilLobbyHud::CollectShopItems(int32_t slot, Array<ItemCell>& out) const {
    // The list is emptied before the checks, so a failed check leaves an empty list and not the
    // items of an earlier slot.
    out.ClearKeepStorage();
    const WarChest* shop = BayShop();
    const int32_t rank = PlayerRank();
    if (shop == nullptr || rank < 0 || !IsSlot(slot))
        return;
    // The entry's required rank decides whether the item is listed at all. The item's own minLevel
    // is checked later by RankReached, so a listed item can still be locked. The fitted count is a
    // placeholder that AddCell fills in.
    for (const WarchestItem& entry : shop->items)
        if (entry.requiredRank <= uint32_t(rank) && ItemMatchesSlot(entry.item.Get(), slot))
            out.PushBack({entry.item, entry.count, 0});
}

void OxilLobbyHud::CollectOwnedItems(int32_t slot, Array<ItemCell>& out) const {
    out.ClearKeepStorage();
    const PlayerWarChest* chest = PlayerChest();
    const int32_t rank = PlayerRank();
    if (chest == nullptr || rank < 0 || !IsSlot(slot))
        return;
    for (const PlayerWarchestItem& entry : chest->items) {
        // The player's chest stores loot ids where the shop stores references, so each entry is
        // resolved before it can be matched with the slot.
        const MechItemRef ref = ResolveLootId(entry.item);
        if (entry.requiredRank <= uint32_t(rank) && ItemMatchesSlot(ref.Get(), slot))
            out.PushBack({ref, entry.count, 0});
    }
}

// Returns the first match in row order. The pointer leads into a row's storage and is good only
// until a cell is added or the row is sorted.
OxilLobbyHud::ItemCell* OxilLobbyHud::FindItemEntry(MechItemRef item) {
    for (uint32_t r = 0; r < m_itemRowCount; ++r)
        for (ItemCell& cell : m_itemRows[r].cells)
            if (SameItem(cell.item, item))
                return &cell;
    return nullptr;
}

void OxilLobbyHud::AddCell(int32_t slot, const ItemCell& cell) {
    // A negative row means that the item has no place in this slot's table, and the cell is
    // dropped.
    const int32_t row = bay::ItemRow(cell.item.Get(), slot);
    if (row < 0)
        return;
    // Rows are added up to the item's; ItemRow keeps them within 6.
    while (uint32_t(row) >= m_itemRowCount && m_itemRowCount < bay_rows::kRows)
        m_itemRows[m_itemRowCount++].cells.ClearKeepStorage();
    // The fitted count is worked out here for the slot being built; the value in the incoming cell
    // is ignored.
    m_itemRows[row].cells.PushBack({cell.item, cell.count, CountFitted(slot, cell.item)});
}

void OxilLobbyHud::SetCurrentSlot(int32_t slot, bool lookAt) {
    // Slot -1 is a request for the camera alone: the cursor, table and selection stay as they are.
    // Other numbers outside the slots are ignored altogether.
    if (slot == -1) {
        if (lookAt)
            LookAtSlot(-1);
        return;
    }
    if (!IsSlot(slot))
        return;
    for (ItemRow& row : m_itemRows)
        row.cells.ClearKeepStorage();
    // This is the starting number of rows for the slot. AddCell raises it if an item belongs
    // further down.
    m_itemRowCount = uint32_t(RowCount(slot));
    m_selectedItem = MechItemRef();
    // The scratch lists keep their storage: once warm a rebuild allocates
    // nothing for ordinary stocks.
    CollectOwnedItems(slot, m_ownedScratch);
    if (showShop) {
        // The shop view lists what the shop offers; an owned item that is not on offer gets no
        // cell.
        CollectShopItems(slot, m_shopScratch);
        for (const ItemCell& cell : m_shopScratch)
            AddCell(slot, cell);
        // For an offered item the player's stock replaces the shop's. A shop count of -1 with 2
        // copies owned becomes 2, and an item not owned keeps the shop's count.
        for (const ItemCell& cell : m_ownedScratch)
            if (ItemCell* listed = FindItemEntry(cell.item))
                listed->count = cell.count;
    } else {
        for (const ItemCell& cell : m_ownedScratch)
            AddCell(slot, cell);
    }
    // Sorting has to wait for the replaced counts, since the count is part of the order.
    for (uint32_t r = 0; r < m_itemRowCount; ++r)
        SortRow(m_itemRows[r].cells);
    // The selection is the fitted item, whether or not it has a cell in the table. The image is
    // only marked here and is drawn by UpdateSlotCursor.
    if (const MechItemRef fitted = GetSlotItemId(slot); fitted.IsValid()) {
        m_selectedItem = fitted;
        m_itemImageDirty = true;
    }
    m_currentSlot = slot;
    if (lookAt)
        LookAtSlot(slot);
}

// The row is the live one, so the pointer's contents change with the next SetCurrentSlot.
const Array<OxilLobbyHud::ItemCell>* OxilLobbyHud::ItemTableRow(int32_t row) const {
    return row >= 0 && uint32_t(row) < m_itemRowCount ? &m_itemRows[row].cells : nullptr;
}

bool OxilLobbyHud::HasItemAt(int32_t row, int32_t column) const {
    const Array<ItemCell>* cells = ItemTableRow(row);
    return cells != nullptr && column >= 0 && uint32_t(column) < cells->Count();
}

// Null stands both for a place outside the table and for a cell whose item does not resolve, so
// one test covers both.
const MechItem* OxilLobbyHud::CellItem(int32_t row, int32_t column) const {
    return HasItemAt(row, column) ? (*ItemTableRow(row))[uint32_t(column)].item.Get() : nullptr;
}

// Defined by exclusion: weapon, emplacement and hat slots count as item slots, and so does -1, as
// the range is not checked.
bool OxilLobbyHud::IsItemSlot() const {
    return m_currentSlot != kLegsSlot && m_currentSlot != kChassisSlot && m_currentSlot != kPaintJobSlot &&
           m_currentSlot != kHeadSlot && m_currentSlot != kJacketSlot;
}

// Measures against the current slot, so the answer changes as the cursor moves. Without a mech
// nothing fits.
bool OxilLobbyHud::SlotSizeFits(const MechItem* item) const {
    BayMech mech;
    if (item == nullptr || !ReadShownMech(mech))
        return false;
    if (IsWeaponSlot(m_currentSlot)) {
        const uint32_t* count = mech.chassis != nullptr ? mech.chassis->slotSizes.Find(InventorySlots(
                                                              InventorySlotGroup(SlotToInventorySlot(m_currentSlot))))
                                                        : nullptr;
        // A weapon group takes items up to its size, while an emplacement below needs an exact
        // match. At size 2 a weapon group accepts items of 1 or 2 slots, an emplacement just those
        // of 2.
        return count != nullptr && *count >= item->slotCount;
    }
    if (IsEmplacementSlot(m_currentSlot)) {
        const uint32_t* size = mech.chassis != nullptr ? mech.chassis->emplacementSizes.Find(
                                                             EmplacementSlots(m_currentSlot - kFirstEmplacementSlot))
                                                       : nullptr;
        return size != nullptr && *size == item->slotCount;
    }
    return true;
}

bool OxilLobbyHud::RankReached(const MechItem* item) const {
    const int32_t rank = PlayerRank();
    return item != nullptr && rank >= 0 && uint32_t(rank) >= item->minLevel;
}

// This and the next checks take the column first, whereas GetItemUsability and HasItemAt take the
// row first. Both are int32_t, so swapped arguments compile without complaint.
bool OxilLobbyHud::IsItemSlotSizeValid(int32_t column, int32_t row) const {
    return SlotSizeFits(CellItem(row, column));
}

bool OxilLobbyHud::IsItemRankValid(int32_t column, int32_t row) const { return RankReached(CellItem(row, column)); }

bool OxilLobbyHud::IsItemPriceValid(int32_t column, int32_t row) const {
    const MechItem* item = CellItem(row, column);
    const PlayerWarChest* chest = PlayerChest();
    // Credits equal to the price are enough. Without a chest no price is met.
    return item != nullptr && chest != nullptr && chest->credits >= item->buyPrice;
}

bool OxilLobbyHud::HasSpareCopy(int32_t column, int32_t row) const {
    if (!HasItemAt(row, column))
        return false;
    const ItemCell& cell = (*ItemTableRow(row))[uint32_t(column)];
    // The selected item is the one already in the slot, so choosing it again needs no further
    // copy.
    if (m_selectedItem.IsValid() && LootIdOf(m_selectedItem) == LootIdOf(cell.item))
        return true;
    // A negative count is unlimited. Otherwise a copy must be left over: with 2 owned, 1 fitted
    // passes and 2 fitted fails.
    return cell.count < 0 || cell.fitted < cell.count;
}

// Gives the first obstacle: -1 for no cell, 1 for size, 2 for rank, 3 for price when buying, 4 for
// no spare copy when fitting from stock, and 0 for usable.
int32_t OxilLobbyHud::GetItemUsability(int32_t row, int32_t column, bool buying) const {
    if (!HasItemAt(row, column))
        return -1;
    if (!IsItemSlotSizeValid(column, row))
        return 1;
    if (!IsItemRankValid(column, row))
        return 2;
    if (buying)
        return IsItemPriceValid(column, row) ? 0 : 3;
    return HasSpareCopy(column, row) ? 0 : 4;
}

// Uses the codes of GetItemUsability but tests in another order: price, rank, size. An item that
// is both too dear and too large gives 3 here and 1 there.
int32_t OxilLobbyHud::GetItemStatus(MechItemRef ref, bool checkPrice) const {
    const MechItem* item = ref.Get();
    if (item == nullptr)
        return -1;
    if (checkPrice) {
        const PlayerWarChest* chest = PlayerChest();
        if (chest == nullptr || chest->credits < item->buyPrice)
            return 3;
    }
    if (!RankReached(item))
        return 2;
    return SlotSizeFits(item) ? 0 : 1;
}

bool OxilLobbyHud::ItemFitsSlot(MechItemRef item) const { return SlotSizeFits(item.Get()); }

bool OxilLobbyHud::IsItemRankUnlocked(MechItemRef item) const { return RankReached(item.Get()); }

bool OxilLobbyHud::IsItemUnread(MechItemRef item) const {
    const PlayerWarChest* chest = PlayerChest();
    // An item that is not in the chest has index -1 and counts as read.
    const int32_t index = chest != nullptr ? WarChest::IndexOfItem(item, *chest) : -1;
    return index >= 0 && chest->items[uint32_t(index)].unread;
}

// For weapons and emplacements the count runs over the whole mech and not just the given slot,
// because one stock of copies serves all those positions.
int32_t OxilLobbyHud::CountFitted(int32_t slot, MechItemRef item) const {
    BayMech mech;
    if (!item.IsValid() || !ReadShownMech(mech))
        return 0;
    if (IsWeaponSlot(slot)) {
        int32_t count = 0;
        for (int32_t s = kFirstWeaponSlot; s <= kLastWeaponSlot; ++s) {
            const ItemSlot* record = WeaponRecord(mech, s);
            // Each position is checked by its own record, not through OwningRecord. A covered
            // position is not kSS_Valid, so an item over two positions counts once.
            count += record != nullptr && record->status == kSS_Valid && SameItem(ResolveLootId(record->item), item);
        }
        return count;
    }
    if (IsEmplacementSlot(slot)) {
        int32_t count = 0;
        for (int32_t c = 0; c < CoMech::kEmplacementSlots; ++c)
            count += SameItem(EmplacementRef(mech, c), item);
        return count;
    }
    return IsSlot(slot) && SameItem(GetSlotItemId(slot), item) ? 1 : 0;
}

// Gives the number that RefreshSlotAvailability compares with the choices. Weapons count filled
// positions, while emplacements count each entry the mech has, even an empty one.
int32_t OxilLobbyHud::CountSlotsOfKind(int32_t slot) const {
    BayMech mech;
    if (!ReadShownMech(mech))
        return 0;
    if (IsWeaponSlot(slot)) {
        int32_t count = 0;
        for (int32_t s = kFirstWeaponSlot; s <= kLastWeaponSlot; ++s) {
            const ItemSlot* record = WeaponRecord(mech, s);
            count += record != nullptr && record->status == kSS_Valid;
        }
        return count;
    }
    if (IsEmplacementSlot(slot)) {
        int32_t count = 0;
        for (int32_t c = 0; c < CoMech::kEmplacementSlots; ++c)
            count += mech.emplacements != nullptr && mech.emplacements->Find(EmplacementSlots(c)) != nullptr;
        return count;
    }
    // An empty hat slot counts 0, so a single hat on offer is already a choice. The other single
    // slots count 1 regardless of what they hold.
    if (slot == kHatSlot)
        return mech.hat.IsValid() ? 1 : 0;
    return IsSlot(slot) ? 1 : 0;
}

bool OxilLobbyHud::IsItemFitted(MechItemRef item) const {
    // One weapon slot and one emplacement slot are enough, since CountFitted searches the whole
    // kind from either.
    for (int32_t slot : {kLegsSlot, kChassisSlot, kPaintJobSlot, kFirstWeaponSlot, kFirstEmplacementSlot, kHatSlot,
                         kHeadSlot, kJacketSlot})
        if (CountFitted(slot, item) > 0)
            return true;
    return false;
}

const RecommendedItems* OxilLobbyHud::SelectedRecommendation() const {
    const LobbyRulesAttributes* attributes = BayAttributes();
    if (attributes == nullptr)
        return nullptr;
    LobbyHudSession& session = GetLobbyHudSession();
    const uint32_t map = session.SelectedMap();
    const uint32_t mission = session.SelectedMission();
    // The first entry for the selected map and mission is used; later duplicates have no effect.
    // The pointer belongs to the rules' attributes.
    for (const RecommendedItems& entry : attributes->recommendedItemSets)
        if (uint32_t(entry.mapID) == map && uint32_t(entry.missionID) == mission)
            return &entry;
    return nullptr;
}

uint32_t OxilLobbyHud::GetRecommendationSlots() const {
    const RecommendedItems* entry = SelectedRecommendation();
    const uint32_t sets = entry != nullptr ? std::min<uint32_t>(entry->itemSets.Count(), 32u) : 0u;
    // One bit per recommended set: 3 sets give (1 << 3) - 1 = 7. The full 32 are handled apart
    // because shifting a 32-bit value by 32 is undefined.
    return sets >= 32 ? 0xFFFFFFFFu : (1u << sets) - 1u;
}

// Bit i is set when set i lists the item, so an item in sets 0 and 2 gives 5. Sets beyond the 32nd
// have no bit.
uint32_t OxilLobbyHud::GetRecommendationMask(MechItemRef item) const {
    const RecommendedItems* entry = SelectedRecommendation();
    uint32_t mask = 0;
    for (uint32_t i = 0; entry != nullptr && i < entry->itemSets.Count() && i < 32; ++i)
        for (const MechItemRef& listed : entry->itemSets[i])
            if (SameItem(listed, item))
                mask |= 1u << i;
    return mask;
}

uint32_t OxilLobbyHud::GetRecommendationsFulfilled() const {
    const RecommendedItems* entry = SelectedRecommendation();
    uint32_t mask = 0;
    for (uint32_t i = 0; entry != nullptr && i < entry->itemSets.Count() && i < 32; ++i)
        for (const MechItemRef& listed : entry->itemSets[i])
            if (IsItemFitted(listed)) {
                // One fitted item fulfils its set, so the rest of the set need not be searched.
                mask |= 1u << i;
                break;
            }
    return mask;
}

const Array<LineCode>* OxilLobbyHud::GetRecommendedDescription() const {
    const RecommendedItems* entry = SelectedRecommendation();
    return entry != nullptr ? &entry->descriptions : nullptr;
}

// ---- Images.

namespace {
void ShowPicture(FlashMovieInstance* movie, const Name& image, const TextureRef& texture) {
    if (movie == nullptr)
        return;
    // The lock covers both branches. An invalid texture releases the image, so a picture shown
    // earlier does not stay behind for an item without one.
    OsLock lock(FlashLock());
    if (texture.IsValid())
        movie->ReplaceImage(image, texture);
    else
        movie->ReleaseImage(image);
}
}  // namespace

void OxilLobbyHud::ShowSelectedItemImage() {
    const MechItem* item = m_selectedItem.Get();
    // This picture goes to the screen movie; the icon and portrait below go to the mech bay movie
    // under a name the caller gives.
    ShowPicture(m_screenMovie, BayVarsOf().lootImage, item != nullptr ? item->smallPicture : TextureRef());
}

void OxilLobbyHud::ShowItemIcon(MechItemRef ref, const char* imageName) {
    const MechItem* item = ref.Get();
    if (imageName != nullptr)
        ShowPicture(m_mechBayMovie, Name::Intern(imageName), item != nullptr ? item->smallPicture : TextureRef());
}

void OxilLobbyHud::ShowItemPortrait(MechItemRef ref, const char* imageName) {
    const MechItem* item = ref.Get();
    if (imageName != nullptr)
        ShowPicture(m_mechBayMovie, Name::Intern(imageName), item != nullptr ? item->picture : TextureRef());
}

// ---- Buying and selling.

namespace {
// The registered lobby HUD answers the dialogs it opened.
OxilLobbyHud* DialogOwner() { return dynamic_cast<OxilLobbyHud*>(LobbyHud::GetLocal()); }
}  // namespace

// Prepares a dialog about a cell: the packed position travels with the dialog, and the item's id
// is kept here. The table may be rebuilt while the dialog is open, so the position alone would not
// prove that the cell still holds the same item. On failure neither value is changed.
bool OxilLobbyHud::ArmCellConfirmation(int32_t row, int32_t column, int32_t& userValue) {
    uint32_t word = 0;
    const MechItem* item = CellItem(row, column);
    if (item == nullptr || !PackCell(row, column, word))
        return false;
    m_armedLootId = item->lootID;
    userValue = int32_t(word);
    return true;
}

// Sends the request for the local player and leaves the mech untouched. The new item is noticed by
// UpdateSlotCursor when the mech reports it.
void OxilLobbyHud::SendFitting(int32_t message, int32_t field, const MechItem& item) {
    LobbyHudSession& session = GetLobbyHudSession();
    Trace::Printf(TT_Gui, TL_Info, "Mech bay: item %d fitted to slot %d", item.lootID, m_currentSlot);
    session.SendFitting(message, session.LocalPlayerIndex(), field, item.lootID);
}

void OxilLobbyHud::AfterPurchase(bool buyConfirmed, int32_t confirmed) {
    // Rebuilds the rows so that counts and order match the chest after the deal. This also runs
    // after a refused deal, and the movie gets its reply either way.
    SetCurrentSlot(m_currentSlot, false);
    if (buyConfirmed)
        HudWriteNumber(m_mechBayMovie, BayVarsOf().buyConfirmed, double(confirmed));
    else
        HudWriteBool(m_mechBayMovie, BayVarsOf().sellConfirmed, true);
}

void OxilLobbyHud::BuyCell(int32_t column, int32_t row, int32_t lootId) {
    const MechItem* item = CellItem(row, column);
    PlayerWarChest* chest = PlayerChest();
    // The answer buys only the item the player confirmed.
    const bool same = item != nullptr && (lootId == -1 || item->lootID == lootId);
    int32_t message = 0;
    int32_t field = -1;
    // The fitting message is worked out before any credits are spent, so a slot without one leaves
    // the chest untouched.
    if (same && chest != nullptr && FittingForSlot(m_currentSlot, message, field)) {
        // Reading the row directly is allowed here because a non-null item has already shown that
        // the cell exists.
        const MechItemRef ref = (*ItemTableRow(row))[uint32_t(column)].item;
        if (WarChest::BuyItem(*chest, ref))
            SendFitting(message, field, *item);
    }
    AfterPurchase(true, 1);
}

// Needs no cell: the item comes from its id, and FittingForItem picks the message from the item as
// well as the slot. An unknown id buys nothing but is still answered.
void OxilLobbyHud::BuyItemById(int32_t lootId) {
    const MechItemRef ref = ResolveLootId(lootId);
    const MechItem* item = ref.Get();
    PlayerWarChest* chest = PlayerChest();
    int32_t message = 0;
    int32_t field = -1;
    // Only a purchase a fitting message can follow (BuyIntoInventory buys
    // without fitting).
    if (item != nullptr && chest != nullptr && FittingForItem(item, m_currentSlot, message, field) &&
        WarChest::BuyItem(*chest, ref))
        SendFitting(message, field, *item);
    AfterPurchase(true, 1);
}

void OxilLobbyHud::BuyIntoInventory(int32_t lootId) {
    if (PlayerWarChest* chest = PlayerChest())
        WarChest::AddItemById(lootId, *chest);
    // The value 2 tells the movie that the item went into the inventory, where the fitting
    // purchases send 1. The rows are not rebuilt here.
    HudWriteNumber(m_mechBayMovie, BayVarsOf().buyConfirmed, 2.0);
}

void OxilLobbyHud::SellCell(int32_t column, int32_t row, int32_t lootId) {
    const MechItem* item = CellItem(row, column);
    // An id of -1 accepts whatever the cell holds, while kNoItem matches nothing, as loot ids are
    // not negative.
    const bool same = item != nullptr && (lootId == -1 || item->lootID == lootId);
    // SellItemById gives the movie its reply itself, so just the refused case has to do it here.
    if (same)
        SellItemById(item->lootID);
    else
        AfterPurchase(false, 0);
}

void OxilLobbyHud::SellItemById(int32_t lootId) {
    PlayerWarChest* chest = PlayerChest();
    const MechItem* item = ResolveLootId(lootId).Get();
    // Credits follow only a successful removal, so an item the player does not own brings in
    // nothing.
    if (chest != nullptr && item != nullptr && WarChest::RemoveItem(*chest, lootId))
        WarChest::AddSaleCredits(*chest, item->sellPrice);
    AfterPurchase(false, 0);
}

void OxilLobbyHud::OnConfirmBuy(int32_t answer, int32_t cell) {
    OxilLobbyHud* hud = DialogOwner();
    // Answer 1 is the confirmation. Any other answer leaves the noted item in place until the next
    // dialog about a cell overwrites it.
    if (hud == nullptr || answer != 1)
        return;
    // Taking the noted id also clears it, so one confirmation serves one purchase. A repeated
    // answer finds -1, which becomes kNoItem, because -1 passed on would match any item in the
    // cell.
    const int32_t armed = std::exchange(hud->m_armedLootId, -1);
    // Without a noted item the answer cannot be checked: nothing is bought.
    hud->BuyCell(CellColumn(uint32_t(cell)), CellRow(uint32_t(cell)), armed < 0 ? kNoItem : armed);
}

// The loot id itself travels with the dialog, so a rebuilt table cannot change what is bought and
// nothing has to be noted beforehand.
void OxilLobbyHud::OnConfirmBuyById(int32_t answer, int32_t lootId) {
    if (OxilLobbyHud* hud = DialogOwner(); hud != nullptr && answer == 1)
        hud->BuyItemById(lootId);
}

void OxilLobbyHud::OnConfirmBuyIntoInventory(int32_t answer, int32_t lootId) {
    if (OxilLobbyHud* hud = DialogOwner(); hud != nullptr && answer == 1)
        hud->BuyIntoInventory(lootId);
}

void OxilLobbyHud::OnConfirmSell(int32_t answer, int32_t cell) {
    OxilLobbyHud* hud = DialogOwner();
    if (hud == nullptr || answer != 1)
        return;
    // The noted id is shared with the buying dialog, and is taken and cleared in the same way
    // before the cell is sold.
    const int32_t armed = std::exchange(hud->m_armedLootId, -1);
    hud->SellCell(CellColumn(uint32_t(cell)), CellRow(uint32_t(cell)), armed < 0 ? kNoItem : armed);
}

void OxilLobbyHud::OnConfirmSellById(int32_t answer, int32_t lootId) {
    if (OxilLobbyHud* hud = DialogOwner(); hud != nullptr && answer == 1)
        hud->SellItemById(lootId);
}

// ---- Messages into the bay.

void OxilLobbyHud::RefreshForPlayer(int32_t player) {
    // The test for a player of 0 or more keeps a player of -1 from matching a station that has
    // none. The highlight is renewed in camera view 2 and no other.
    if (IsBayMode() && player >= 0 && player == m_stationPlayer && m_cameraView == 2)
        SetPilotHighlight(true);
}

void OxilLobbyHud::SetEmplacementChanged(int32_t player) {
    // Sent only for the player whose mech is shown, so a change on another mech does not disturb
    // the open bay.
    if (IsBayMode() && player >= 0 && player == m_stationPlayer && m_mechBayMovie != nullptr)
        HudWriteBool(m_mechBayMovie, BayVarsOf().emplacementChanged, true);
}

}  // namespace Yx
