// What the lobby's scripts ask of the mech bay and the lobby: equipping,
// buying and selling with their refusal and confirmation dialogs, a row's
// inventory summary, the launch with its check of every mech, leaving the
// bay and the regiment screens. Rule violations reach the player only as
// dialogs; fittings leave as the lobby's messages.
#include "game/mechs/co_mech.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/lobby_rules.h"
#include "object/entity/entity.h"
#include "profile/game_profile.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/mech_bay_slots.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/oxil_hud_vars.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {

using namespace bay;

namespace {

// Dialog modes: the first is for refusals, which have no callback; the second goes with a
// callback, where answer 1 means yes.
constexpr int32_t kErrorMode = 1;
constexpr int32_t kConfirmMode = 3;
constexpr int32_t kEmplacementSixteen = 16;

// Weapon slots have their own refusal line; the other slots share one.
const char* FitRefusal(int32_t slot) { return IsWeaponSlot(slot) ? "BOAT059TEXT" : "BOAT089TEXT"; }

// Never returns null, so Launch can build a String from the result even when the line has no text.
const char* ShopLineText(const char* code) {
    const char* text = OxilHudLineText(LineCode(code).id);
    return text != nullptr ? text : "";
}

}  // namespace

// Without a dialog the refusal is silent, but the caller has still refused the action.
void OxilLobbyHud::ShowRefusal(const char* body) {
    if (VantorModalDialog* dialog = Dialog())
        dialog->DisplayLineCodes(LineCode("BOAT056TEXT"), LineCode(body), kErrorMode);
}

// Only asks. The action itself belongs to the callback, which gets userValue back to know what was
// asked about; without a dialog nothing happens.
void OxilLobbyHud::AskConfirmation(const char* title, const char* body, ModalDialogCallback callback,
                                   int32_t userValue) {
    if (VantorModalDialog* dialog = Dialog())
        dialog->DisplayLineCodes(LineCode(title), LineCode(body), kConfirmMode, callback, userValue);
}

bool OxilLobbyHud::IsOwnBay() const { return IsShownMechOwn(); }

// ---- Equipping.

void OxilLobbyHud::EquipCell(int32_t row, int32_t column) {
    if (!IsOwnBay())
        return;
    switch (GetItemUsability(row, column, false)) {
    case 1:
        ShowRefusal(FitRefusal(m_currentSlot));
        return;
    case 2:
        ShowRefusal("BOAT060TEXT");
        return;
    case 4:
        ShowRefusal("BOAT075TEXT");
        return;
    case 0:
        break;
    default:
        return;
    }
    // Credits are not checked: the item is owned.
    const MechItem* item = CellItem(row, column);
    // FittingForSlot fills in the message and field that belong to the current slot. If it returns
    // false, nothing is sent.
    int32_t message = 0;
    int32_t field = -1;
    if (item != nullptr && PlayerChest() != nullptr && FittingForSlot(m_currentSlot, message, field))
        SendFitting(message, field, *item);
}

// Equips by loot ID instead of by table cell. Rank is tested before fit, so an item that fails
// both reports the rank. False means an unknown ID or a refusal; true means neither occurred, even
// if the slot yields no fitting to send.
bool OxilLobbyHud::EquipById(int32_t lootId) {
    const MechItemRef ref = ResolveLootId(lootId);
    const MechItem* item = ref.Get();
    if (item == nullptr)
        return false;
    if (!IsItemRankUnlocked(ref)) {
        ShowRefusal("BOAT060TEXT");
        return false;
    }
    if (!ItemFitsSlot(ref)) {
        ShowRefusal(FitRefusal(m_currentSlot));
        return false;
    }
    int32_t message = 0;
    int32_t field = -1;
    if (FittingForItem(item, m_currentSlot, message, field)) {
        SendFitting(message, field, *item);
        // Only a sniper weapon sent to a weapon slot brings up this tutorial, and QueueTutorial
        // drops it once the profile has it completed.
        if (message == kMsgMechWeapon && item->subClass == kMISC_Sniper)
            QueueTutorial("AfterSniperRifleTutorial", false);
    }
    return true;
}

