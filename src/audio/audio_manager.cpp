#include "audio/audio_manager.h"

#include <cstring>

#include "core/trace.h"

namespace Yx {

namespace {

AudioManager* g_audio = nullptr;

}  // namespace

AudioManager::AudioManager() {
    if (g_audio == nullptr)
        g_audio = this;
}

AudioManager::~AudioManager() {
    Shutdown();
    if (g_audio == this)
        g_audio = nullptr;
}

AudioManager* AudioManager::Get() { return g_audio; }

bool AudioManager::Init(const AudioStartSettings& settings) {
    m_running = settings.enabled;
    if (m_running)
        Trace::Printf(TT_Sound, TL_Info, "Audio started (no output device)");
    return m_running;
}

void AudioManager::Shutdown() { m_running = false; }

void AudioManager::Update(float) {
    if (m_running)
        ++m_updates;
}

void AudioManager::StopAllSounds(bool) {}

AudioManager::Category* AudioManager::Find(const char* name) {
    for (Category& category : m_categories)
        if (std::strcmp(category.name.CStr(), name) == 0)
            return &category;
    return nullptr;
}

const AudioManager::Category* AudioManager::Find(const char* name) const {
    return const_cast<AudioManager*>(this)->Find(name);
}

AudioManager::Category& AudioManager::FindOrAdd(const char* name) {
    if (Category* found = Find(name))
        return *found;
    Category category;
    category.name = name;
    const int32_t index = m_categories.PushBack(category);
    // Out of memory: the change goes to a scratch category nobody reads.
    return index >= 0 ? m_categories[uint32_t(index)] : m_scratch;
}

void AudioManager::SetCategoryFactor(const char* category, int factor, float value) {
    if (factor < 0 || factor >= kAudioFactorCount)
        return;
    FindOrAdd(category).factors[factor] = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

float AudioManager::CategoryFactor(const char* category, int factor) const {
    const Category* found = Find(category);
    return found != nullptr && factor >= 0 && factor < kAudioFactorCount ? found->factors[factor] : 1.0f;
}

float AudioManager::CategoryVolume(const char* category) const {
    const Category* found = Find(category);
    if (found == nullptr)
        return 1.0f;
    if (found->muted)
        return 0.0f;
    float volume = 1.0f;
    for (float factor : found->factors)
        volume *= factor;
    return volume;
}

void AudioManager::SetCategoryMuted(const char* category, bool muted) { FindOrAdd(category).muted = muted; }

bool AudioManager::IsCategoryMuted(const char* category) const {
    const Category* found = Find(category);
    return found != nullptr && found->muted;
}

void AudioManager::SetCategoryPaused(const char* category, bool paused) { FindOrAdd(category).paused = paused; }

bool AudioManager::IsCategoryPaused(const char* category) const {
    const Category* found = Find(category);
    return found != nullptr && found->paused;
}

}  // namespace Yx
