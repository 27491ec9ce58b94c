// OxilLobbyHud: the local player's HUD in the lobby ship. It owns the
// lobby's overlay movies (status bar, subtitles, annotations, 3-D markers,
// text chat, the mech bay) and at most one full-screen screen movie
// (mission select, matchmaking, the post-mission loot and statistics,
// regiment updates, credits), and runs the lobby's mode machine: which
// station or screen the player uses, with the sounds, videos, station
// releases and profile saves that entering and leaving each mode bring.
//
// The lobby player's controller makes it through LobbyHud's maker, which
// this library installs at start-up, and owns it. It registers itself as
// the local HUD and the local lobby HUD while it exists. Modes are only
// requested (RequestMode); Update applies one change a frame once the
// session allows mode changes. The station, mech-bay, tutorial and camera
// operations of the other lobby screens are declared here and do nothing
// yet. Main thread only; each movie write takes the Flash lock.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/convex_volume.h"
#include "core/hash_table.h"
#include "core/matrix44.h"
#include "core/name.h"
#include "core/string.h"
#include "core/vec2.h"
#include "cutscene/cutscene_manager.h"
#include "effects/effect_instance.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_item.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"
#include "ui/flash/flash_resources.h"
#include "ui/hud.h"
#include "ui/lobby_hud.h"
#include "ui/modal_dialog.h"

namespace Yx {

namespace bay_rows {
inline constexpr uint32_t kRows = 6;
}

class Chassis;
class CoMech;
class CoMechDriver;
class CoVoice;
class FlashMovieInstance;
class HudIconList;
class PlayerWarChest;
class WarChest;
struct SoundCue;
struct LobbyRulesAttributes;
struct RecommendedItems;
class LobbyHudSession;
class LobbyRules;
class RulesLevelList;

// The lobby HUD's modes as scripts name them.
enum LobbyHUDMode : int32_t {
    kLHM_None = 0,
    kLHM_MainMenu = 1,
    kLHM_Inspect = 3,
    kLHM_Customize = 4,
    kLHM_Mission = 5,
    kLHM_Matchmake = 6,
    kLHM_Loot = 9,
    kLHM_Stats = 10,
    kLHM_Quit = 15,
};
// Modes the machine uses that scripts have no names for.
inline constexpr int32_t kLHM_RegimentUpdate = 11;
inline constexpr int32_t kLHM_PersonalUpdate = 12;
inline constexpr int32_t kLHM_LeaderboardMech = 13;
inline constexpr int32_t kLHM_Credits = 14;
inline constexpr int32_t kLHM_Last = kLHM_Quit;
// "kLHM_None", "kLHM_MainMenu", ... by value (the logs' names); "unknown"
// for a value no mode has.
const char* LobbyModeName(int32_t mode);

class OxilLobbyHud : public Hud, public LobbyHud, public CutsceneManager::CutsceneListener {
public:
    // Screens by index (2-6); lower indices hold none.
    static constexpr int32_t kScreenCount = 7;
    static constexpr int32_t kMissionScreen = 2;
    static constexpr int32_t kMatchmakeScreen = 3;
    static constexpr int32_t kPostMissionScreen = 4;
    static constexpr int32_t kRegimentScreen = 5;
    static constexpr int32_t kCreditsScreen = 6;
    // Layers.
    static constexpr int32_t kMarkerLayer = 32768;
    static constexpr int32_t kHudLayer = 32769;
    static constexpr int32_t kScreenLayer = 32770;
    static constexpr int32_t kTextChatLayer = 32771;
    static constexpr int32_t kSubtitleLayer = 32772;
    static constexpr int32_t kDialogLayer = 65517;
    // The status bar's station numbers released on leaving a screen.
    static constexpr int32_t kRadioRoomStation = 6;
    // The menu-hide delay after the leaderboard mech stands (frames).
    static constexpr int32_t kMenuHideFrames = 5;
    static constexpr float kHintRestart = 45.0f;

    static constexpr const char* kHudMovie = "UI/Flash/LobbyHUD/LobbyHUD";
    static constexpr const char* kMechBayMovie = "UI/Flash/MechBay/MechBay";
    static constexpr const char* kAnnotationsMovie = "UI/Flash/HUDAnnotations/HUDAnnotations";
    static constexpr const char* kSpaceMovie = "UI/Flash/HUD3DSpace/HUD3DSpace";
    static constexpr const char* kSubtitlesMovie = "UI/Flash/Subtitles/Subtitles";
    static constexpr const char* kTextChatMovie = "UI/Flash/TextChat/TextChat";
    // The screen movies by index ("" none).
    static const char* const kScreenMovies[kScreenCount];