// Sends -1 as the item, which empties the field. A weapon slot is translated to its inventory
// slot, an emplacement is sent as an offset from the first emplacement slot, and the hat has no
// field index.
void OxilLobbyHud::Unequip() {
    if (!IsOwnBay())
        return;
    LobbyHudSession& session = GetLobbyHudSession();
    const int32_t local = session.LocalPlayerIndex();
    // Legs, chassis, paint job, head and jacket cannot be empty: nothing is
    // sent for them (an inventory slot of -1 would be refused anyway).
    if (IsWeaponSlot(m_currentSlot))
        session.SendFitting(kMsgMechWeapon, local, SlotToInventorySlot(m_currentSlot), -1);
    else if (IsEmplacementSlot(m_currentSlot))
        session.SendFitting(kMsgMechEmplacement, local, m_currentSlot - kFirstEmplacementSlot, -1);
    else if (m_currentSlot == kHatSlot)
        session.SendFitting(kMsgDriverHat, local, -1, -1);
}

// ---- Buying and selling.

void OxilLobbyHud::AskBuyCell(int32_t row, int32_t column) {
    if (!IsOwnBay())
        return;
    switch (GetItemUsability(row, column, true)) {
    case 0: {
        // ArmCellConfirmation supplies the value that ties the later answer to this cell. If it
        // declines, no question is put.
        int32_t userValue = 0;
        const Array<ItemCell>* cells = ItemTableRow(row);
        if (cells == nullptr || !ArmCellConfirmation(row, column, userValue))
            return;
        const ItemCell& cell = (*cells)[uint32_t(column)];
        // The order decides the text: the selected item comes first whatever its count, then an
        // item the player has none of, then one already owned. An unselected item with a count of
        // 2 thus gets the third text.
        const char* body = cell.item == m_selectedItem ? "BOAT062TEXT"
                           : cell.count <= 0           ? "BOAT051TEXT"
                                                       : "BOAT074TEXT";
        AskConfirmation("BOAT049TEXT", body, &OxilLobbyHud::OnConfirmBuy, userValue);
        return;
    }
    case 1:
        ShowRefusal(FitRefusal(m_currentSlot));
        return;
    case 2:
        ShowRefusal("BOAT060TEXT");
        return;
    case 3:
        ShowRefusal("BOAT061TEXT");
        return;
    default:
        return;
    }
}

// Returns 0 when the purchase may go ahead, otherwise the first obstacle: 3 credits, 2 rank, 1
// fit. The caller must have checked that ref resolves, because the price is read without a test.
// Credits equal to the price are enough: 500 buys an item at 500, while 499 gives 3. No war chest
// also gives 3.
int32_t OxilLobbyHud::PurchaseRefusal(MechItemRef ref, bool checkFit) const {
    const MechItem* item = ref.Get();
    const PlayerWarChest* chest = PlayerChest();
    if (chest == nullptr || chest->credits < item->buyPrice)
        return 3;
    if (!IsItemRankUnlocked(ref))
        return 2;
    if (checkFit && !ItemFitsSlot(ref))
        return 1;
    return 0;
}

void OxilLobbyHud::AskBuyById(int32_t lootId) {
    const MechItemRef ref = ResolveLootId(lootId);
    if (ref.Get() == nullptr)
        return;
    // The fit is checked here because the item is meant for the current slot.
    switch (PurchaseRefusal(ref, true)) {
    case 3:
        ShowRefusal("BOAT061TEXT");
        return;
    case 2:
        ShowRefusal("BOAT060TEXT");
        return;
    case 1:
        ShowRefusal(FitRefusal(m_currentSlot));
        return;
    default:
        // The loot ID itself is the user value, so no table cell has to be armed.
        AskConfirmation("BOAT049TEXT", "BOAT051TEXT", &OxilLobbyHud::OnConfirmBuyById, lootId);
        return;
    }
}

