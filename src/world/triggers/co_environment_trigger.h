// Environment volumes: while player index 0 stands inside, a volume adds a
// climate layer, an audio-environment entry and a render-settings override,
// each weighted by how deep the player is (0 at the surface, 1 at the edge
// width inside), or replaces the default climate and audio environment for
// good. CoMetaEnvironment applies one set of overrides for a group of
// environment triggers, with the player's weights in its occupied members
// summed (at most 1).
//
// Lock-step: the climate layers and their weights are simulation and depend
// only on player index 0's position, the data and the tick; the audio
// entries, reverb zones and render overrides are presentation that nothing
// in the simulation reads. Threading: the simulation thread. A steady tick
// inside allocates nothing.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "render/scene/settings_override.h"
#include "world/climate/climate_manager.h"
#include "world/triggers/co_player_trigger.h"

namespace Yx {

class AttributeModifier;
class AudioEventReverb;

// The overrides one volume or group applies, and their handles.
struct EnvironmentOverrides {
    ClimateRef climate;
    ClimateLayerHandle climateLayer;
    AudioEnvironmentRef audioEnvironment;
    AudioEnvironmentHandle audioEntry;
    Array<AttributeModifier*> postModifiers;  // owned
    Array<AttributeModifier*> fogModifiers;   // owned
    Array<AttributeModifier*> perfModifiers;  // owned
    SettingsOverride::Handle settings;

    bool HasModifiers() const;
    // Registers the render override with weight, replacing a previous one;
    // nothing without modifiers.
    void AddSettings(float weight);
    // Writes weight into whichever of the three is live; answers whether
    // all that should be live are.
    bool SetWeight(float weight);
    // SetWeight, pushing first whichever is not live (a null climate or
    // environment pushes nothing).
    void Apply(float weight);
    void Remove();
    void DeleteModifiers();
};

class CoEnvironmentTrigger : public CoPlayerTrigger {
    YX_RTTI_DECLARE(CoEnvironmentTrigger)
public:
    static const AttributeList& GetAttributeList();

    CoEnvironmentTrigger();
    ~CoEnvironmentTrigger() override;

    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    void OnActiveChanged() override;
    void NotifyListeners(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& exited) override;

    // How deep entity is inside, over the edge width: 0 to 1; 0 without an
    // entity, at or outside the surface, and for a NaN distance.
    float GetDepthWeight(Entity* entity);
    // Removes the climate layer, audio entry and render override, and
    // forgets the tracked player.
    void RemoveOverrides();

    float GetEdgeWidth() const { return 1.0f / m_inverseEdgeWidth; }
    // Stores 1 / max(width, 0.001); NaN takes 0.001.
    void SetEdgeWidth(float width);
    EnvironmentOverrides& Overrides() { return m_overrides; }
    bool SetsDefaultClimate() const { return m_setDefaultClimate; }
    void SetDefaultClimate(bool value) { m_setDefaultClimate = value; }
    bool SetsDefaultAudioEnvironment() const { return m_setDefaultAudio; }
    void SetDefaultAudioEnvironment(bool value) { m_setDefaultAudio = value; }
    Entity* GetTrackedEntity() const { return m_tracked.Peek(); }
    AudioEventReverb* GetReverbZone() const { return m_reverbZone; }

private:
    EnvironmentOverrides m_overrides;
    bool m_setDefaultClimate = false;
    bool m_setDefaultAudio = false;
    AudioEventReverb* m_reverbZone = nullptr;
    EntityRef m_tracked;
    float m_inverseEdgeWidth = 0.1f;
};

class CoMetaEnvironment : public Component, public ITriggerVolumeListener {
    YX_RTTI_DECLARE(CoMetaEnvironment)
public:
    static const AttributeList& GetAttributeList();

    CoMetaEnvironment();
    ~CoMetaEnvironment() override;

    void OnRemoved() override;
    void Tick(float dt) override;
    void OnTriggerVolumeChanged(CoTriggerVolume& volume, const Array<TrackedEntry>& entered,
                                const Array<TrackedEntry>& exited) override;

    Array<EntityRef> GetEnvironmentTriggers() const;
    // Drops every entry (its reverb zone and listener registration) and
    // appends a fresh one per trigger.
    void SetEnvironmentTriggers(const Array<EntityRef>& triggers);
    EnvironmentOverrides& Overrides() { return m_overrides; }
    // The members' occupant counts as last known (tests and diagnostics).
    int32_t OccupantCount(uint32_t entry) const { return m_entries[entry].occupants; }

private:
    struct Entry {
        EntityRef trigger;
        AudioEventReverb* reverbZone = nullptr;
        int32_t occupants = 0;  // never below 0
        bool registered = false;
    };
    void DropEntries();

    Array<Entry> m_entries;
    EnvironmentOverrides m_overrides;
};

}  // namespace Yx