    // The lobby HUD of owner (the local lobby avatar).
    explicit OxilLobbyHud(Entity* owner);
    ~OxilLobbyHud() override;
    OxilLobbyHud(const OxilLobbyHud&) = delete;
    OxilLobbyHud& operator=(const OxilLobbyHud&) = delete;

    // The local lobby HUD while the current session's rules are the
    // lobby's; null otherwise.
    static OxilLobbyHud* GetLocal();
    // The mode names for scripts (the game's enum registration).
    static void RegisterModeEnum();
    // Installs the maker of the lobby player's controller (start-up).
    static void InstallMaker();

    // ---- Hud.
    void SetSubtitleLineCode(LineCode lineCode, int32_t style) override;
    void ShowSubtitleLineCode(bool on, float duration) override;
    bool IsSubtitleShowing() const override;
    void Update(float dt) override;
    void Toggle() override { m_toggleRequested = true; }
    void SetEnabled(bool on) override;
    void ShowMainMenu(bool on) override;
    void SetSubtitlesEnabled(bool on) override;
    bool AddTextChatMessage(const WString& senderName, const WString& text) override;
    void SetLocalTextChatMessage(const WString& text) override;
    void SetTextChatMode(bool on) override;
    void SetSystemMessage(const char* text) override;

    // ---- LobbyHud.
    // The mech bay's (oxil_lobby_hud_bay.cpp).
    int32_t GetItemSlotSize(int32_t slot) const override;
    bool IsSlotValid(int32_t slot) const override;
    int32_t GetKeySlot(int32_t slot) const override;
    void SetCurrentSlot(int32_t slot, bool lookAt) override;
    void RefreshForPlayer(int32_t player) override;
    void SetEmplacementChanged(int32_t player) override;
    int32_t CurrentMode() const override { return m_currentMode; }
    int32_t RequestedMode() const override { return m_requestedMode; }
    // Values outside 0-15 are ignored; the leaderboard mech only from the
    // main menu.
    void RequestMode(int32_t mode) override;
    bool ModeChangesAllowed() const override { return m_modeChangesAllowed; }
    void SetModeChangesAllowed(bool allowed) override { m_modeChangesAllowed = allowed; }
    void AddIcon(Entity* entity, const char* icon, const char* state, const WString& info, const vec3& offset,
                 const char* extra) override;
    // ---- Stations, signs and the lobby bar (oxil_lobby_hud_stations.cpp).
    // A station's sign (0-3 the bays, 4 the commander, 5 the radio room):
    // its mode is offered and the confirm input opens it: a bay at once,
    // the commander and the radio room once the host grants their lock.
    // The radio room only after the beach mission or with other players.
    void SetSignPrompt(int32_t sign, Entity* entity, bool inView) override;
    void ClearInteractionPrompt() override;
    void PromptConfirm() override;
    int32_t PromptMode() const { return m_promptMode; }
    int32_t StationPlayer() const { return m_stationPlayer; }
    int32_t PromptKind() const { return m_promptKind; }
    // The mode a sign's kind opens (0: none).
    static int32_t StationModeOf(int32_t kind, int32_t localPlayer);
    bool IsStationShared() const;
    bool IsStationTaken(int32_t station) const;
    // The host's lock of station 5 or 6 for player (-1 nobody): the local
    // player's grant opens the mode; the commander's busy flag follows
    // station 5. Other stations, or players outside the session's table,
    // are dropped with a warning.
    void ApplyStationLock(int32_t station, bool lock, int32_t player) override;
    // Every lock of player goes (the commander's busy flag with his).
    void ReleaseStationHolder(int32_t player);
    void OnPlayerUpdate(int32_t player, bool joined) override;
    // Asks every peer to start the local avatar's intro, once a visit.
    void SendPlayIntro() override;
    void SendReadyToDeploy() override;
    // The launch dialog's answers (answer 1 confirms).
    static void OnConfirmLaunch(int32_t answer, int32_t argument);
    static void OnConfirmLaunchOffline(int32_t answer, int32_t argument);
    vec2 ProjectEntityToStage(Entity* entity) const;
    void UpdateAnnotationVisibility();
    void OnSetMapDisplay() override;
    void ShowMissionProjection(int32_t map, int32_t mission) override;
    // The fixed mission shot or the overview at the projector.
    void ShowCommanderMapProjection(bool missionShot);
    // The experience bar: 100 at the cap and whenever the rank's upper
    // threshold is missing or not above the lower one; otherwise the
    // share of the way from one threshold to the next, 0-100.
    static int32_t ExperiencePercentage(uint32_t xp, const Array<uint32_t>& thresholds, uint32_t cap, uint32_t rank);
    // A peer's name as the movies show it: "/" doubled so that it shows as
    // typed (the translator escapes "<" and ">"), at most 63 units.
    static WString SignName(const WString& name);
    bool NamesDirty() const { return m_namesDirty; }
    bool ReofferMission() const { return m_reofferMission; }
    EffectHandle ProjectionEffect() const { return m_projectionEffect; }

