// The game application's object, the frame's wait budget and the network
// fade, and the helpers its start-up, frame and shut-down share.
#include "app/game_app.h"

#include <cmath>

#include "app/game_app_internal.h"
#include "audio/audio_manager.h"
#include "core/process_end.h"
#include "object/script/script_state.h"
#include "physics/components/impact_effects_data.h"
#include "platform/input/sdl_devices.h"
#include "platform/os/os_time.h"
#include "render/device/graphics_manager.h"

namespace Yx {

namespace {

// The sound half of the impact effects' services: 3-D sounds through the
// audio manager, their handles passed as the manager's tokens.
uint64_t PlayImpactSound(const SoundCue& cue, const vec3& position) {
    AudioManager* audio = AudioManager::Get();
    return audio != nullptr ? AudioManager::HandleToken(audio->PlaySound3D(position, cue)) : 0;
}

void SetImpactSoundParameter(uint64_t token, const char* name, float value) {
    AudioManager* audio = AudioManager::Get();
    SoundInstance* sound = audio != nullptr ? ResolveSound(audio->HandleFromToken(token)) : nullptr;
    if (sound != nullptr)
        sound->SetParameter(SoundCue{sound->CueName()}.GetParameterIndex(name), value);
}

constexpr uint32_t kMaxCostMs = 30;
constexpr int32_t kMinWaitBudgetMs = 1;
// Sound fades with the screen: silent from 90 % faded.
constexpr float kFadeFloor = 0.1f;
constexpr float kFadeScale = 1.1111112f;
constexpr float kFadeExponent = 0.6f;

}  // namespace

namespace game_app_internal {

void InstallImpactSounds(bool install) {
    ImpactEffectServices services = GetImpactEffectServices();
    services.playSound3D = install ? &PlayImpactSound : nullptr;
    services.setSoundParameter = install ? &SetImpactSoundParameter : nullptr;
    SetImpactEffectServices(services);
}

GameApp* g_gameApp = nullptr;

// Waits on the main thread keep the window answering, while there is one
// (waits at shut-down, such as the level's unload, come after it is gone).
void AppPump() {
    const GameApp* app = GameApp::Get();
    if (app != nullptr && app->IsWindowGone())
        return;
    if (GraphicsManager* device = GraphicsManager::Get())
        device->PumpMessages(PumpForm::kStandAsideInWindowFrame);
}

}  // namespace game_app_internal

int32_t FrameWaitBudgetMs(float updateCost, float buildCost, float submitCost) {
    // Each term truncated on its own; a cost that is not a number or huge
    // counts as the whole tick.
    auto ms = [](float seconds) -> int32_t {
        if (!(seconds >= 0.0f))
            return 0;
        const float value = seconds * 1000.0f;
        return value >= float(kMaxCostMs + 3) ? int32_t(kMaxCostMs + 3) : int32_t(value);
    };
    const int32_t tickMs = int32_t(kGameTickLength * 1000.0f);
    int32_t budget = tickMs - ms(updateCost) - ms(buildCost) - ms(submitCost) - 1;
    if (budget < kMinWaitBudgetMs)
        budget = kMinWaitBudgetMs;
    if (budget > int32_t(kMaxCostMs))
        budget = int32_t(kMaxCostMs);
    return budget;
}

float NetworkFadeWeight(float fade) {
    float linear = (1.0f - fade - kFadeFloor) * kFadeScale;
    if (!(linear > 0.0f))
        return 0.0f;
    if (linear > 1.0f)
        linear = 1.0f;
    return std::pow(linear, kFadeExponent);
}

GameApp::GameApp() {
    if (g_gameApp == nullptr)
        g_gameApp = this;
}

GameApp::~GameApp() {
    if (g_gameApp == this) {
        g_gameApp = nullptr;
        SetProcessEndHandler(nullptr);
    }
}

GameApp* GameApp::Get() { return g_gameApp; }

lua_State* GameApp::ScriptL() const { return m_scriptState != nullptr ? m_scriptState->L() : nullptr; }

void GameApp::FoldCost(float& average, uint64_t startCycles) const {
    const double seconds = double(OsReadCycleCounter() - startCycles) * SecondsPerCycle();
    average = float(seconds) * (1.0f - m_smoothing) + average * m_smoothing;
}

}  // namespace Yx
