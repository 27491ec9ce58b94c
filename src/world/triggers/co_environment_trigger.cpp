/*
 * Lays climate, sound and render overrides over the world's settings while a volume is occupied.
 * CoEnvironmentTrigger pushes them when the first player arrives, rescales them each tick by that
 * player's depth and removes them when the player leaves. CoMetaEnvironment shares one set of
 * overrides among several triggers, listening to them and weighting the set by their summed depth
 * weights. Both keep an EnvironmentOverrides, which holds the handles of what was pushed.
 * Overrides must be removed before their modifiers are deleted, because the scene was given those
 * modifiers.
 */
#include "world/triggers/co_environment_trigger.h"

#include "audio/audio_manager.h"
#include "core/trace.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/attribute_modifier.h"
#include "object/reflection/rtti_define.h"
#include "platform/audio/audio_event_system.h"
#include "render/scene/scene_graph.h"
#include "world/triggers/trigger_rules.h"

namespace Yx {

YX_RTTI_DEFINE(CoEnvironmentTrigger, CoPlayerTrigger)
YX_RTTI_DEFINE(CoMetaEnvironment, Component)

namespace {

// Reverb zones fade in from 90% of the shape's smallest half extent.
constexpr float kReverbZoneInner = 0.9f;
// OnAdded makes no reverb zone for a shape whose bounding radius is not above this.
constexpr float kMinRadiusForReverb = 0.00001f;

// Appended to the sync trace's current line: the text, a blank, a line feed.
template <size_t N>
void AppendTrace(const char (&text)[N]) {
    // N counts the literal's closing zero, so a text of 3 characters has N = 4 and appends 3.
    if (SyncTraceSink* trace = GetSyncTraceSink())
        trace->Append(text, uint32_t(N - 1));
}

ModifierDescriptions Described(const Array<AttributeModifier*>& modifiers) {
    ModifierDescriptions out(kMEMTAG_Level);
    for (const AttributeModifier* modifier : modifiers)
        out.PushBack(modifier);
    return out;
}

// A zone of environment's reverb preset around position; none when the
// environment cannot be obtained or names no preset.
AudioEventReverb* MakeReverbZone(const AudioEnvironmentRef& ref, const vec3& position, float minHalfExtent) {
    AudioManager* audio = AudioManager::Get();
    const AudioEnvironment* environment = ref.IsValid() ? ref.Get() : nullptr;
    if (audio == nullptr || environment == nullptr || environment->reverbPreset.IsEmpty())
        return nullptr;
    // Stays null when the manager makes no zone, and the callers take null to mean none.
    AudioEventReverb* zone = nullptr;
    // A half extent of 10 gives the radii 9 and 10, so the fade fills the outermost 1.
    audio->CreateReverbZone(environment->reverbPreset, &zone, position, kReverbZoneInner * minHalfExtent,
                            minHalfExtent);
    return zone;
}

// Takes the pointer by reference and nulls it, so the destructor can call this again after
// OnRemoved without a second release.
void DestroyReverbZone(AudioEventReverb*& zone) {
    if (zone != nullptr)
        zone->Release();
    zone = nullptr;
}

template <class C>
void DeclareOverrides(AttributeDeclarer<C>& d, EnvironmentOverrides C::*overrides) {
    // The attributes take offsets from the start of the component, so the offset of the overrides
    // member is added to that of each array inside it. With the overrides at 64 and an array at
    // 16, the attribute lies at 80.
    const size_t base = MemberOffset<C>(overrides);
    d.Add(new ReferenceAttribute<Array<AttributeModifier*>>(
        base + offsetof(EnvironmentOverrides, postModifiers), "PostModifiers"));
    d.Add(new ReferenceAttribute<Array<AttributeModifier*>>(base + offsetof(EnvironmentOverrides, fogModifiers),
                                                            "FogModifiers"));
    d.Add(new ReferenceAttribute<Array<AttributeModifier*>>(
        base + offsetof(EnvironmentOverrides, perfModifiers), "PerfModifiers"));
}

// The volume's name for the log lines of a player's arrival and departure.
const char* OwnerName(const Component& component) {
    const Entity* entity = component.GetEntity();
    return entity != nullptr ? entity->GetName().CStr() : "?";
}

}  // namespace

// ---- EnvironmentOverrides

bool EnvironmentOverrides::HasModifiers() const {
    return !postModifiers.IsEmpty() || !fogModifiers.IsEmpty() || !perfModifiers.IsEmpty();
}

void EnvironmentOverrides::AddSettings(float weight) {
    SceneGraph* scene = SceneGraph::Get();
    // The settings handle is filled in through its address; SetWeight and Remove later reach the
    // override by it.
    if (scene != nullptr && HasModifiers())
        scene->AddSettingsOverride(Described(perfModifiers), Described(postModifiers), &settings,
                                   Described(fogModifiers), weight, false);
}

// Meant to be called every tick. While everything configured is live, SetWeight does all the work;
// otherwise the missing parts are pushed, each tested by its own handle so that the live ones are
// not pushed twice.
void EnvironmentOverrides::Apply(float weight) {
    if (SetWeight(weight))
        return;
    if (ClimateManager* manager = ClimateManager::Get()) {
        if (manager->Resolve(climateLayer) == nullptr)
            manager->PushClimate(climate, climateLayer, weight);
        if (manager->Resolve(audioEntry) == nullptr)
            manager->PushAudioEnvironment(audioEnvironment, audioEntry, weight);
    }
    if (settings.Get() == nullptr)
        AddSettings(weight);
    // Gives old and new parts the same weight. The result is ignored because a part that is still
    // missing makes the next Apply try again.
    SetWeight(weight);
}

// Writes the weight to the parts that are live and answers whether any configured part is missing
// (false if so). A part that is not configured may be absent: with only a climate set, the answer
// depends on the climate layer alone. Without a climate manager, a valid climate or audio
// reference gives false.
bool EnvironmentOverrides::SetWeight(float weight) {
    bool live = true;
    ClimateManager* manager = ClimateManager::Get();
    if (ClimateLayer* layer = manager != nullptr ? manager->Resolve(climateLayer) : nullptr)
        layer->weight = weight;
    else
        live = live && !climate.IsValid();
    if (AudioEnvironmentEntry* entry = manager != nullptr ? manager->Resolve(audioEntry) : nullptr)
        entry->weight = weight;
    else
        live = live && !audioEnvironment.IsValid();
    if (SettingsOverride* override = settings.Get())
        override->weight = weight;
    else
        live = live && !HasModifiers();
    return live;
}

// May be called with nothing pushed, as CoMetaEnvironment does on every tick while its members are
// empty. The climate and audio handles are reset even without a manager, so that no stale handle
// is resolved later.
void EnvironmentOverrides::Remove() {
    if (ClimateManager* manager = ClimateManager::Get()) {
        manager->RemoveClimate(climateLayer);
        manager->RemoveAudioEnvironment(audioEntry);
    }
    climateLayer = ClimateLayerHandle();
    audioEntry = AudioEnvironmentHandle();
    if (SceneGraph* scene = SceneGraph::Get())
        scene->RemoveSettingsOverride(settings);
    settings = SettingsOverride::Handle();
}

void EnvironmentOverrides::DeleteModifiers() {
    for (Array<AttributeModifier*>* modifiers : {&postModifiers, &fogModifiers, &perfModifiers}) {
        for (AttributeModifier* modifier : *modifiers)
            delete modifier;
        // Both components delete from OnRemoved and again from the destructor; emptying the array
        // leaves the second call nothing to delete.
        modifiers->Clear();
    }
}

// ---- CoEnvironmentTrigger

const AttributeList& CoEnvironmentTrigger::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoEnvironmentTrigger, CoPlayerTrigger>([](AttributeDeclarer<CoEnvironmentTrigger>& d) {
        using C = CoEnvironmentTrigger;
        const size_t overrides = MemberOffset<C>(&C::m_overrides);
        d.Add(new ReferenceAttribute<ClimateRef>(overrides + offsetof(EnvironmentOverrides, climate),
                                                 "ClimateOverride"));
        d.Member("SetDefaultClimate", &C::m_setDefaultClimate);
        // The component stores the inverse of the width, so the attribute needs accessors; a plain
        // member would expose the inverse in the data.
        d.Accessor<float>(
            "EdgeWidth", [](const C& c) { return c.GetEdgeWidth(); }, [](C& c, const float& v) { c.SetEdgeWidth(v); });
        d.Add(new ReferenceAttribute<AudioEnvironmentRef>(
            overrides + offsetof(EnvironmentOverrides, audioEnvironment), "AudioEnvironment"));
        d.Member("SetDefaultAudioEnvironment", &C::m_setDefaultAudio);
        DeclareOverrides(d, &C::m_overrides);
    });
}