    // ---- Movies and screens.
    void CreateMovies();
    // Opens screen index (2-6) as the current screen; false when it does
    // not load.
    bool OpenScreen(int32_t index);
    void CloseScreen(bool preloadAgain);
    void AdoptPostMissionScreen();
    void ReleaseHandedOverScreen();
    void ResolveScreenMovies();
    void PreloadScreenMovies();
    void ReleasePreloadedScreens();
    void ReleaseOverlayMovies();
    void SetAvatarInputBlocked(bool blocked);
    void TickMenuDelay();
    void UpdateSubtitle();

    // ---- Modes.
    void ApplyModeChange();
    void LeaveMode(int32_t next);
    // A modal dialog's answer: 1 returns to walking the lobby.
    static void OnConfirmCancelMode(int32_t answer, int32_t userValue);

    // ---- The other lobby screens' operations (the mission offer and
    // stations, the mech bay, tutorials and rewards, the camera views):
    // declared in the frame's order, nothing yet.
    virtual void UpdateMissionOffer();
    virtual void UpdateNodes();
    virtual void UpdateSlotCursor();
    virtual void TickMapDisplayDelay();
    virtual void PlayCustomizeHint();
    virtual void UpdateTutorialQueue();
    virtual void UpdateMechBayVariables();
    virtual void UpdatePlayerSign();
    virtual void UpdateStatus(bool force);
    virtual void BuildRewardImages(int32_t table);
    virtual void EnterMechBay();
    virtual void LeaveMechBay();
    virtual void CloseMechBay();
    virtual void ResetMechBayCache();
    virtual void ClearLeaderboardMech();
    virtual void StopCameraCutscenes();
    virtual void MovePlayerToStation(int32_t station);
    // With a mode active the request waits for the return to walking.
    virtual void RequestStationMode(int32_t player, int32_t mode);
    // False: no leaderboard entry to show (each missing precondition).
    virtual bool ShowLeaderboardMech();
    // The lobby rules' camera cutscene of that attribute name
    // ("MechRiduCutscene" ...), at the shown mech when atMech.
    virtual void PlayCameraCutscene(const char* which, bool atMech);
    // False for a tutorial the profile completed; otherwise queued (the
    // commander silenced first when asked).
    virtual bool QueueTutorial(const char* name, bool silenceFirst);
    void UpdateVisibility() override;
    void OnCutsceneEvent(CutsceneRef& cutscene) override;

    // ---- Tutorials, the leaderboard lift and reward images
    // (oxil_lobby_hud_rewards.cpp).
    void QueueRadioRoomTutorial() override;
    void PlayTutorial(const char* name);
    // Nothing unless the pending launch shows; unless always, only for
    // map 1's missions 1 and 2 while their gate is closed.
    void CheckCustomizeHint(bool always);
    const Array<Name>& TutorialQueue() const { return m_tutorialQueue; }
    float HintTimer() const { return m_hintTimer; }
    bool HintGiven() const { return m_hintGiven; }
    void SetLeaderboardEntry(int32_t entry) { m_leaderboardEntry = entry; }
    int32_t LeaderboardEntry() const { return m_leaderboardEntry; }
    // Loot index (from 1) of the last loot record on the current screen,
    // under two alternating image names.
    void SetLootImage(int32_t index);
    int32_t LootImageShown() const { return m_lootImageSlots[0]; }
    int32_t LootImageBefore() const { return m_lootImageSlots[1]; }
    void ShowRewardImage(int32_t row, int32_t column, int32_t which);