// Buys for the inventory, so a poor fit does not refuse the purchase; it only changes the
// question's text.
void OxilLobbyHud::AskBuyIntoInventory(int32_t lootId) {
    const MechItemRef ref = ResolveLootId(lootId);
    if (ref.Get() == nullptr)
        return;
    switch (PurchaseRefusal(ref, false)) {
    case 3:
        ShowRefusal("BOAT061TEXT");
        return;
    case 2:
        ShowRefusal("BOAT060TEXT");
        return;
    default:
        AskConfirmation("BOAT049TEXT", ItemFitsSlot(ref) ? "BOAT051TEXT" : "BOAT189TEXT",
                        &OxilLobbyHud::OnConfirmBuyIntoInventory, lootId);
        return;
    }
}

// Runs the credit and rank checks of a purchase without asking anything. False means a refusal was
// raised; an ID that resolves to no item gives true, as there is nothing to refuse.
bool OxilLobbyHud::PreviewPurchase(int32_t lootId) {
    const MechItemRef ref = ResolveLootId(lootId);
    if (ref.Get() == nullptr)
        return true;
    switch (PurchaseRefusal(ref, false)) {
    case 3:
        ShowRefusal("BOAT061TEXT");
        return false;
    case 2:
        ShowRefusal("BOAT060TEXT");
        return false;
    default:
        return true;
    }
}

// Sells one table cell's item after confirmation, in the player's own bay only. Items not owned
// and items without a spare copy are refused first.
void OxilLobbyHud::AskSellCell(int32_t row, int32_t column) {
    const Array<ItemCell>* cells = ItemTableRow(row);
    if (!IsOwnBay() || cells == nullptr || !HasItemAt(row, column))
        return;
    const ItemCell& cell = (*cells)[uint32_t(column)];
    if (cell.count <= 0) {
        ShowRefusal("BOAT058TEXT");
        return;
    }
    // Fitted copies cannot be sold. With 2 owned and 2 fitted the sale is refused; with 3 owned
    // and 2 fitted one is spare.
    if (cell.fitted >= cell.count) {
        ShowRefusal("BOAT057TEXT");
        return;
    }
    int32_t userValue = 0;
    if (ArmCellConfirmation(row, column, userValue))
        AskConfirmation("BOAT049TEXT", "BOAT050TEXT", &OxilLobbyHud::OnConfirmSell, userValue);
}

void OxilLobbyHud::AskSellById(int32_t lootId) {
    AskConfirmation("BOAT049TEXT", "BOAT050TEXT", &OxilLobbyHud::OnConfirmSellById, lootId);
}

// Condenses a table row into a status, a recommendation mask and an unread mark. Status is -1 for
// a row with nothing to list, 5 when it has items but none that qualifies, and 0 once one does.
OxilLobbyHud::InventorySummary OxilLobbyHud::SummarizeRow(int32_t row, bool buying) const {
    InventorySummary summary;
    const Array<ItemCell>* cells = ItemTableRow(row);
    if (cells == nullptr)
        return summary;
    const uint32_t target = GetRecommendationSlots();
    // Built once: a lookup per cell in a chest of hundreds of entries
    // dominated the summary.
    UnreadItems unread;
    // When buying, the set stays empty, since the unread mark is used for owned items only.
    if (const PlayerWarChest* chest = buying ? nullptr : PlayerChest(); chest != nullptr)
        unread = UnreadItems(*chest);
    for (const ItemCell& cell : *cells) {
        // When not buying, a cell whose copies are all fitted is passed over, and so is one with
        // none owned, as 0 equals 0.
        if (!cell.item.IsValid() || (!buying && cell.count == cell.fitted))
            continue;
        if (summary.status == -1)
            summary.status = 5;
        // Status 0 is final, so the lookup is skipped from then on. Item status 1 qualifies only
        // when buying and 3 only when not.
        if (summary.status != 0) {
            const int32_t status = GetItemStatus(cell.item, buying);
            if (status == 0 || (status == 1 && buying) || (status == 3 && !buying))
                summary.status = 0;
        }
        summary.mask |= GetRecommendationMask(cell.item);
        const MechItem* item = cell.item.Get();
        if (!buying && item != nullptr && unread.Contains(item->lootID))
            summary.unread = true;
        // Stops once no further cell could change the result: the status is final, the mask has
        // reached the target and, unless buying, an unread item has been found.
        if (summary.status == 0 && summary.mask == target && (buying || summary.unread))
            break;
    }
    return summary;
}

