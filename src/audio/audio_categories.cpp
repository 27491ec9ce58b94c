// The audio manager's categories and ducking: one record per category name
// with the factors that multiply into its volume, and the ducking entries
// that lower chosen categories for a while and fade them back.
#include <cmath>
#include <cstring>

#include "audio/audio_manager.h"
#include "core/trace.h"

namespace Yx {

namespace {

// A ducking factor this close to its goal counts as arrived, so UpdateDucking leaves it alone and
// makes no layer call for it.
constexpr float kDuckEpsilon = 0.00001f;
// Ducked by nothing, ever: its sounds follow "Voice" through the layer.
constexpr const char* kVoice3D = "Voice_3D";

// A NaN fails both comparisons and comes back unchanged, which is why the setters test isfinite
// before they clamp.
float Clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

bool IsVoice3D(const char* name) { return name != nullptr && std::strcmp(name, kVoice3D) == 0; }

}  // namespace

// Linear, case-sensitive search. Like FindOrAdd, Bind and ApplyCategory it takes no lock itself;
// the public methods here take m_lock before calling them.
AudioManager::Category* AudioManager::Find(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (Category* category : m_categories)
        if (std::strcmp(category->name.CStr(), name) == 0)
            return category;
    return nullptr;
}

// The cast only shares the loop above, which changes nothing.
const AudioManager::Category* AudioManager::Find(const char* name) const {
    return const_cast<AudioManager*>(this)->Find(name);
}

// Records are made on first use whether or not the layer knows the
// category yet, so that a factor set before its project loads is kept.
AudioManager::Category* AudioManager::FindOrAdd(const Name& name) {
    if (name.IsEmpty() || IsVoice3D(name.CStr()))
        return nullptr;
    if (Category* found = Find(name.CStr()))
        return found;
    auto* category = new (std::nothrow) Category;
    if (category == nullptr)
        return nullptr;
    category->name = name;
    // A negative result means the array could not take the pointer, so the record is freed here
    // instead of leaking.
    if (m_categories.PushBack(category) < 0) {
        delete category;
        return nullptr;
    }
    // May leave the record unbound when the layer does not know the name; its factors, mute and
    // pause then wait for a later Bind.
    Bind(*category);
    return category;
}

// Gives the setters a reference so that they need no null test. Bind is not called on the scratch
// record here, so ApplyCategory has no layer category to send its values to.
AudioManager::Category& AudioManager::FindOrAdd(const char* name) {
    Category* category = name != nullptr ? FindOrAdd(Name::Intern(name)) : nullptr;
    // Refused ("Voice_3D") or out of memory: a scratch record nobody reads.
    return category != nullptr ? *category : m_scratch;
}

// Connects a record to the layer's category of the same name. It returns at once when the audio is
// down or the record is already bound, so it can be repeated until the layer knows the name.
void AudioManager::Bind(Category& category) {
    if (!m_up || category.category != nullptr)
        return;
    AudioEventCategory* layer = nullptr;
    if (m_events->GetCategory(category.name.CStr(), &layer) != kAudioOk || layer == nullptr)
        return;
    // Must be set before ApplyCategory, which returns early while the pointer is null.
    category.category = layer;
    // The layer's own volume has to be read before ApplyCategory overwrites it. A failed, negative
    // or non-finite reading leaves the record's designerVolume as it was.
    float designer = 1.0f;
    if (layer->GetVolume(&designer) == kAudioOk && std::isfinite(designer) && designer >= 0.0f)
        category.designerVolume = designer;
    ApplyCategory(category);
    // Hands over a pause that was requested before the category was bound.
    layer->SetPaused(category.paused);
}

void AudioManager::ApplyCategory(Category& category) {
    if (!m_up || category.category == nullptr)
        return;
    category.category->SetVolume(category.Volume());
}

bool AudioManager::HasCategory(const Name& name) {
    OsLock lock(m_lock);
    if (name.IsEmpty() || IsVoice3D(name.CStr()))
        return false;
    // A record is enough, even one not yet bound. Otherwise the layer is asked, and no record is
    // made by asking.
    if (Find(name.CStr()) != nullptr)
        return true;
    AudioEventCategory* layer = nullptr;
    return m_up && m_events->GetCategory(name.CStr(), &layer) == kAudioOk && layer != nullptr;
}

SoundCategoryRecord* AudioManager::GetCategory(const Name& name) {
    OsLock lock(m_lock);
    if (!m_up)
        return nullptr;
    Category* category = FindOrAdd(name);
    if (category == nullptr)
        return nullptr;
    // A record found by name may date from before the layer knew the category, so binding is tried
    // again; null is returned if it still fails.
    Bind(*category);
    return category->category != nullptr ? category : nullptr;
}

void AudioManager::SetCategoryVolume(const Name& name, float volume) {
    SetCategoryFactor(name.CStr(), kAudioFactorScript, volume);
}

void AudioManager::SetCategoryScale(const Name& name, float scale) {
    OsLock lock(m_lock);
    Category* category = FindOrAdd(name);
    if (category == nullptr || !std::isfinite(scale))
        return;
    // Only the lower end is limited: a scale of 1.5 is kept, while SetCategoryFactor would cut the
    // same value to 1.
    scale = scale < 0.0f ? 0.0f : scale;
    if (category->effectScale == scale)
        return;
    category->effectScale = scale;
    ApplyCategory(*category);
}

void AudioManager::MuteCategory(const Name& name, bool muted) { SetCategoryMuted(name.CStr(), muted); }

// Sets one of the factors behind the category's volume, clamped to 0..1. A bad index or non-finite
// value is ignored, and an unchanged value makes no layer call.
void AudioManager::SetCategoryFactor(const char* name, int factor, float value) {
    OsLock lock(m_lock);
    if (factor < 0 || factor >= kAudioFactorCount || !std::isfinite(value))
        return;
    Category& category = FindOrAdd(name);
    const float clamped = Clamp01(value);
    if (category.factors[factor] == clamped)
        return;
    category.factors[factor] = clamped;
    ApplyCategory(category);
}

// Reading makes no record: an unknown category or a bad index answers 1, the neutral factor.
float AudioManager::CategoryFactor(const char* name, int factor) const {
    OsLock lock(m_lock);
    const Category* found = Find(name);
    return found != nullptr && factor >= 0 && factor < kAudioFactorCount ? found->factors[factor] : 1.0f;
}

float AudioManager::CategoryVolume(const char* name) const {
    OsLock lock(m_lock);
    const Category* found = Find(name);
    return found != nullptr ? found->Volume() : 1.0f;
}

void AudioManager::SetCategoryMuted(const char* name, bool muted) {
    OsLock lock(m_lock);
    Category& category = FindOrAdd(name);
    if (category.muted == muted)
        return;
    category.muted = muted;
    ApplyCategory(category);
}

bool AudioManager::IsCategoryMuted(const char* name) const {
    OsLock lock(m_lock);
    const Category* found = Find(name);
    return found != nullptr && found->muted;
}

void AudioManager::SetCategoryPaused(const char* name, bool paused) {
    OsLock lock(m_lock);
    Category& category = FindOrAdd(name);
    // Pausing is separate from the volume, so it goes straight to the layer; an unbound record
    // keeps it for Bind.
    category.paused = paused;
    if (m_up && category.category != nullptr)
        category.category->SetPaused(paused);
}

bool AudioManager::IsCategoryPaused(const char* name) const {
    OsLock lock(m_lock);
    const Category* found = Find(name);
    return found != nullptr && found->paused;
}

// ---- Ducking

void AudioManager::DuckCategories(const Name* categories, const float* volumes, uint32_t count, float sustain,
                                  float release, int32_t& id) {
    OsLock lock(m_lock);
    DuckingEntry entry;
    float lowest = 1.0f;
    // A null array skips the loop, yet the entry is still added and gets an id.
    for (uint32_t i = 0; i < count && categories != nullptr && volumes != nullptr; ++i) {
        if (IsVoice3D(categories[i].CStr()))
            continue;
        FindOrAdd(categories[i]);  // so the fade can reach it
        // A non-finite volume becomes 1, which lowers nothing.
        const float volume = std::isfinite(volumes[i]) ? Clamp01(volumes[i]) : 1.0f;
        entry.categories.PushBack(categories[i]);
        entry.volumes.PushBack(volume);
        lowest = volume < lowest ? volume : lowest;
    }
    // A sustain of -1 means no countdown: the entry holds until StopDucking removes it.
    entry.sustain = std::isfinite(sustain) ? sustain : -1.0f;
    entry.release = std::isfinite(release) ? release : -1.0f;
    // The deepest duck sets one rate for the whole entry. With volumes 0.2 and 0.6 and a release
    // of 2, the rate is (1 - 0.2) / 2 = 0.4, so the first category needs the full 2 to return to 1
    // and the second only 1.
    entry.rate = entry.release == -1.0f || entry.release <= 0.0f ? kDefaultDuckRate : (1.0f - lowest) / entry.release;
    entry.id = m_nextDuckingId++;
    id = entry.id;
    m_ducking.PushBack(std::move(entry));
}

void AudioManager::DuckCategories(const char* const* categories, const float* volumes, const float* fadeTimes,
                                  uint32_t count, int32_t& id) {
    Array<Name> names;
    for (uint32_t i = 0; i < count && categories != nullptr; ++i)
        names.PushBack(Name::Intern(categories[i]));
    // Only the first fade time is used, as the release for the whole entry; the sustain passed
    // below is -1, so the duck holds until stopped.
    const float release = count > 0 && fadeTimes != nullptr ? fadeTimes[0] : -1.0f;
    DuckCategories(names.Data(), volumes, names.Count(), -1.0f, release, id);
}

void AudioManager::StopDucking(int32_t id) {
    OsLock lock(m_lock);
    if (id == -1)
        return;
    for (uint32_t i = 0; i < m_ducking.Count(); ++i)
        if (m_ducking[i].id == id) {
            // The factors are not touched here. The next UpdateDucking finds no target from this
            // entry and, unless another entry holds the category, raises it at the default rate.
            m_ducking.RemoveAtSwap(i);
            return;
        }
}

// Puts an entry back into its holding phase with a new sustain, even if it was already releasing,
// so its categories head down again. An unknown id does nothing.
void AudioManager::RestartDucking(int32_t id, const SoundProperties& properties) {
    OsLock lock(m_lock);
    for (DuckingEntry& entry : m_ducking)
        if (entry.id == id) {
            entry.sustain = properties.duckingSustainTime;
            entry.releasing = false;
        }
}

uint32_t AudioManager::DuckingCount() const {
    OsLock lock(m_lock);
    return m_ducking.Count();
}

void AudioManager::DuckMusicAndEffects(int32_t& id) {
    static const char* const kCategories[] = {"music", "FX"};
    static const float kVolumes[] = {0.0f, 0.0f};
    static const float kFadeTimes[] = {-1.0f, -1.0f};
    DuckCategories(kCategories, kVolumes, kFadeTimes, 2, id);
}

// Gathers one target per category from the live entries while advancing their timers, then moves
// each record's ducking factor towards its target by a limited step.
void AudioManager::UpdateDucking(float step) {
    OsLock lock(m_lock);
    // Rebuilt each update; a handful of categories at most.
    struct Target {
        Name name;
        float target;
        float rate;
    };
    Array<Target> targets;
    const auto find = [&targets](const Name& name) -> Target* {
        for (Target& target : targets)
            if (target.name == name)
                return &target;
        return nullptr;
    };
    for (uint32_t i = 0; i < m_ducking.Count();) {
        DuckingEntry& entry = m_ducking[i];
        // Written as a negated comparison so that a NaN sustain also ends the entry. The swap
        // brings another entry into this slot, so the index stays put.
        if (!(entry.sustain > 0.0f) && entry.sustain != -1.0f) {
            m_ducking.RemoveAtSwap(i);
            continue;
        }
        for (uint32_t c = 0; c < entry.categories.Count(); ++c) {
            Target* target = find(entry.categories[c]);
            if (target == nullptr)
                targets.PushBack(Target{entry.categories[c], entry.releasing ? 1.0f : entry.volumes[c],
                                        entry.releasing ? entry.rate : kDefaultDuckRate});
            else if (entry.volumes[c] < target->target)
                target->target = entry.volumes[c];
        }
        // Counted after the targets were gathered, so a change of phase shows in the next update.
        // With a sustain of 0.5 and steps of 0.2 the third update goes below 0 and starts the
        // release, whose length then becomes the new countdown.
        if (entry.sustain != -1.0f) {
            entry.sustain -= step;
            if (!entry.releasing && entry.sustain < 0.0f) {
                entry.releasing = true;
                // A release of -1 (the default rate) would read as "hold
                // until stopped" and keep the entry for ever: it ends now and
                // the categories rise at the default rate.
                entry.sustain = entry.release > 0.0f ? entry.release : 0.0f;
            }
        }
        ++i;
    }
    // Visits every record, not just the targeted ones: a category without a target heads for 1,
    // which is how a stopped duck fades out.
    for (Category* category : m_categories) {
        const Target* target = find(category->name);
        const float goal = target != nullptr ? target->target : 1.0f;
        float& duck = category->factors[kAudioFactorDucking];
        if (std::fabs(goal - duck) <= kDuckEpsilon)
            continue;
        // Limits the move per update. At rate 0.4 and step 0.1 the limit is 0.04, so a factor of
        // 0.2 heading for 1 becomes 0.24; a smaller remaining difference is taken whole and lands
        // on the goal.
        const float maxStep = (target != nullptr ? target->rate : kDefaultDuckRate) * step;
        float change = goal - duck;
        change = change > maxStep ? maxStep : (change < -maxStep ? -maxStep : change);
        duck = Clamp01(duck + change);
        ApplyCategory(*category);
    }
}

}  // namespace Yx