    // A table of reward pictures: one acquired texture instance per
    // distinct texture, shared by every cell that names it, released once.
    class RewardImageTable {
    public:
        RewardImageTable();
        ~RewardImageTable() { Clear(); }
        RewardImageTable(const RewardImageTable&) = delete;
        RewardImageTable& operator=(const RewardImageTable&) = delete;
        void Add(uint32_t row, const TextureRef& texture);
        void Clear();
        // The cell's texture (null outside the table).
        TextureRef TextureAt(int32_t row, int32_t column) const;
        uint32_t RowCount() const { return m_textures.Count(); }

    private:
        Array<Array<TextureRef>> m_textures;
        // Parallel to the textures: the acquired instance (null: none).
        Array<Array<void*>> m_images;
        // Each acquired texture once, released once.
        Array<TextureRef> m_acquired;
    };
    const RewardImageTable* RewardImages(int32_t which) const {
        return which == 0 || which == 1 ? m_rewardImages[which] : nullptr;
    }

    // ---- The mech bay (oxil_lobby_hud_bay.cpp): slots, cursor, items.
    // One offered item of the selected slot: count below 0 is unlimited;
    // fitted counts the positions of the slot's kind that hold it.
    struct ItemCell {
        MechItemRef item;
        int32_t count = 0;
        int32_t fitted = 0;
    };
    // A row of the item table, with inline room for ordinary stocks.
    class ItemRow {
    public:
        static constexpr uint32_t kInlineCells = 128;
        ItemRow() : cells(reinterpret_cast<ItemCell*>(m_storage), kInlineCells) {}
        ItemRow(const ItemRow&) = delete;
        ItemRow& operator=(const ItemRow&) = delete;
        Array<ItemCell> cells;

    private:
        alignas(ItemCell) unsigned char m_storage[kInlineCells * sizeof(ItemCell)];
    };
    // What the bay reads of the shown mech and pilot (null or empty
    // members: missing).
    struct BayMech {
        const Chassis* chassis = nullptr;
        MechItemRef legsRef;
        MechItemRef chassisRef;
        MechItemRef paintJobRef;
        const SlottedItems* items = nullptr;
        const HashTable<EmplacementSlots, int32_t>* emplacements = nullptr;
        bool hasPilot = false;
        MechItemRef hat;
        MechItemRef head;
        MechItemRef jacket;
    };

    Entity* GetShownMechEntity() const;
    Entity* GetShownPlayerEntity() const;
    CoMech* GetShownMech() const;
    CoMechDriver* GetShownDriver() const;
    // The shown mech and its pilot; false without a mech.
    virtual bool ReadShownMech(BayMech& out) const;

    void RefreshSlotAvailability();
    bool IsSlotAvailable(int32_t slot) const;
    int32_t GetFirstAvailableSlot() const;
    int32_t GetSlotNeighbor(int32_t key) const;
    int32_t StepSlot(int32_t key, int32_t slot, bool noStep) const;
    int32_t MirrorWeaponSlot(int32_t slot) const;
    bool HasEmplacementClass(int32_t emplacementClass) const;
    int32_t FirstEmplacementClass() const;
    MechItemRef GetSlotItemId(int32_t slot) const;
    int32_t CurrentSlot() const { return m_currentSlot; }
    MechItemRef SelectedItem() const { return m_selectedItem; }
    bool showShop = false;