CoEnvironmentTrigger::CoEnvironmentTrigger() = default;

CoEnvironmentTrigger::~CoEnvironmentTrigger() {
    DestroyReverbZone(m_reverbZone);
    m_overrides.DeleteModifiers();  // a trigger never added still owns its modifiers
}

void CoEnvironmentTrigger::SetEdgeWidth(float width) { m_inverseEdgeWidth = InverseEdgeWidth(width); }

float CoEnvironmentTrigger::GetDepthWeight(Entity* entity) { return DepthWeight(*this, entity, m_inverseEdgeWidth); }

void CoEnvironmentTrigger::RemoveOverrides() {
    m_overrides.Remove();
    // With nobody tracked, Tick leaves the weights alone until the next arrival.
    m_tracked.Reset();
}

void CoEnvironmentTrigger::OnAdded() {
    CoPlayerTrigger::OnAdded();
    // The zone is placed once, from the transform at this moment. The null test keeps a zone that
    // already exists from being overwritten and never released.
    if (m_overrides.audioEnvironment.IsValid() && GetBoundingRadius() > kMinRadiusForReverb && m_reverbZone == nullptr)
        m_reverbZone = MakeReverbZone(m_overrides.audioEnvironment, GetAbsTransform().position, GetMinHalfExtent());
}

