/*
 * Owns the Flash movies of the mission HUD and carries game state into them. Setters record values
 * in m_state, and several also write them to a movie variable at once; the recorded values are
 * replayed when the HUD movie loads. Update is the per-frame path: it applies toggle and pilot
 * requests, loads absent movies, refreshes components and elements, and then serves the pilot
 * selection. The post-mission and pilot selection movies can be created ahead of time and are put
 * on a layer only when shown. Effects on the game go out through g_hudHooks, and menu changes go
 * through MainMenu as requests.
 */
#include "ui/oxil_hud.h"

#include <cmath>
#include <new>

#include "core/seam_registry.h"
#include "dialogue/strings/string_table_manager.h"
#include "object/entity/entity.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "profile/game_profile.h"
#include "profile/pilot_list.h"
#include "render/device/texture.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/flash/flash_resources.h"
#include "ui/hud_game_view.h"
#include "ui/hud_writes.h"
#include "ui/main_menu.h"
#include "ui/oxil_hud_vars.h"
#include "ui/ui_services.h"
#include "ui/vantor_modal_dialog.h"
#include "ui/vantor_sys_display.h"

namespace Yx {

namespace {

// While this is null GetLocal answers null, even with an OxilHud registered.
OxilHud::MissionRulesQuery g_missionRules = nullptr;
OxilHud::Hooks g_hudHooks;

constexpr int32_t kMovieTextureClass = 3;
constexpr int32_t kPostMissionTextureClass = 1;
// The state in which the marker movies show.
constexpr int32_t kPlayState = 2;
// Updates the pilot selection stays after it is closed.
constexpr int32_t kPilotSelectionLinger = 2;

// Looks at the screen that is open now, so callers run it before they request the close. Without a
// local profile nothing is saved.
void SaveOptionsIfOpen() {
    if (MainMenu::Get().Screen() == MainMenu::kOptionsScreen)
        if (GameProfile* profile = GameProfile::GetLocal())
            profile->SaveOptions();
}

}  // namespace

YX_RTTI_DEFINE(CharSelectCutsceneCompleteMessage, Message)

const char* OxilHudLineText(int32_t lineCode) {
    // A negative code, absent string tables and a code without text all end as "", so callers can
    // pass the result on without a null check.
    const StringTableManager* tables = StringTableManager::Get();
    const char* text = tables != nullptr && lineCode >= 0 ? tables->GetLineCodeText(lineCode) : nullptr;
    return text != nullptr ? text : "";
}

OxilHud::Hooks OxilHud::SetHooks(const Hooks& hooks) {
    const Hooks previous = g_hudHooks;
    g_hudHooks = hooks;
    return previous;
}
// The condition looks at pilotChosen alone. The other hooks may still be null, and each is tested
// where it is called.
YX_SEAM("OxilHud::SetHooks", "ui", g_hudHooks.pilotChosen != nullptr);

// Registers itself as the local HUD while the members are initialized and keeps the HUD it
// replaced, which the destructor puts back.
OxilHud::OxilHud(Entity* owner) : Hud(owner), m_previousLocal(Hud::SetLocal(this)) {
    for (int32_t i = 0; i < kWeaponSlots; ++i) {
        m_ammoWritten[i] = -1;
        m_reloadWritten[i] = -1.0f;
    }
    if (HudGameView* view = GetHudGameView())
        GrowPeers(*view);
    // A failed allocation hands null to SetDialog instead of throwing.
    SetDialog(new (std::nothrow) VantorModalDialog(kDialogLayer));
}

OxilHud::~OxilHud() {
    // Must come before RequestClose, while the menu still reports the options screen.
    SaveOptionsIfOpen();
    MainMenu::Get().RequestClose();
    if (FlashManager* flash = FlashManager::Get()) {
        // Input focus is given up while the movies still exist; releasing them first would leave
        // the focus list with movies that are gone. Text chat and pilot selection are the two
        // movies this class gives focus to.
        flash->PopInputFocus(m_textChatMovie);
        flash->PopInputFocus(m_pilotSelectionMovie);
        flash->ReleaseMovie(m_hudMovie, true);
        flash->ReleaseMovie(m_spaceMovie, true);
        flash->ReleaseMovie(m_textChatMovie, true);
        flash->ReleaseMovie(m_annotationsMovie, true);
        flash->ReleaseMovie(m_subtitlesMovie, true);
        flash->ReleaseMovie(m_postMissionMovie, true);
        flash->ReleaseMovie(m_pilotSelectionMovie, true);
        flash->ReleaseMovie(m_pilotSelectionPreload, true);
    }
    // Uses Get rather than Create, so that tearing down the HUD does not bring up a system display
    // just to blank its message.
    if (VantorSysDisplay* display = VantorSysDisplay::Get(); display != nullptr && display->Movie() != nullptr)
        display->SetMessage("");
    ReleaseEntities();
    // A HUD registered after this one stays in place; the previous HUD returns only if this one is
    // still the current one.
    if (Hud::Registered() == this)
        Hud::SetLocal(m_previousLocal);
}

OxilHud* OxilHud::GetLocal() {
    // Three cases give null: no query installed, the query answering false, and a registered HUD
    // of another type, which the dynamic_cast rejects.
    if (g_missionRules == nullptr || !g_missionRules())
        return nullptr;
    return dynamic_cast<OxilHud*>(Hud::Registered());
}

OxilHud::MissionRulesQuery OxilHud::SetMissionRulesQuery(MissionRulesQuery query) {
    const MissionRulesQuery previous = g_missionRules;
    g_missionRules = query;
    return previous;
}
YX_SEAM("OxilHud::SetMissionRulesQuery", "ui", g_missionRules != nullptr);

void OxilHud::RegisterComponentEnum() {
    YX_REGISTER_ENUM(kHCT_Weapons);
    YX_REGISTER_ENUM(kHCT_Emplacements);
    YX_REGISTER_ENUM(kHCT_HQHealth);
    YX_REGISTER_ENUM(kHCT_ThreatMeter);
    YX_REGISTER_ENUM(kHCT_MechHealth);
    YX_REGISTER_ENUM(kHCT_All);
}

// ---- Writes.

void OxilHud::WriteBool(FlashMovieInstance* movie, const Name& name, bool value, int32_t index) {
    // m_writes grows only when the helper answers true, so it does not simply count calls. The
    // other three writers follow the same rule.
    if (HudWriteBool(movie, name, value, index))
        ++m_writes;
}

void OxilHud::WriteNumber(FlashMovieInstance* movie, const Name& name, double value, int32_t index) {
    if (HudWriteNumber(movie, name, value, index))
        ++m_writes;
}

void OxilHud::WriteString(FlashMovieInstance* movie, const Name& name, const char* text, int32_t index) {
    if (HudWriteString(movie, name, text, index))
        ++m_writes;
}

void OxilHud::WriteWString(FlashMovieInstance* movie, const Name& name, const WString& text) {
    if (HudWriteWString(movie, name, text))
        ++m_writes;
}

// ---- Movies.

FlashMovieInstance* OxilHud::LoadHudMovie(const char* name, int32_t layer, int32_t group, bool visible) {
    // Creates a movie and puts it on its layer in one go. Null means that there is no Flash
    // manager or that the load failed; callers store the answer directly and test it later.
    FlashManager* flash = FlashManager::Get();
    if (flash == nullptr)
        return nullptr;
    const DUIMovieRef ref = DUIMovieRef::Resolve(name);
    // The created movie is not kept in a variable: LoadMovie deletes one it cannot build, so only
    // its answer may be used.
    FlashMovieInstance* movie = flash->LoadMovie(false, layer, flash->CreateMovie(ref, kMovieTextureClass, true), ref);
    if (movie == nullptr)
        return nullptr;
    // Held until the return, so that the update group, input flag, background and visibility
    // change together under the Flash lock.
    OsLock lock(FlashLock());
    movie->updateGroup = group;
    movie->takesInput = false;
    movie->SetTransparentBackground(true);
    movie->SetVisible(visible);
    return movie;
}

void OxilHud::EnsureMovies() {
    // The HUD and subtitle movies get one joint attempt. Once either fails, m_movieLoadFailed
    // keeps this block from running again, so a broken movie is not loaded anew every frame.
    if (m_hudMovie == nullptr && m_subtitlesMovie == nullptr && !m_movieLoadFailed) {
        m_hudMovie = LoadHudMovie(kHudMovie, kHudLayer, kFlashGroupFrame, m_state.enabled);
        if (m_hudMovie != nullptr) {
            m_hudMovie->Advance(FlashManager::kStep);
            // Values set before the movie existed are held only in m_state; these calls send them
            // to the new movie.
            SetReticlePosition(m_state.reticle);
            ShowReticle(m_state.reticleShown);
            // When enabled, this re-enters EnsureMovies through SetState. m_hudMovie is already
            // set by then, so the inner call skips this block and may load the chat and marker
            // movies; the outer call then finds them present and goes on with the subtitles.
            SetEnabled(m_state.enabled);
        } else {
            m_movieLoadFailed = true;
        }
        m_subtitlesMovie = LoadHudMovie(kSubtitlesMovie, kSubtitleLayer, kFlashGroupTick, true);
        if (m_subtitlesMovie == nullptr)
            m_movieLoadFailed = true;
    }
    // Outside the failure flag: a failed load is tried again on the next call.
    if (m_textChatMovie == nullptr)
        m_textChatMovie = LoadHudMovie(kTextChatMovie, kTextChatLayer, kFlashGroupFrame, m_state.enabled);
    // The marker movies are tried again at the next update after a failed
    // load, as the text chat is.
    const bool markersShown = m_state.enabled && m_state.state == kPlayState;
    if (m_annotationsMovie == nullptr)
        m_annotationsMovie = LoadHudMovie(kAnnotationsMovie, kMarkerLayer, kFlashGroupTick, markersShown);
    if (m_spaceMovie == nullptr)
        m_spaceMovie = LoadHudMovie(kSpaceMovie, kMarkerLayer, kFlashGroupTick, markersShown);
}

void OxilHud::SetState(int32_t state) {
    // Taken first: the movies' first load re-applies the state it holds.
    m_state.state = state;
    EnsureMovies();
    WriteNumber(m_hudMovie, HudVars().state, double(state));
    // Movies loaded just above already have this visibility; the block below brings those loaded
    // earlier into line. With the HUD enabled, state 2 shows the markers and state 3 hides them.
    const bool markersShown = m_state.enabled && state == kPlayState;
    {
        OsLock lock(FlashLock());
        if (m_annotationsMovie != nullptr)
            m_annotationsMovie->SetVisible(markersShown);
        if (m_spaceMovie != nullptr)
            m_spaceMovie->SetVisible(markersShown);
    }
}

// ---- Hud slots.

void OxilHud::SetSubtitleLineCode(LineCode lineCode, int32_t style) {
    // Only remembered here. ShowSubtitleLineCode later turns the stored code into a subtitle.
    m_subtitleLineCode = lineCode.id;
    m_subtitleStyle = style;
}

void OxilHud::ShowSubtitleLineCode(bool on, float duration) {
    // Passes the line code's name, not its text, to SetSubtitle with a leading asterisk. A code
    // named INTRO_01 becomes "*INTRO_01"; switching off, or a code without a name, gives a bare
    // "*". Switching off also forces the duration to 0.
    const char* name = on && m_subtitleLineCode >= 0 ? LineCode::GetName(m_subtitleLineCode) : nullptr;
    SetSubtitle(String::Format("*%s", name != nullptr ? name : "").CStr(), on ? duration : 0.0f);
}

// A running timer is not enough: the style last written must also be something other than -1.
bool OxilHud::IsSubtitleShowing() const { return SubtitleTimer() > 0.0f && m_subtitleStyleWritten != -1; }

void OxilHud::OnHideCountChanged() {
    if (m_hudMovie == nullptr)
        return;
    OsLock lock(FlashLock());
    // Both conditions count: lifting the last hide does not show a disabled HUD. SetEnabled
    // applies the same test from its side.
    m_hudMovie->SetVisible(m_state.enabled && HideCount() <= 0);
}

void OxilHud::SetEnabled(bool enabled) {
    // Stored even without a movie, since EnsureMovies reads it to choose the initial visibility.
    m_state.enabled = enabled;
    if (m_hudMovie != nullptr) {
        {
            OsLock lock(FlashLock());
            m_hudMovie->SetVisible(enabled && HideCount() <= 0);
        }
        if (enabled) {
            m_hudMovie->Advance(FlashManager::kStep);
            // Passing the current state again resends it to the movie and recomputes the marker
            // visibility, which depends on the enabled flag stored above.
            SetState(m_state.state);
            // Stays set until the end of the next Update, so the component and element updates in
            // between can see it.
            m_refreshAll = true;
        }
    }
    // Replaces the stored reticle flag: the reticle shows only on an enabled HUD whose weapons
    // component was last written as shown.
    ShowReticle(enabled && m_componentWritten[kHCT_Weapons]);
}

void OxilHud::ShowMainMenu(bool on) {
    if (on) {
        MainMenu::Get().RequestPauseMenu();
        return;
    }
    SaveOptionsIfOpen();
    MainMenu::Get().RequestClose();
}

void OxilHud::SetSubtitlesEnabled(bool on) {
    if (m_subtitlesMovie == nullptr)
        return;
    OsLock lock(FlashLock());
    m_subtitlesMovie->SetVisible(on);
}

bool OxilHud::AddTextChatMessage(const WString& senderName, const WString& text) {
    // Without the chat movie the message is dropped, not queued, and the caller learns it from the
    // false.
    if (m_textChatMovie == nullptr)
        return false;
    WriteWString(m_textChatMovie, HudVars().chatMessage, HudChatLine(senderName, text));
    return true;
}

void OxilHud::SetLocalTextChatMessage(const WString& text) {
    WriteWString(m_textChatMovie, HudVars().chatLocal, HudChatText(text));
}

void OxilHud::SetTextChatMode(bool on) {
    if (m_textChatMovie == nullptr)
        return;
    // The movie variable receives the words "true" and "false" as text, not a boolean.
    WriteString(m_textChatMovie, HudVars().chatMode, on ? "true" : "false");
    if (FlashManager* flash = FlashManager::Get()) {
        // Focus follows the mode: pushed on entry, popped on exit. Every entry therefore needs its
        // matching exit, or the destructor, to let go of the input.
        if (on)
            flash->PushInputFocus(m_textChatMovie);
        else
            flash->PopInputFocus(m_textChatMovie);
    }
    m_textChatMode = on;
}

void OxilHud::SetSystemMessage(const char* text) {
    if (VantorSysDisplay* display = VantorSysDisplay::Create())
        display->SetMessage(text);
}

// ---- Operations.

void OxilHud::SetReticlePosition(const vec3& position) {
    // The virtual position is stored, not the screen pixels, so a movie loaded later gets a fresh
    // conversion by VirtualToScreen.
    m_state.reticle = position;
    int32_t x = 0;
    int32_t y = 0;
    VirtualToScreen(position.x, position.y, x, y);
    WriteNumber(m_hudMovie, HudVars().reticleX, double(x));
    WriteNumber(m_hudMovie, HudVars().reticleY, double(y));
}

void OxilHud::ShowReticle(bool shown) {
    m_state.reticleShown = shown;
    WriteBool(m_hudMovie, HudVars().showReticle, shown);
}

void OxilHud::SetAssistTarget(Entity* target, const vec3& offset) {
    m_state.assistTarget.Set(target);
    m_state.assistOffset = offset;
}

void OxilHud::SetEmplacement(Entity* emplacement, const vec3& offset) {
    m_state.upgradeTarget.Set(emplacement);
    // Clearing the emplacement also zeroes the offset, whatever the caller passed.
    // SetAssistTarget, in contrast, stores its offset as given.
    m_state.upgradeOffset = emplacement != nullptr ? offset : vec3(0.0f, 0.0f, 0.0f);
}

void OxilHud::SetMiniGamePrompt(int32_t button, bool shown, bool gamepad) {
    // A hidden prompt has button -1: a call with (3, false, true) stores -1, hidden and gamepad.
    m_state.miniGameButton = shown ? button : -1;
    m_state.miniGamePromptShown = shown;
    m_state.miniGameGamepad = gamepad;
}

void OxilHud::SetDownedShown(bool downed, bool multiplayer) {
    m_state.downedShown = downed;
    // The multiplayer variant never shows alone: (false, true) clears both flags.
    m_state.multiplayerDownedShown = downed && multiplayer;
}

void OxilHud::SetPanelFlag(int32_t panel, bool on) {
    if (panel >= 0 && panel < 2)
        m_state.panelFlags[panel] = on;
}

void OxilHud::SetMissionObjective(int32_t lineCode, float duration) {
    m_state.objectiveLineCode = lineCode;
    // Zero hides the objective, while a negative duration shows it. For -1 the state keeps 0, but
    // the movie gets the text and -1; for 5 both get 5; for 0 the movie gets an empty text and 0.
    m_state.objectiveDuration = duration > 0.0f ? duration : 0.0f;
    const bool shown = duration != 0.0f;
    WriteString(m_hudMovie, HudVars().objective, shown ? OxilHudLineText(lineCode) : "");
    WriteNumber(m_hudMovie, HudVars().objectiveDuration, shown ? double(duration) : 0.0);
}

void OxilHud::SetMissionTimer(float seconds, bool paused) {
    m_state.timerSeconds = seconds;
    m_state.timerPaused = paused;
    WriteNumber(m_hudMovie, HudVars().timer, double(seconds));
    WriteBool(m_hudMovie, HudVars().timerPaused, paused);
}

void OxilHud::SetWave(uint32_t current, uint32_t count, bool showLastWave) {
    m_state.currentWave = current;
    m_state.waveCount = count;
    m_state.showLastWave = showLastWave;
    // Setting a wave withdraws the completion recorded by SetWaveComplete for the one before.
    m_state.waveComplete = false;
    WriteNumber(m_hudMovie, HudVars().currentWave, double(current));
    WriteNumber(m_hudMovie, HudVars().maxWave, double(count));
    WriteBool(m_hudMovie, HudVars().showLastWave, showLastWave);
}

void OxilHud::SetWaveComplete() {
    m_state.waveComplete = true;
    WriteBool(m_hudMovie, HudVars().waveComplete, true);
}

void OxilHud::ShowBossMeter(bool on) {
    // Repeated calls with the same value write nothing to the movie.
    if (on == m_bossShown)
        return;
    m_bossShown = on;
    WriteBool(m_hudMovie, HudVars().showBoss, on);
}

void OxilHud::ShowLootGet(int32_t icon) {
    m_state.lootIcon = icon;
    // The icon goes in before the show flag, so the movie already holds the right picture when it
    // is told to show it.
    WriteNumber(m_hudMovie, HudVars().lootIcon, double(icon));
    WriteBool(m_hudMovie, HudVars().showLoot, true);
}

void OxilHud::ShowReticleDamage() {
    // Counts every hit, so two hits in a row can be told apart although the movie variable is
    // written as true both times.
    ++m_state.reticleDamageShown;
    WriteBool(m_hudMovie, HudVars().reticleDamage, true);
}

int32_t OxilHud::AddStatusSlot(const vec3& position) {
    for (int32_t i = 0; i < OxilHudState::kStatusSlotCount; ++i) {
        HudStatusSlot& slot = m_state.statusSlots[i];
        // Kind 0 marks a free slot. The lowest free index wins: with 0 and 1 taken the answer is
        // 2, and with all slots taken it is -1 and nothing changes.
        if (slot.kind != 0)
            continue;
        slot.kind = OxilHudState::kEventMarker;
        slot.position = position;
        slot.changed = true;
        return i;
    }
    return -1;
}

void OxilHud::ClearStatusSlot(int32_t index) {
    if (index < 0 || index >= OxilHudState::kStatusSlotCount)
        return;
    m_state.statusSlots[index] = HudStatusSlot();
    // Set after the reset, because the assignment above overwrites the whole slot, this flag
    // included.
    m_state.statusSlots[index].changed = true;
}

void OxilHud::ShowComponent(int32_t component, bool on) {
    // Tested before the range check, since it stands for the whole array rather than one index.
    // Other values outside the array are ignored. Only the wish is recorded here;
    // m_componentWritten is a separate array.
    if (component == kHCT_All) {
        for (bool& shown : m_componentShown)
            shown = on;
    } else if (component >= 0 && component < kComponentCount) {
        m_componentShown[component] = on;
    }
}

bool OxilHud::ComponentShown(int32_t component) const {
    return component >= 0 && component < kComponentCount && m_componentShown[component];
}

void OxilHud::ReleaseEntities() {
    SetAssistTarget(nullptr, vec3(0.0f, 0.0f, 0.0f));
    SetEmplacement(nullptr, vec3(0.0f, 0.0f, 0.0f));
    m_icons.Clear();
}

// ---- Post-mission.

bool OxilHud::LoadPostMissionMovie() {
    // Only creates the movie; ShowPostMission puts it on a layer. Repeated calls keep the first
    // movie and answer true.
    if (m_postMissionMovie != nullptr)
        return true;
    FlashManager* flash = FlashManager::Get();
    if (flash == nullptr)
        return false;
    m_postMissionMovie = flash->CreateMovie(DUIMovieRef::Resolve(kPostMissionMovie), kPostMissionTextureClass, true);
    return m_postMissionMovie != nullptr;
}

void OxilHud::ShowPostMission() {
    // Recorded even when there is no movie to show.
    m_state.postMissionShown = true;
    FlashManager* flash = FlashManager::Get();
    if (flash == nullptr || m_postMissionMovie == nullptr)
        return;
    // LoadMovie deletes a movie it cannot build: keep only its answer.
    FlashMovieInstance* movie = m_postMissionMovie;
    // Emptied before the call, so that the member does not point to a movie that LoadMovie may
    // delete.
    m_postMissionMovie = nullptr;
    m_postMissionMovie = flash->LoadMovie(false, kHudLayer, movie, DUIMovieRef::Resolve(kPostMissionMovie));
    if (m_postMissionMovie == nullptr)
        return;
    OsLock lock(FlashLock());
    m_postMissionMovie->updateGroup = kFlashGroupFrame;
    m_postMissionMovie->takesInput = false;
    m_postMissionMovie->SetTransparentBackground(true);
}

void OxilHud::HandOverPostMission() {
    // Ownership moves only when the hook answers true. Otherwise the HUD keeps the movie and its
    // destructor releases it.
    if (m_postMissionMovie != nullptr && g_hudHooks.takePostMission != nullptr &&
        g_hudHooks.takePostMission(m_postMissionMovie))
        m_postMissionMovie = nullptr;
}

FlashMovieInstance* OxilHud::TakePostMissionMovie() {
    FlashMovieInstance* movie = m_postMissionMovie;
    // The caller now owns the movie; with the member empty, the destructor will not release it as
    // well.
    m_postMissionMovie = nullptr;
    return movie;
}

void OxilHud::SetPostmissionBackground(int32_t levelId, int32_t missionId, bool victory) {
    // A victory on level 1 or 5 leaves the images as they are, while a defeat on those levels
    // still asks the hook for textures.
    if (m_postMissionMovie == nullptr || (victory && (levelId == 1 || levelId == 5)))
        return;
    String screen;
    String blur;
    if (g_hudHooks.postMissionTextures == nullptr ||
        !g_hudHooks.postMissionTextures(levelId, missionId, victory, screen, blur))
        return;
    // An empty texture name releases the image; any other name replaces it. The two images are
    // handled separately, so one can be released while the other is replaced.
    const auto show = [this](const Name& image, const String& texture) {
        if (texture.IsEmpty())
            m_postMissionMovie->ReleaseImage(image);
        else
            m_postMissionMovie->ReplaceImage(image, TextureRef::Resolve(texture.CStr()));
    };
    show(HudVars().mapImage, screen);
    show(HudVars().mapBlurImage, blur);
}

// ---- Pilot selection.

void OxilHud::PreloadPilotSelection() {
    if (m_pilotSelectionPreload != nullptr)
        return;
    // UpdatePilotSelection takes this movie over when the selection opens; if it never does, the
    // destructor releases it.
    if (FlashManager* flash = FlashManager::Get())
        m_pilotSelectionPreload =
            flash->CreateMovie(DUIMovieRef::Resolve(kPilotSelectionMovie), kMovieTextureClass, true);
}

void OxilHud::ShowPilotSelection(bool on) {
    m_pilotSelectionShown = on;
    m_state.pilotSelection = on;
    // Opening is only a request that UpdatePilotSelection serves, while closing starts the
    // countdown and informs the hook at once.
    if (on) {
        m_showPilotSelectionRequested = true;
        return;
    }
    m_pilotSelectionCountdown = kPilotSelectionLinger;
    if (g_hudHooks.pilotSelectionClosed != nullptr)
        g_hudHooks.pilotSelectionClosed(Owner());
}

void OxilHud::UpdatePilotSelection() {
    FlashManager* flash = FlashManager::Get();
    if (flash == nullptr)
        return;
    if (m_showPilotSelectionRequested) {
        m_showPilotSelectionRequested = false;
        if (m_pilotSelectionMovie == nullptr) {
            FlashMovieInstance* movie = m_pilotSelectionPreload;
            // The preloaded movie passes to LoadMovie, so the member gives it up first. Without a
            // preload the movie is created on the spot.
            m_pilotSelectionPreload = nullptr;
            const DUIMovieRef ref = DUIMovieRef::Resolve(kPilotSelectionMovie);
            if (movie == nullptr)
                movie = flash->CreateMovie(ref, kMovieTextureClass, true);
            m_pilotSelectionMovie = flash->LoadMovie(false, kHudLayer, movie, ref);
            if (m_pilotSelectionMovie != nullptr) {
                {
                    OsLock lock(FlashLock());
                    m_pilotSelectionMovie->updateGroup = kFlashGroupFrame;
                    m_pilotSelectionMovie->SetTransparentBackground(true);
                    m_pilotSelectionMovie->takesInput = true;
                }
                // The inner block has ended, so the Flash lock taken there is released before the
                // focus change and the first step. takesInput is already set at this point.
                flash->FocusIfTop(m_pilotSelectionMovie);
                m_pilotSelectionMovie->Advance(FlashManager::kStep);
            }
        }
    }
    // Closing sets the countdown to 2: the next update lowers it to 1, and the one after reaches 0
    // and releases the movie. At 0 the first test fails, so this runs once for each close.
    if (m_pilotSelectionCountdown > 0 && --m_pilotSelectionCountdown == 0) {
        flash->PopInputFocus(m_pilotSelectionMovie);
        flash->ReleaseMovie(m_pilotSelectionMovie, true);
    }
}

void OxilHud::ApplyPilot(int32_t index) {
    // An index outside the list does nothing; the game layer checks it
    // again where it applies the head.
    const PilotList* pilots = RsRef<PilotList>::Resolve(kPilotListName).Get();
    // The negative check comes before the cast, which would turn -1 into a huge unsigned number.
    if (pilots == nullptr || index < 0 || uint32_t(index) >= pilots->pilots.Count())
        return;
    if (g_hudHooks.pilotChosen != nullptr)
        g_hudHooks.pilotChosen(Owner(), index);
}

// ---- The frame.

void OxilHud::Update(float dt) {
    // The toggle is applied once at the start of the frame, so everything below works with the new
    // enabled state.
    if (m_toggleRequested) {
        m_toggleRequested = false;
        const bool enable = !m_state.enabled;
        SetEnabled(enable);
        if (enable) {
            // Enabling brings the pause menu back only if the game is paused and the pilot
            // selection is not up.
            if (UiGamePaused() && !m_pilotSelectionShown)
                MainMenu::Get().RequestPauseMenu();
        } else {
            SaveOptionsIfOpen();
            MainMenu::Get().RequestClose();
        }
    }
    // -1 means that no choice is waiting. The choice is handed on once and then cleared, whether
    // or not the index was valid.
    if (m_pendingPilot >= 0) {
        ApplyPilot(m_pendingPilot);
        m_pendingPilot = -1;
    }
    // Runs before the component and element updates, so a movie loaded in this frame is also
    // filled in this frame.
    EnsureMovies();
    UpdateComponents();
    UpdateElements(dt);
    if (m_subtitlesMovie != nullptr)
        UpdateSubtitles();
    if (m_hudMovie != nullptr)
        UpdateRevivePrompt();
    UpdatePilotSelection();
    if (m_missingLineTime > 0.0f) {
        m_missingLineTime -= dt;
        // With 0.05 seconds left and a step of 0.03, the first frame leaves 0.02 and the second
        // goes below zero and clears the text. The negated comparison also ends the message if the
        // result is not a number.
        if (!(m_missingLineTime > 0.0f)) {
            m_missingLineTime = 0.0f;
            m_missingLineText.Clear();
        }
    }
    Hud::Update(dt);
    UpdatePrompts();
    // Cleared last, so that each step above can still see a refresh asked for earlier or by
    // SetEnabled in this frame.
    m_refreshAll = false;
}

void OxilHud::ShowMissingLine(const char* text, float seconds) {
    m_missingLineText = text != nullptr ? text : "";
    // Zero or negative seconds become 0, which removes the text at once instead of leaving it
    // without a running timer.
    m_missingLineTime = seconds > 0.0f ? seconds : 0.0f;
    if (m_missingLineTime == 0.0f)
        m_missingLineText.Clear();
}

}  // namespace Yx