    // The item table of the selected slot (row, column: a cell).
    uint32_t RowCountOfTable() const { return m_itemRowCount; }
    const Array<ItemCell>* ItemTableRow(int32_t row) const;
    bool HasItemAt(int32_t row, int32_t column) const;
    bool IsItemSlot() const;
    // -1 no cell; 1 does not fit; 2 rank; buying: 3 price; else 4 no spare
    // copy; 0 usable.
    int32_t GetItemUsability(int32_t row, int32_t column, bool buying) const;
    bool IsItemSlotSizeValid(int32_t column, int32_t row) const;
    bool IsItemRankValid(int32_t column, int32_t row) const;
    bool IsItemPriceValid(int32_t column, int32_t row) const;
    bool HasSpareCopy(int32_t column, int32_t row) const;
    // -1 no item; checkPrice: 3 too dear; 2 rank; 1 does not fit; 0.
    int32_t GetItemStatus(MechItemRef item, bool checkPrice) const;
    bool ItemFitsSlot(MechItemRef item) const;
    bool IsItemRankUnlocked(MechItemRef item) const;
    bool IsItemUnread(MechItemRef item) const;
    bool IsItemFitted(MechItemRef item) const;
    int32_t CountFitted(int32_t slot, MechItemRef item) const;
    int32_t CountSlotsOfKind(int32_t slot) const;
    uint32_t GetRecommendationSlots() const;
    uint32_t GetRecommendationMask(MechItemRef item) const;
    uint32_t GetRecommendationsFulfilled() const;
    const Array<LineCode>* GetRecommendedDescription() const;
    // The shop's entries and the player's for a slot, within the player's
    // rank (cells with count and no fitted count).
    void CollectShopItems(int32_t slot, Array<ItemCell>& out) const;
    void CollectOwnedItems(int32_t slot, Array<ItemCell>& out) const;
    // The player's rank from the profile's experience; -1 without one.
    int32_t PlayerRank() const;

    void ShowSelectedItemImage();
    void ShowItemIcon(MechItemRef item, const char* imageName);
    void ShowItemPortrait(MechItemRef item, const char* imageName);

    // ---- Buying and selling: the confirmation dialogs' callbacks (answer
    // 1 confirms; ModalDialogCallback). A cell's dialog takes the user
    // value from ArmCellConfirmation, which notes the cell's item: the
    // answer buys or sells only while the cell still holds that item (the
    // table may be rebuilt while the dialog is open).
    bool ArmCellConfirmation(int32_t row, int32_t column, int32_t& userValue);
    static void OnConfirmBuy(int32_t answer, int32_t cell);
    static void OnConfirmBuyById(int32_t answer, int32_t lootId);
    static void OnConfirmBuyIntoInventory(int32_t answer, int32_t lootId);
    static void OnConfirmSell(int32_t answer, int32_t cell);
    static void OnConfirmSellById(int32_t answer, int32_t lootId);
    // lootId: the item the dialog named; -1 takes the cell's.
    void BuyCell(int32_t column, int32_t row, int32_t lootId = -1);
    void BuyItemById(int32_t lootId);
    void BuyIntoInventory(int32_t lootId);
    void SellCell(int32_t column, int32_t row, int32_t lootId = -1);
    void SellItemById(int32_t lootId);

    // ---- What the scripts ask of the bay and the lobby
    // (oxil_lobby_hud_shop.cpp). Refusals show a dialog (title
    // "BOAT056TEXT"); purchases and sales ask first and act in the
    // confirmation callbacks.
    // Equips a cell of the table into the selected slot (own bay only).
    void EquipCell(int32_t row, int32_t column);
    // Equips an item by its kind into the selected slot (any bay); false
    // for an unknown id or a refusal.
    bool EquipById(int32_t lootId);
    // Empties the selected slot: weapons, emplacements and the hat only.
    void Unequip();
    void AskBuyCell(int32_t row, int32_t column);
    void AskBuyById(int32_t lootId);
    void AskBuyIntoInventory(int32_t lootId);
    bool PreviewPurchase(int32_t lootId);
    void AskSellCell(int32_t row, int32_t column);
    void AskSellById(int32_t lootId);
    // A row's summary: status -1 no candidate, 5 none usable, 0 one usable;
    // the recommendation mask and the unread flag of its cells.
    struct InventorySummary {
        int32_t status = -1;
        uint32_t mask = 0;
        bool unread = false;
    };
    InventorySummary SummarizeRow(int32_t row, bool buying) const;
    // Launches, or asks first while any mech is incomplete (naming the
    // other players whose mechs are) or while logged off.
    void Launch();
    void ExitCustomization();
    void ViewRegimentUpdate(bool force);
    // -1 no mech; 0 complete; 1 a slot the mech needs is empty.
    virtual int32_t PlayerMechState(int32_t player) const;
    bool IsOwnBay() const;