// ---- Launching and leaving.

int32_t OxilLobbyHud::PlayerMechState(int32_t player) const {
    LobbyRules* rules = CurrentLobbyRules();
    const CoMech* mech = rules != nullptr ? CoMech::FromEntity(rules->PeekPlayerEntity(player)) : nullptr;
    if (mech == nullptr)
        return -1;
    // The required slots are tested only while slot 16 is available; otherwise the general slot
    // check decides alone.
    const bool incomplete = !Loadout::AreAllSlotsFilled(mech->Items()) ||
                            (IsSlotAvailable(kEmplacementSixteen) && !mech->AreRequiredSlotsFilled());
    return incomplete ? 1 : 0;
}

// Launches at once if no mech is incomplete, apart from a question when the player is neither
// logged on nor in offline mode. Otherwise the confirmation depends on whose mech is incomplete.
void OxilLobbyHud::Launch() {
    LobbyHudSession& session = GetLobbyHudSession();
    const int32_t local = session.LocalPlayerIndex();
    Array<int32_t> incomplete;
    for (int32_t player = 0; player < session.PlayerSlotCount(); ++player)
        if (PlayerMechState(player) == 1)
            incomplete.PushBack(player);
    if (incomplete.Count() == 0) {
        if (!session.IsLoggedOn() && !session.IsOfflineMode())
            AskConfirmation("MSGS001TEXT", "KTPC081TEXT", &OxilLobbyHud::OnConfirmLaunchOffline, 0);
        else
            session.RequestRelaunch();
        return;
    }
    // The local player's own mech takes precedence over the list. With players 0 and 2 incomplete,
    // player 0 gets the fixed text, while player 1 sees both names.
    if (incomplete.Find(local) >= 0) {
        AskConfirmation("MSGS001TEXT", "BOAT035TEXT", &OxilLobbyHud::OnConfirmLaunch, 0);
        return;
    }
    VantorModalDialog* dialog = Dialog();
    if (dialog == nullptr)
        return;
    // Peers' names pass the sign's escape: they must not add markup.
    String body(ShopLineText("BOAT036TEXT"));
    for (int32_t player : incomplete) {
        WString name;
        bool human = false;
        bool ready = false;
        session.PlayerSlot(player, name, human, ready);
        // Each name goes on a line of its own below the introductory text.
        body.Append("\n", 1);
        body.AppendString(SignName(name).ToUtf8());
    }
    dialog->Display(ShopLineText("MSGS001TEXT"), body.CStr(), kConfirmMode, &OxilLobbyHud::OnConfirmLaunch, 0);
}

void OxilLobbyHud::ExitCustomization() {
    // Leaving an incomplete mech of one's own needs confirmation. Until that is answered the mode
    // stays open and the profile is not stored here.
    if (m_requestedMode == kLHM_Customize && IsOwnBay() && PlayerMechState(m_stationPlayer) == 1) {
        AskConfirmation("MSGS001TEXT", "BOAT035TEXT", &OxilLobbyHud::OnConfirmCancelMode, 0);
        return;
    }
    GetLobbyHudSession().StoreExtendedProfile();
    m_requestedMode = kLHM_None;
}

// Picks the next regiment screen. A changed regiment challenge comes first unless force skips it,
// then a changed personal challenge, and otherwise the mode closes. Without an extended profile
// the requested mode is left alone.
void OxilLobbyHud::ViewRegimentUpdate(bool force) {
    LobbyHudSession& session = GetLobbyHudSession();
    GameProfile* profile = GameProfile::GetLocal();
    if (profile == nullptr || profile->Extended() == nullptr)
        return;
    if (!force && session.RegimentChallengeChanged())
        m_requestedMode = kLHM_RegimentUpdate;
    else if (regimentViewed && session.PersonalChallengeChanged())
        m_requestedMode = kLHM_PersonalUpdate;
    else
        m_requestedMode = kLHM_None;
    // Set after the choice, so the personal screen is considered from the second call on.
    // UpdateStatus clears it when it opens the regiment screen.
    regimentViewed = true;
}

}  // namespace Yx
