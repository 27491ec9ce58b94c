// ProfileServices: everything the player profile changes or asks outside
// itself when it applies options, loads languages and looks at the current
// game. The defaults call the services below the profile (the graphics
// manager, the audio manager, the video player, the lock-step input
// records, the string tables, the pack mounts, the current game session);
// what sits above it (the render settings, the Flash interface's profanity
// filter, the desync-report upload switch) is a slot the application fills
// by installing a derived object at start-up. Tests install a recording
// double.
//
// Machine-local: nothing here reaches the Game world, which sees options
// only through the lock-step input. Main thread.
#pragma once
#include <cstdint>

namespace Yx {

struct GameOptions;

class ProfileServices {
public:
    virtual ~ProfileServices() = default;

    // ---- The graphics layer.
    // The back buffer's size and the display flags (bit 0 vsync, bit 2 full
    // screen); false without a graphics manager (then nothing is written).
    virtual bool DisplayState(int32_t& width, int32_t& height, uint32_t& flags);
    // The size of the current display mode; false without one.
    virtual bool DisplayModeSize(int32_t& width, int32_t& height);
    // The display options as a request (vsync, window toggle, pending mode):
    // the graphics layer keeps its own mode list and ignores a mode it lacks.
    virtual void ApplyDisplayOptions(const GameOptions& options);
    // ---- The render settings (above the profile: the application's).
    // Gamma from Brightness, and the shadow, ambient occlusion, edge
    // smoothing and bloom switches.
    virtual void ApplyRenderSettings(const GameOptions& options) {}
    // ---- Sound.
    // The user volume of an audio category ("Voice", "FX", "music").
    virtual void SetCategoryVolume(const char* category, float volume);
    // On: marked words are bleeped.
    virtual void SetAudioProfanityFilter(bool filter);
    // Plays a preview cue once: in 2D, or in 3D at the listener's position.
    virtual void PlayPreviewCue(const char* cue, bool at3D);
    // ---- The full-screen video player, when it exists.
    virtual void SetVideoVolume(float volume);
    virtual void SetVideoProfanity(bool allowed);
    // ---- Lock-step input: whether this machine's pads rumble.
    virtual void SetRumble(bool enabled);
    // ---- The Flash interface's filter (above the profile).
    virtual void SetUiProfanityFilter(bool filter) {}
    // ---- Languages.
    virtual bool LoadVoiceLanguage(int32_t language);
    virtual bool LoadTextLanguage(int32_t language);
    virtual void MountLocalisationPack(int32_t language);
    // ---- The current game.
    // The current game's setup flags (bit 15: no saves): the word the
    // session layer set with SetCurrentSetupFlags.
    virtual uint32_t SetupFlags();
    virtual bool IsNetworkGame();
    // The current network game's desync-report upload switch (above the
    // profile: the application's).
    virtual void SetUploadReports(bool upload) {}
    // The current network game's elapsed match time in seconds; 0 without.
    virtual double MatchElapsedSeconds();
};

// Setup flag: the game is played without saves.
inline constexpr uint32_t kSetupFlag_NoSaves = 0x8000;

// The current game's setup flags word, set by the session layer when a
// game is set up (0: none set, saves allowed); answers the previous word.
uint32_t SetCurrentSetupFlags(uint32_t flags);

// The installed services; the defaults without one.
ProfileServices& GetProfileServices();
// Installs services (null: the defaults); answers the previous ones (null
// for the defaults). Not owned.
ProfileServices* SetProfileServices(ProfileServices* services);

}  // namespace Yx