    // ---- The bay camera and markers (oxil_lobby_hud_bay_camera.cpp).
    struct NodePosition {
        int32_t x = -1;
        int32_t y = -1;
        bool operator==(const NodePosition&) const = default;
    };
    // Marker states.
    static constexpr int32_t kNodeFilled = 0;
    static constexpr int32_t kNodeEmpty = 1;
    static constexpr int32_t kNodeAbsent = 2;
    static constexpr int32_t kNodeDelayFrames = 10;
    void LookAtSlot(int32_t slot);
    void PlayCameraCutscene(const CutsceneResRef& cutscene, const Matrix44* origin);
    void PlayCameraTransition(const CutsceneResRef& cutscene);
    Matrix44 GetShownMechTransform() const;
    void SetPilotHighlight(bool on);
    void ComputeNodePositions();
    void ComputeNodeStatus(bool clearLast);
    // The marker's cover: how many following positions of its group a
    // footprint covers (never past the group's last position).
    static int32_t CoveredPositions(int32_t slot, uint32_t footprint);
    int32_t CameraViewIndex() const { return m_cameraView; }
    void SetNodeDelay(int32_t frames) { m_nodeDelay = frames; }
    const Array<NodePosition>& NodePositions() const { return m_nodePositions; }
    const Array<int32_t>& NodeStatus() const { return m_nodeStatus; }
    CutsceneRef* TransitionCutscene() const { return m_transitionCutscene; }
    CutsceneRef* ViewCutscene() const { return m_viewCutscene; }

    // ---- Reading (tests, the other screens).
    FlashMovieInstance* HudMovie() const { return m_hudMovie; }
    FlashMovieInstance* ScreenMovie() const { return m_screenMovie; }
    FlashMovieInstance* MechBayMovie() const { return m_mechBayMovie; }
    FlashMovieInstance* HandedOverScreen() const { return m_handedOverScreen; }
    FlashMovieInstance* AnnotationsMovie() const { return m_annotationsMovie; }
    FlashMovieInstance* SpaceMovie() const { return m_spaceMovie; }
    FlashMovieInstance* SubtitlesMovie() const { return m_subtitlesMovie; }
    FlashMovieInstance* TextChatMovie() const { return m_textChatMovie; }
    // The preloaded instance of a screen (null outside 2-6).
    FlashMovieInstance* PreloadedScreen(int32_t index) const;
    HudIconList* Icons() const { return m_iconList; }
    bool IsEnabled() const { return m_enabled; }
    bool IsWidescreen() const { return m_widescreen; }
    void FlipWidescreen() { m_widescreen = !m_widescreen; }
    bool ScreenHasFocus() const { return m_screenHasFocus; }
    int32_t MenuHideDelay() const { return m_menuHideDelay; }
    void SetMenuHideDelay(int32_t frames) { m_menuHideDelay = frames; }
    bool IsMechBayOpen() const { return m_mechBayOpen; }
    bool IsIntroSent() const { return m_introSent; }
    int32_t MapDisplayDelay() const { return m_mapDisplayDelay; }
    bool PendingLaunch() const { return m_pendingLaunch; }
    // The HUD offers readiness (the deploy key sends the ready flag) while
    // a chosen mission's launch is pending.
    void SetPendingLaunch(bool pending) override {
        m_pendingLaunch = pending;
        ready = pending;
    }
    // A station prompt that arrived during a mode, applied on the return
    // to walking.
    void DeferPrompt(int32_t player, int32_t mode) {
        m_deferredPromptPlayer = player;
        m_deferredPromptMode = mode;
    }
    void SetPrompt(int32_t player, int32_t mode) {
        m_stationPlayer = player;
        m_promptMode = mode;
    }
    bool LeaderboardMechBuilt() const { return m_leaderboardMechBuilt; }
    bool stationsEnabled = true;
    bool regimentViewed = true;
    CutsceneRef* introCutscene = nullptr;

