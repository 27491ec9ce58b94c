// The commander's tutorials and the customisation hint, the leaderboard
// lift with the inspected entry's mech and pilot, and the pictures of the
// loot and regiment screens. All of it is presentation on this peer: the
// leaderboard mech lives in the lobby world, which is not lock-step.
#include <cstdio>
#include <new>
#include <utility>

#include "animation/co_skeleton.h"
#include "dialogue/co_voice.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/rules/lobby_rules_attributes.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/prototype/prototype.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/oxil_lobby_hud.h"

namespace Yx {

namespace {

// Entity names looked up with FindLobbyEntity; tutorial and hint names double as dialog set names
// in SpeakDialogSet.
constexpr const char* kCommanderName = "Commander1";
constexpr const char* kRadioRoomTutorial = "RadioRoomTutorial";
constexpr const char* kCustomizeHint = "MechCustomizeHint";
constexpr const char* kCashTexture = "UI/Textures/Loot/256x256/cash";
constexpr int32_t kLiftLayer = 1;
constexpr float kLiftBlendOut = 0.1f;
constexpr uint32_t kRewardRows = 12;
// The gates' key: map x 65536 + mission, each within 16 bits.
constexpr uint32_t kGateKeyLimit = 0xffff;

}  // namespace

// ---- Tutorials and the hint.

Entity* OxilLobbyHud::CreateLobbyEntity(const char* prototype) const {
    // The entity starts at the world origin, so the caller has to place or attach it.
    return Prototype::CreateEntity(Name::Intern(prototype), vec3{});
}

// Null when the commander entity or its voice component is absent. Callers treat that as nothing
// to say, not as an error.
CoVoice* OxilLobbyHud::CommanderVoice() const {
    Entity* commander = FindLobbyEntity(kCommanderName);
    return commander != nullptr ? commander->GetComponent<CoVoice>() : nullptr;
}

// Returns true only when the name was really queued; an empty name or a tutorial the profile has
// completed gives false. With silenceFirst the commander's speech is stopped before queuing,
// because UpdateTutorialQueue holds the queue back while a voice line is active.
bool OxilLobbyHud::QueueTutorial(const char* name, bool silenceFirst) {
    if (name == nullptr || name[0] == '\0' || GetLobbyHudSession().IsTutorialCompleted(name))
        return false;
    if (silenceFirst)
        GetLobbyHudRules().StopCommanderSpeech();
    m_tutorialQueue.PushBack(Name::Intern(name));
    return true;
}

void OxilLobbyHud::QueueRadioRoomTutorial() {
    if (!GetLobbyHudSession().IsTutorialCompleted(kRadioRoomTutorial))
        m_tutorialQueue.PushBack(Name::Intern(kRadioRoomTutorial));
}

// Starts at most one tutorial per call, oldest first. Without a commander voice, or while a line
// is active, the queue is left as it is and tried again on the next call.
void OxilLobbyHud::UpdateTutorialQueue() {
    if (m_tutorialQueue.Count() == 0)
        return;
    CoVoice* voice = CommanderVoice();
    if (voice == nullptr || voice->HasActiveVoiceLine())
        return;
    // The profile is not asked again: a tutorial queued twice plays twice.
    const Name name = m_tutorialQueue[0];
    // The name was copied out above because removing the front entry would invalidate a reference
    // into the queue.
    m_tutorialQueue.RemoveAt(0);
    PlayTutorial(name.CStr());
}

// Plays the named dialog set on the commander. A set the voice does not know yet is first added
// under this name from the lobby attributes' customisation set; without those attributes nothing
// is played.
void OxilLobbyHud::SpeakDialogSet(const char* name) {
    CoVoice* voice = CommanderVoice();
    if (voice == nullptr)
        return;
    const Name set = Name::Intern(name);
    DialogSetState* state = voice->FindDialogSet(set);
    if (state == nullptr)
        if (const LobbyRulesAttributes* attributes = BayAttributes())
            state = voice->AddDialogSet(set, attributes->customizationDialogSet);
    if (state != nullptr)
        voice->PlayDialogSet(state, set, false);
}

void OxilLobbyHud::PlayTutorial(const char* name) {
    // Completed when it starts: one interrupted by leaving is not repeated.
    GetLobbyHudSession().MarkTutorialCompleted(name);
    // UpdateTutorialQueue has already made sure of a voice at this point, so a queued tutorial is
    // not marked completed while the commander is absent.
    SpeakDialogSet(name);
}

// Given only while no mode is open. It cuts off whatever the commander is saying, unlike queued
// tutorials, which wait for silence.
void OxilLobbyHud::PlayCustomizeHint() {
    if (m_currentMode != kLHM_None)
        return;
    GetLobbyHudRules().StopCommanderSpeech();
    m_hintGiven = true;
    SpeakDialogSet(kCustomizeHint);
}

// Needs a pending launch already shown on the bar. With always set, the tests of the selected
// mission and its gate are skipped, but the pending launch is still required.
void OxilLobbyHud::CheckCustomizeHint(bool always) {
    if (!m_pendingLaunchShown)
        return;
    if (!always) {
        LobbyGameView game;
        LobbyHudSession& session = GetLobbyHudSession();
        if (!session.ReadGameView(game) || game.selectedMap != 1 || (game.missionId != 1 && game.missionId != 2))
            return;
        // The gate value must still be 0. Map 1 with mission 2 gives the key 1 x 65536 + 2 =
        // 65538; a mission above 16 bits would spill into the map's half of the key.
        if (game.selectedMap > kGateKeyLimit || game.missionId > kGateKeyLimit ||
            session.GateValue(game.selectedMap * 65536u + game.missionId) != 0)
            return;
    }
    PlayCustomizeHint();
    // The timer restarts even if PlayCustomizeHint returned early because a mode was open.
    m_hintTimer = kHintRestart;
}

// ---- The leaderboard lift.

void OxilLobbyHud::PlayLiftClip(Entity* lift, bool up) {
    const LobbyRulesAttributes* attributes = BayAttributes();
    if (lift == nullptr || attributes == nullptr || CoSkeleton::Of(lift) == nullptr)
        return;
    // The clip node belongs to this method until AddNode accepts it. A refused node is deleted
    // here, otherwise it would leak.
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    BlendNode* node = services.CreateClipNode(up ? attributes->liftUpAnim : attributes->liftDownAnim, false, Name(),
                                              -1.0f, 1.0f);
    if (node != nullptr && !services.AddNode(*lift, node, kLiftLayer, 0.0f, kLiftBlendOut))
        delete node;
}

// Shows the mech and pilot of m_leaderboardEntry on the lift. False means nothing was made, and
// the pair shown before is gone by then, since clearing comes first. True means the lift was found
// and raised; creating either entity may still have failed.
bool OxilLobbyHud::ShowLeaderboardMech() {
    ClearLeaderboardMech();
    if (m_leaderboardEntry < 0)
        return false;
    // The row's text is parsed by the profile's bounded readers and checked
    // before anything is made.
    Loadout loadout;
    DriverOutfit outfit;
    if (!GetLobbyHudSession().LeaderboardEntry(m_leaderboardEntry, loadout, outfit) || !loadout.IsValid() ||
        !outfit.IsValid())
        return false;
    Entity* lift = FindLobbyEntity("Leaderboard_MechLift");
    if (lift == nullptr)
        return false;
    PlayLiftClip(lift, true);
    CoSkeleton* skeleton = CoSkeleton::Of(lift);
    if (Entity* mech = CreateLobbyEntity("LobbyMech")) {
        // The handle is stored before the mech is built and attached, so ClearLeaderboardMech can
        // destroy it whatever the later steps achieve.
        m_leaderboardMech.Set(mech);
        if (CoMech* coMech = CoMech::Of(mech))
            coMech->BuildMechFromLoadout(&loadout);
        // Attached with no offset, so the mech rides the joint while the lift clip plays. Without
        // a skeleton it stays where it was created.
        if (CoTransform* transform = mech->GetCoTransform(); transform != nullptr && skeleton != nullptr)
            skeleton->AttachToJoint(*transform, Name::Intern("MechSlot"), Transform{vec3{}, quat::Identity()});
        // Accessories are aligned after the attachment, as they have to match the mech's new
        // place. UpdateStatus repeats this while the mech is shown.
        if (CoMech* coMech = CoMech::Of(mech))
            CoMech::AlignAccessories(*coMech);
    }
    if (Entity* pilot = CreateLobbyEntity("LobbyPlayer")) {
        m_leaderboardPilot.Set(pilot);
        if (CoMechDriver* driver = CoMechDriver::Of(pilot))
            driver->SetOutfit(&outfit);
        // The pilot stands at the bay's marker if the lobby has one, and otherwise rides the lift
        // at its character joint.
        CoTransform* transform = pilot->GetCoTransform();
        Entity* bay = FindLobbyEntity("Leaderboard_MechBay_Loc1");
        CoTransform* bayTransform = bay != nullptr ? bay->GetCoTransform() : nullptr;
        if (transform != nullptr && bayTransform != nullptr)
            transform->SetAbsTransform(bayTransform->GetAbsTransform());
        else if (transform != nullptr && skeleton != nullptr)
            skeleton->AttachToJoint(*transform, Name::Intern("CharacterSlot"), Transform{vec3{}, quat::Identity()});
    }
    return true;
}

// Lowers the lift and destroys both entities. With neither present it returns early, so the
// lowering clip does not play on an empty lift.
void OxilLobbyHud::ClearLeaderboardMech() {
    if (m_leaderboardMech.Get() == nullptr && m_leaderboardPilot.Get() == nullptr)
        return;
    PlayLiftClip(FindLobbyEntity("Leaderboard_MechLift"), false);
    if (Entity* pilot = m_leaderboardPilot.Get())
        pilot->Destroy();
    if (Entity* mech = m_leaderboardMech.Get())
        mech->Destroy();
    m_leaderboardPilot.Set(nullptr);
    m_leaderboardMech.Set(nullptr);
}

// ---- Loot and reward pictures.

void OxilLobbyHud::SetLootImage(int32_t index) {
    // The index counts from 1, so it may equal the item count. Slot 0 of m_lootImageSlots holds
    // the index shown now and slot 1 the one before it; 0 marks an unused slot.
    Array<MechItemRef> loot;
    GetLobbyHudSession().LastLootItems(loot);
    // The index is checked before any image is released.
    if (m_screenMovie == nullptr || index <= 0 || uint32_t(index) > loot.Count())
        return;
    if (index == m_lootImageSlots[0])
        return;
    if (index == m_lootImageSlots[1]) {
        // Going back to the previous item only swaps the two records; no image is released or
        // replaced.
        std::swap(m_lootImageSlots[0], m_lootImageSlots[1]);
        return;
    }
    char name[16];
    if (m_lootImageSlots[1] > 0) {
        // The image name follows the index's parity: item 3 uses loot_img_1 and item 4 uses
        // loot_img_2. Stepping from 4 on to 5 therefore releases item 3's image and reuses its
        // name.
        std::snprintf(name, sizeof(name), "loot_img_%u", m_lootImageSlots[1] % 2 == 1 ? 1u : 2u);
        m_screenMovie->ReleaseImage(Name::Intern(name));
    }
    m_lootImageSlots[1] = m_lootImageSlots[0];
    m_lootImageSlots[0] = index;
    const MechItem* item = loot[uint32_t(index - 1)].Get();
    if (item != nullptr && item->picture.IsValid()) {
        std::snprintf(name, sizeof(name), "loot_img_%u", index % 2 == 1 ? 1u : 2u);
        m_screenMovie->ReplaceImage(Name::Intern(name), item->picture);
    }
}

OxilLobbyHud::RewardImageTable::RewardImageTable() {
    m_textures.Reserve(kRewardRows);
    m_images.Reserve(kRewardRows);
}

// Appends one cell to the row. m_textures and m_images grow together, so a row and column address
// the same cell in both. An invalid texture still takes a cell, with a null image, to keep later
// columns in place.
void OxilLobbyHud::RewardImageTable::Add(uint32_t row, const TextureRef& texture) {
    while (m_textures.Count() <= row) {
        m_textures.PushBack(Array<TextureRef>());
        m_images.PushBack(Array<void*>());
    }
    void* image = nullptr;
    // An invalid texture counts as shared, which skips both the search and the acquisition.
    bool shared = !texture.IsValid();
    // One instance per texture: a cell naming it again shares it.
    for (uint32_t r = 0; r <= row && !shared; ++r) {
        // The search covers rows up to this one, which is enough because BuildRewardImages fills
        // rows in ascending order.
        const int32_t at = m_textures[r].Find(texture);
        if (at >= 0) {
            image = m_images[r][uint32_t(at)];
            shared = true;
        }
    }
    m_textures[row].PushBack(texture);
    if (shared) {
        m_images[row].PushBack(image);
        return;
    }
    image = texture.Acquire();
    // Only successful acquisitions are listed for release. After a failure the cell keeps a null
    // image, and later cells with that texture find the null and share it without trying again.
    if (image != nullptr)
        m_acquired.PushBack(texture);
    m_images[row].PushBack(image);
}

void OxilLobbyHud::RewardImageTable::Clear() {
    // Releases go by the acquired list, not by the cells: a texture named in five cells was
    // acquired once and must be released once.
    for (const TextureRef& texture : m_acquired)
        texture.ReleaseInstance();
    m_acquired.Clear();
    m_textures.Clear();
    m_images.Clear();
}

// An invalid reference stands for a blank cell as well as for a row or column out of range.
TextureRef OxilLobbyHud::RewardImageTable::TextureAt(int32_t row, int32_t column) const {
    if (row < 0 || column < 0 || uint32_t(row) >= m_textures.Count() ||
        uint32_t(column) >= m_textures[uint32_t(row)].Count())
        return TextureRef();
    return m_textures[uint32_t(row)][uint32_t(column)];
}

// Builds table 0 or 1 once. An existing table is kept, so a changed reward list shows only after
// the table has been removed.
void OxilLobbyHud::BuildRewardImages(int32_t which) {
    if ((which != 0 && which != 1) || m_rewardImages[which] != nullptr)
        return;
    auto* table = new (std::nothrow) RewardImageTable();
    if (table == nullptr)
        return;
    m_rewardImages[which] = table;
    Array<Array<LobbyReward>> rows;
    GetLobbyHudSession().RewardRows(which, rows);
    for (uint32_t row = 0; row < rows.Count() && row < kRewardRows; ++row) {
        for (const LobbyReward& reward : rows[row]) {
            TextureRef texture;
            // An item takes precedence over cash, and cash over experience. A reward with none of
            // them adds a blank cell, so the column stays equal to the reward's place in its row.
            if (reward.item >= 0) {
                const MechItem* item = ResolveLootId(reward.item).Get();
                texture = item != nullptr ? item->smallPicture : TextureRef();
            } else if (reward.cash != 0 || reward.xp != 0) {
                const int32_t slot = reward.cash != 0 ? 0 : 1;
                if (!m_cashTextures[slot].IsValid())
                    m_cashTextures[slot] = TextureRef::Resolve(kCashTexture);
                texture = m_cashTextures[slot];
            }
            table->Add(row, texture);
        }
    }
}

// A cell without a picture releases the image, so that the previous reward's picture does not stay
// on screen.
void OxilLobbyHud::ShowRewardImage(int32_t row, int32_t column, int32_t which) {
    if (m_screenMovie == nullptr)
        return;
    const RewardImageTable* table = RewardImages(which);
    const TextureRef texture = table != nullptr ? table->TextureAt(row, column) : TextureRef();
    static const Name kLootImage = Name::Intern("loot_img");
    if (texture.IsValid())
        m_screenMovie->ReplaceImage(kLootImage, texture);
    else
        m_screenMovie->ReleaseImage(kLootImage);
}

}  // namespace Yx