void CoEnvironmentTrigger::OnRemoved() {
    // Comes first, while the modifiers still exist; deleting them earlier could leave the scene's
    // override pointing at freed memory.
    RemoveOverrides();
    DestroyReverbZone(m_reverbZone);
    m_overrides.DeleteModifiers();
    CoPlayerTrigger::OnRemoved();
}

void CoEnvironmentTrigger::OnActiveChanged() {
    CoPlayerTrigger::OnActiveChanged();
    // A trigger deactivated while occupied empties without a notice, so the exit branch of
    // NotifyListeners cannot be relied on to take the overrides away.
    RemoveOverrides();
}

// Exits are handled before entries, so a player named in both lists of one notice ends up with the
// overrides in force.
void CoEnvironmentTrigger::NotifyListeners(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& exited) {
    CoTriggerVolume::NotifyListeners(entered, exited);
    AppendTrace("Climate entities changed \n");
    const Entity* tracked = m_tracked.Get();
    for (const TrackedEntry& entry : exited) {
        const Entity* entity = entry.entity.Peek();
        // An entity that no longer resolves cannot be compared with the tracked one, so its exit
        // is treated as the tracked player's.
        if (entity == nullptr || entity == tracked) {
            RemoveOverrides();
            Trace::Printf(TT_Gameplay, TL_Info, "Environment %s: left", OwnerName(*this));
            break;
        }
    }
    if (entered.IsEmpty())
        return;
    // The overrides follow the first player alone; the arrival of another player or a further
    // tracked entity changes nothing from here on.
    Entity* player = FirstPlayerEntity();
    bool arrived = false;
    for (const TrackedEntry& entry : entered)
        arrived = arrived || (player != nullptr && entry.entity.Peek() == player);
    if (!arrived)
        return;
    const float weight = GetDepthWeight(player);
    ClimateManager* climate = ClimateManager::Get();
    if (climate != nullptr && m_setDefaultClimate) {
        AppendTrace("Set Climate \n");
        // Changes the default layer instead of pushing one of its own. RemoveOverrides works on
        // climateLayer, so this climate stays after the player has left.
        climate->SetClimate(climate->DefaultLayer(), m_overrides.climate, false);
        climate->UpdateClimate(0.0f);
    } else if (climate != nullptr) {
        climate->PushClimate(m_overrides.climate, m_overrides.climateLayer, weight);
    }
    // Chosen apart from the climate, so a trigger can set a lasting sound environment and still
    // push its climate as a weighted layer.
    if (climate != nullptr && m_setDefaultAudio)
        climate->SetAudioEnvironment(m_overrides.audioEnvironment);
    else if (climate != nullptr)
        climate->PushAudioEnvironment(m_overrides.audioEnvironment, m_overrides.audioEntry, weight);
    m_overrides.AddSettings(weight);  // replaces a previous one
    // From here on Tick follows this entity's depth, and its exit removes the overrides.
    m_tracked.Set(player);
    Trace::Printf(TT_Gameplay, TL_Info, "Environment %s: %s climate, %s audio environment (weight %.2f)",
                  OwnerName(*this), m_overrides.climate.IsValid() ? "its" : "no",
                  m_overrides.audioEnvironment.IsValid() ? "its" : "no", double(weight));
}