    // The mission the host offers after the last one (map, mission; its
    // outcome): the one after a won mission in the level list, the last
    // one otherwise, the session's default for map 5, an unlisted or empty
    // one, or where map 7 would follow. False: nothing to offer.
    static bool ChooseOffer(const RulesLevelList& levels, LobbyHudSession& session, int32_t outcome, uint32_t& map,
                            uint32_t& mission);

protected:
    // The last mission's outcome that counts as won.
    static constexpr int32_t kArrivalWon = 1;
    // The current session's lobby rules; null outside the lobby.
    static LobbyRules* CurrentLobbyRules();
    // The mission the host offers on arrival: the last one played, the one
    // after it when it was won, or the session's default.
    void OfferMission();
    // Plays a 2-D sound cue.
    static void PlaySwoosh(const SoundCue& cue);
    // The static cues' names (StaticSoundCue).
    static constexpr char kCueSwooshMechCustomIn[] = "InGameUI/HUD/SwooshMechCustomIn";
    static constexpr char kCueSwooshMechCustomOut[] = "InGameUI/HUD/SwooshMechCustomOut";
    static constexpr char kCueSwooshMissionIn[] = "InGameUI/HUD/SwooshMissionIn";
    static constexpr char kCueSwooshMissionOut[] = "InGameUI/HUD/SwooshMissionOut";
    static constexpr char kCueConfirm[] = "InGameUI/HUD/Confirm";
    // Plays a video full screen (with subtitles unless plain); the name is
    // resolved under the data root.
    static void PlayVideo(const char* path, bool subtitles);

    EffectHandle m_projectionEffect;

    // What the bay reads of the lobby and the world; tests stand in.
    // The lobby rules' attributes and shop (null outside the lobby).
    virtual const LobbyRulesAttributes* BayAttributes() const;
    virtual WarChest* BayShop() const;
    // The leaderboard mech and its pilot while that mode is requested.
    virtual Entity* LeaderboardMechEntity() const { return m_leaderboardMech.Peek(); }
    virtual Entity* LeaderboardPlayerEntity() const { return m_leaderboardPilot.Peek(); }
    // A lobby entity by name (null: none) and the ground below a point
    // (false: none); tests stand in.
    virtual Entity* FindLobbyEntity(const char* name) const;
    virtual bool GroundBelow(vec3& position) const;
    // The commander's voice; null without the entity "Commander1" or its
    // voice.
    virtual CoVoice* CommanderVoice() const;
    // Makes an entity of a prototype (null when missing).
    virtual Entity* CreateLobbyEntity(const char* prototype) const;
    // The local player's active camera's display set; false without one.
    virtual bool BayCamera(Matrix44& viewProjection, ConvexVolume& volume) const;
    // World positions of the shown mech's body (joint null) or a joint of
    // its body's skeleton, and of a joint of the pilot's skeleton; false
    // without the entity or the joint.
    virtual bool MechBodyPosition(const char* joint, vec3& out) const;
    virtual bool PilotJointPosition(const char* joint, vec3& out) const;
    // The lobby camera settings of a camera cutscene (taking the camera
    // until stopped; a view holds its last frame, a transition ends).
    static void ApplyLobbyCameraSettings(CutsceneRef& cutscene, bool transition);

private:
    static constexpr int32_t kNoStation = -1;
    static constexpr int32_t kReadyCacheSlots = 16;
    void ShowRefusal(const char* body);
    void AskConfirmation(const char* title, const char* body, ModalDialogCallback callback, int32_t userValue);
    // 3 credits, 2 rank, 1 fit (when checked), 0 none.
    int32_t PurchaseRefusal(MechItemRef ref, bool checkFit) const;
    bool AcceptsStationMessage(int32_t station, int32_t player, const char* what) const;
    // Ends the current projection and starts effectName at the projector.
    bool StartProjection(const char* effectName);
    // The voice's dialog set of that name, added from the lobby's
    // customisation sets when the voice lacks it, then played.
    void SpeakDialogSet(const char* name);
    void PlayLiftClip(Entity* lift, bool up);
    FlashMovieInstance* LoadOverlay(const char* name, int32_t layer, int32_t group, bool takesInput, bool visible);
    void EnterMode(int32_t previous);
    void ShowFrontEndMenuMovie(bool shown);

    // The bay's private steps.
    PlayerWarChest* PlayerChest() const;
    const MechItem* CellItem(int32_t row, int32_t column) const;
    void AddCell(int32_t slot, const ItemCell& cell);
    static void SetVisible(FlashMovieInstance* movie, bool visible);
    // The cell that holds item, or null.
    ItemCell* FindItemEntry(MechItemRef item);
    bool SlotSizeFits(const MechItem* item) const;
    bool RankReached(const MechItem* item) const;
    const RecommendedItems* SelectedRecommendation() const;
    void SendFitting(int32_t message, int32_t field, const MechItem& item);
    void AfterPurchase(bool buyConfirmed, int32_t confirmed);
    bool IsBayMode() const;
    bool IsShownMechOwn() const;

