/*
 * Carries the profile's requests to the graphics, audio, video, input, string table and session
 * layers. The default methods look up their manager at each call and do nothing, or answer false
 * or 0, while it does not exist. Callers reach them through GetProfileServices, which prefers an
 * installed object over the built-in defaults. The setup flags are a separate word, written by the
 * session layer and read back through SetupFlags.
 */
#include "profile/profile_services.h"

#include <cmath>

#include "audio/audio_manager.h"
#include "audio/data/sound_cue.h"
#include "core/name.h"
#include "core/seam_registry.h"
#include "dialogue/strings/string_table_manager.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "platform/video/video_player.h"
#include "profile/data/game_options.h"
#include "render/device/graphics_manager.h"
#include "resources/resource_settings.h"
#include "resources/rs_pack_mount.h"
#include "sim/lockstep/input_records.h"

namespace Yx {

namespace {
ProfileServices g_defaults;
// Null stands for g_defaults, so installing null restores the defaults. The object is only pointed
// to: it must outlive its installation.
ProfileServices* g_services = nullptr;
uint32_t g_setupFlags = 0;
// Tells a word set to 0 from one that was never set, which the value alone cannot show.
bool g_setupFlagsFilled = false;
}  // namespace

bool ProfileServices::DisplayState(int32_t& width, int32_t& height, uint32_t& flags) {
    const GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics == nullptr)
        return false;
    width = graphics->BackBufferWidth();
    height = graphics->BackBufferHeight();
    flags = graphics->DisplayFlags();
    return true;
}

bool ProfileServices::DisplayModeSize(int32_t& width, int32_t& height) {
    const GraphicsManager* graphics = GraphicsManager::Get();
    // Either a missing manager or a current mode without an entry ends as null here, and then
    // width and height are left untouched.
    const VideoMode* mode = graphics != nullptr ? graphics->VideoModeAt(graphics->CurrentVideoMode()) : nullptr;
    if (mode == nullptr)
        return false;
    width = mode->width;
    height = mode->height;
    return true;
}

void ProfileServices::ApplyDisplayOptions(const GameOptions& options) {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics == nullptr)
        return;
    // Copies just the five display fields into a request of its own, so the graphics layer needs
    // no knowledge of the profile's options.
    GraphicsOptions display;
    display.vsync = options.vsync;
    display.windowed = options.windowed;
    display.width = options.xres;
    display.height = options.yres;
    display.refresh = options.hz;
    graphics->ApplyGraphicsOptions(display);
}

void ProfileServices::SetCategoryVolume(const char* category, float volume) {
    if (AudioManager* audio = AudioManager::Get())
        audio->SetCategoryVolume(Name::Intern(category), volume);
}

void ProfileServices::SetAudioProfanityFilter(bool filter) {
    if (AudioManager* audio = AudioManager::Get())
        audio->EnableBleeping(filter);
}

void ProfileServices::PlayPreviewCue(const char* cue, bool at3D) {
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return;
    SoundCue sound;
    sound.name = Name::Intern(cue);
    // The listener's own position puts the 3D cue at no distance, so the preview is not weakened
    // by range.
    if (at3D)
        audio->PlaySound3D(audio->ListenerPosition(), sound);
    else
        audio->PlaySound(sound);
}

void ProfileServices::SetVideoVolume(float volume) {
    if (VideoPlayer* video = VideoPlayer::Get())
        video->SetVideoVolume(volume);
}

void ProfileServices::SetVideoProfanity(bool allowed) {
    if (VideoPlayer* video = VideoPlayer::Get())
        video->SetProfanity(allowed);
}

// Writes the machine's input records directly; Get answers a reference, so there is no missing
// case to test.
void ProfileServices::SetRumble(bool enabled) { InputRecords::Get().rumbleEnabled = enabled; }

bool ProfileServices::LoadVoiceLanguage(int32_t language) {
    StringTableManager* tables = StringTableManager::Get();
    // A missing manager counts as a failed load, so the caller handles both in the same way.
    return tables != nullptr && tables->LoadVoiceLanguage(language);
}

bool ProfileServices::LoadTextLanguage(int32_t language) {
    StringTableManager* tables = StringTableManager::Get();
    return tables != nullptr && tables->LoadTextLanguage(language);
}

void ProfileServices::MountLocalisationPack(int32_t language) {
    // Without packs there is no language pack to switch.
    if (GetResourceSwitches().usePackfiles)
        Rs_MountLocalizationPack(language);
}

uint32_t ProfileServices::SetupFlags() { return g_setupFlags; }

uint32_t SetCurrentSetupFlags(uint32_t flags) {
    const uint32_t previous = g_setupFlags;
    g_setupFlags = flags;
    g_setupFlagsFilled = true;
    return previous;
}

bool ProfileServices::IsNetworkGame() { return IsMultiplayerGame(); }

double ProfileServices::MatchElapsedSeconds() {
    const GameSession* session = GetCurrentGameSession();
    // Outside a session the time is 0, which a caller cannot tell from a match that has just
    // begun.
    return session != nullptr ? session->MatchTime() : 0.0;
}

ProfileServices& GetProfileServices() { return g_services != nullptr ? *g_services : g_defaults; }

// Answers the raw pointer and not the defaults object, so passing the answer back later restores
// exactly the earlier state, null included.
ProfileServices* SetProfileServices(ProfileServices* services) {
    ProfileServices* previous = g_services;
    g_services = services;
    return previous;
}

YX_SEAM("SetProfileServices", "profile", g_services != nullptr);
YX_SEAM("SetCurrentSetupFlags", "profile", g_setupFlagsFilled);

}  // namespace Yx