void CoEnvironmentTrigger::Tick(float dt) {
    CoPlayerTrigger::Tick(dt);
    const EntityHandle tracked = m_tracked.Handle();
    // The handle of a default EntityRef stands for nobody tracked.
    if (tracked == EntityRef().Handle())
        return;
    for (const TrackedEntry& entry : GetOccupants()) {
        if (entry.entity.Handle() == tracked) {
            // Reached only while the tracked player is still an occupant; otherwise the last
            // weight stays until the overrides are removed. Unlike Apply, this does not push again
            // a part that has gone missing.
            m_overrides.SetWeight(GetDepthWeight(m_tracked.Get()));
            return;
        }
    }
}

// ---- CoMetaEnvironment

const AttributeList& CoMetaEnvironment::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoMetaEnvironment, Component>([](AttributeDeclarer<CoMetaEnvironment>& d) {
        using C = CoMetaEnvironment;
        // Goes through the setter because each entry also carries a listener registration and a
        // reverb zone, which must be undone before the list is replaced.
        d.Accessor<Array<EntityRef>>(
            "EnvironmentTriggers", [](const C& c) { return c.GetEnvironmentTriggers(); },
            [](C& c, const Array<EntityRef>& v) { c.SetEnvironmentTriggers(v); });
        const size_t overrides = MemberOffset<C>(&C::m_overrides);
        d.Add(new ReferenceAttribute<ClimateRef>(overrides + offsetof(EnvironmentOverrides, climate),
                                                 "ClimateOverride"));
        d.Add(new ReferenceAttribute<AudioEnvironmentRef>(
            overrides + offsetof(EnvironmentOverrides, audioEnvironment), "AudioEnvironment"));
        DeclareOverrides(d, &C::m_overrides);
    });
}

CoMetaEnvironment::CoMetaEnvironment() = default;

CoMetaEnvironment::~CoMetaEnvironment() {
    // The listener base leaves every volume itself; the members' entities
    // may be gone with their world by now, so none is resolved here.
    for (Entry& entry : m_entries)
        DestroyReverbZone(entry.reverbZone);
    m_overrides.DeleteModifiers();
}

Array<EntityRef> CoMetaEnvironment::GetEnvironmentTriggers() const {
    Array<EntityRef> out;
    for (const Entry& entry : m_entries)
        out.PushBack(entry.trigger);
    return out;
}