    // Fields in the order of their uses' documents.
    CutsceneRef* m_transitionCutscene = nullptr;
    int32_t m_cameraView = -1;
    int32_t m_nodeDelay = -1;
    Array<NodePosition> m_nodePositions;
    Array<NodePosition> m_lastNodePositions;
    Array<int32_t> m_nodeStatus;
    Array<int32_t> m_lastNodeStatus;
    CutsceneRef* m_viewCutscene = nullptr;
    bool m_introPaused = false;
    int32_t m_currentSlot = -1;
    int32_t m_lastWrittenSlot = -1;
    bool m_lastShowShop = false;
    ItemRow m_itemRows[bay_rows::kRows];
    uint32_t m_itemRowCount = 0;
    MechItemRef m_selectedItem;
    bool m_itemImageDirty = false;
    HashTable<int32_t, bool> m_slotAvailability;
    int32_t m_lastItemId = -1;
    int32_t m_lastChassisId = -1;
    int32_t m_lastCamera = -1;
    Array<ItemCell> m_shopScratch;
    Array<ItemCell> m_ownedScratch;
    // The item the open cell confirmation names (-1 none).
    int32_t m_armedLootId = -1;
    bool m_widescreen = true;
    int32_t m_lootImageSlots[2] = {0, 0};
    FlashMovieInstance* m_hudMovie = nullptr;
    FlashMovieInstance* m_screenMovie = nullptr;
    FlashMovieInstance* m_mechBayMovie = nullptr;
    FlashMovieInstance* m_handedOverScreen = nullptr;
    FlashMovieInstance* m_annotationsMovie = nullptr;
    FlashMovieInstance* m_spaceMovie = nullptr;
    FlashMovieInstance* m_subtitlesMovie = nullptr;
    FlashMovieInstance* m_textChatMovie = nullptr;
    DUIMovieRef m_screenRefs[kScreenCount];
    FlashMovieInstance* m_preloadedScreens[kScreenCount] = {};
    int32_t m_promptMode = 0;
    int32_t m_requestedMode = kLHM_None;
    int32_t m_currentMode = -1;
    bool m_screenHasFocus = false;
    int32_t m_deferredPromptMode = -1;
    int32_t m_deferredPromptPlayer = -1;
    int32_t m_stationPlayer = -1;
    HudIconList* m_iconList = nullptr;
    int32_t m_menuHideDelay = -1;
    bool m_enabled = true;
    bool m_noSignShown = true;
    bool m_mechBayOpen = false;
    bool m_toggleRequested = false;
    bool m_modeChangesAllowed = false;
    bool m_hintGiven = false;
    float m_hintTimer = -1.0f;
    bool m_pendingLaunchShown = false;
    bool m_pendingLaunch = false;
    int32_t m_subtitleStyle = -1;
    int32_t m_shownSubtitleStyle = -1;
    int32_t m_subtitleLineCode = -1;
    String m_lastSubtitleText;
    int32_t m_mapDisplayDelay = -1;
    int32_t m_mapDisplayDelayReload = 30;
    Array<Name> m_tutorialQueue;
    int32_t m_leaderboardEntry = -1;
    EntityRef m_leaderboardMech;
    EntityRef m_leaderboardPilot;
    bool m_leaderboardMechBuilt = false;
    TextureRef m_cashTextures[2];
    RewardImageTable* m_rewardImages[2] = {nullptr, nullptr};
    // The station prompt and the sign.
    EntityRef m_promptEntity;
    int32_t m_promptKind = -1;
    bool m_promptValue = false;
    bool m_signDirty = true;
    bool m_reofferMission = false;
    // The lobby bar's last written values.
    int64_t m_lastExperience = -1;
    int64_t m_lastCredits = -1;
    bool m_searchingShown = false;
    bool m_namesDirty = true;
    bool m_readyShown[kReadyCacheSlots] = {};
    float m_lastLaunchTimer = -1.0f;
    uint32_t m_lastMap = 0;
    uint32_t m_lastMission = 0;
    int32_t m_lastLauncher = -1;
    uint32_t m_projectionMap = 0;
    uint32_t m_projectionMission = 0;
    bool m_introSent = false;
    bool m_textChatMode = false;
    bool m_subtitlesLowered = false;
    int32_t m_framesMade = 0;
    Hud* m_previousLocal = nullptr;
    LobbyHud* m_previousLobby = nullptr;
};

}  // namespace Yx