// New entries start unregistered and Tick connects them once their entities resolve, so the list
// may be set before the member entities exist.
void CoMetaEnvironment::SetEnvironmentTriggers(const Array<EntityRef>& triggers) {
    DropEntries();
    for (const EntityRef& trigger : triggers) {
        Entry entry;
        entry.trigger = trigger;
        m_entries.PushBack(entry);
    }
}

void CoMetaEnvironment::DropEntries() {
    for (Entry& entry : m_entries) {
        DestroyReverbZone(entry.reverbZone);
        // A member that never registered, or whose entity is gone, has no listener to remove, but
        // its zone is released in either case.
        Entity* entity = entry.registered ? entry.trigger.Get() : nullptr;
        if (auto* trigger = entity != nullptr ? entity->GetComponent<CoEnvironmentTrigger>() : nullptr)
            trigger->RemoveListener(*this);
    }
    m_entries.Clear();
}

void CoMetaEnvironment::OnRemoved() {
    // The overrides go before the modifiers they were built from, and the members are left so that
    // no later notice reaches this component.
    m_overrides.Remove();
    DropEntries();
    m_overrides.DeleteModifiers();
    Component::OnRemoved();
}

// Sums the depth weights of the occupied members into one weight: 0.25 and 0.5 give 0.75, while
// 0.7 and 0.6 give 1.3, which is capped at 1. Occupancy is kept apart from the weight, so an
// occupied member at weight 0 still keeps the overrides in place.
void CoMetaEnvironment::Tick(float dt) {
    Component::Tick(dt);
    float weight = 0.0f;
    bool any = false;
    for (Entry& entry : m_entries) {
        Entity* entity = entry.trigger.Get();
        if (entity == nullptr)
            continue;
        auto* trigger = entity->GetComponent<CoEnvironmentTrigger>();
        if (!entry.registered) {
            if (trigger != nullptr) {
                trigger->AddListener(*this);
                // Each member gets its own zone at its own position, with the preset of this
                // component's audio environment and not the member's.
                if (entry.reverbZone == nullptr)
                    entry.reverbZone = MakeReverbZone(m_overrides.audioEnvironment, trigger->GetAbsTransform().position,
                                                      trigger->GetMinHalfExtent());
            }
            // Set even when the entity has no CoEnvironmentTrigger, so registration is attempted
            // once for each entry.
            entry.registered = true;
        }
        if (trigger == nullptr)
            continue;
        // A member deactivated while occupied empties silently: its count
        // comes from the member itself every tick, never from notices alone.
        entry.occupants = int32_t(trigger->GetOccupants().Count());
        if (entry.occupants != 0) {
            // Any occupant makes the member count as occupied, but the depth is measured for the
            // first player only.
            weight += trigger->GetDepthWeight(FirstPlayerEntity());
            any = true;
        }
    }
    if (!any) {
        m_overrides.Remove();
        return;
    }
    m_overrides.Apply(weight < 1.0f ? weight : 1.0f);
}

// Removes the overrides as soon as the last member empties, without waiting for the next Tick. It
// never applies them: a first arrival only raises the count here, and Tick works out the weight.
void CoMetaEnvironment::OnTriggerVolumeChanged(CoTriggerVolume& volume, const Array<TrackedEntry>& entered,
                                               const Array<TrackedEntry>& exited) {
    bool occupied = false;
    for (Entry& entry : m_entries) {
        Entity* entity = entry.trigger.Get();
        if (entity == nullptr) {
            // A member whose entity is gone must not keep the overrides alive with its last count.
            entry.occupants = 0;
            continue;
        }
        if (entity->GetComponent<CoTriggerVolume>() == &volume) {
            // Brings the count of the last Tick or notice up to date: 2 occupants with 1 entered
            // and 3 exited give 0.
            const int32_t count = entry.occupants + int32_t(entered.Count()) - int32_t(exited.Count());
            entry.occupants = count > 0 ? count : 0;  // a silent clear came first: no wrap
        }
        occupied = occupied || entry.occupants != 0;
    }
    if (!occupied)
        m_overrides.Remove();
}

}  // namespace Yx
