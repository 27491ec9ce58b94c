// The notification kinds that register with another subsystem's listener
// list: trigger volumes, the all-players trigger, a voice's dialog set, the
// cutscene manager and a damageable.
#include "dialogue/co_voice.h"
#include "game/rules/game_rules.h"
#include "game/rules/notification_kinds.h"
#include "game/rules/rules_player_seams.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "physics/world/kit_physics_world.h"
#include "world/triggers/co_player_trigger.h"

namespace Yx {

// These notifications sit on the listener list of another object and fire from its callback.
// Constructors look up that object and register; the two trigger kinds first check whether the
// condition already holds and in that case fire at once without registering. Callbacks filter the
// event and call Fire, and Notify calls the script. Apart from the cutscene kind, which
// unregisters in its destructor alone, Notify and the destructor share a Leave helper, and Notify
// empties the stored references or lists so that the helper finds nothing to do the second time.
YX_RTTI_DEFINE_ABSTRACT(TriggerNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(AllPlayersInsideTriggerNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(DialogSetDoneNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(CutsceneDoneNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(EntityHurtByEntityNotification, MissionNotification)

namespace {

// The first entry of entries whose entity lives and is of type, or null.
Entity* FirstTrackedOfType(const Array<TrackedEntry>& entries, const Name& type) {
    for (const TrackedEntry& entry : entries) {
        Entity* entity = entry.entity.Peek();
        if (entity != nullptr && IsEntityOfTypeName(*entity, type))
            return entity;
    }
    return nullptr;
}

bool TrackedHolds(const Array<TrackedEntry>& entries, const Entity* entity) {
    // Without this test a null entity would match an entry whose own entity is gone, since Peek
    // gives null for that one too.
    if (entity == nullptr)
        return false;
    for (const TrackedEntry& entry : entries) {
        if (entry.entity.Peek() == entity)
            return true;
    }
    return false;
}

}  // namespace

// ---- Trigger.

TriggerNotification::TriggerNotification(Mission* mission, const Name& trigger, bool entering, Entity* entity,
                                         const Name& type)
    : MissionNotification(mission), m_entering(entering), m_triggerName(trigger), m_type(type) {
    CoTriggerVolume* volume = nullptr;
    // Keeps the trigger entity, not the volume. Volume() asks the entity for its component each
    // time, so a trigger that has disappeared gives null instead of a stale pointer.
    m_trigger.Set(FindNamedTrigger(trigger, &volume));
    // Without a volume nothing can be watched: the notification waits
    // until it is removed or its mission retires it.
    if (volume == nullptr) {
        if (entity != nullptr) {
            m_specific = true;
            m_entity.Set(entity);
        }
        return;
    }
    bool fireNow = false;
    if (entity != nullptr) {
        // Remembers that one particular entity was asked for. m_entity alone cannot tell this once
        // the entity is gone, and OnTriggerVolumeChanged would then take the request for one about
        // anybody.
        m_specific = true;
        m_entity.Set(entity);
        if (RulesPlayerController* controller = NotificationController(entity)) {
            // For an entity with a controller, the ability listener reports when the player
            // changes entity, and the message listener is then moved to the new one by
            // OnPlayerEntityChanged.
            controller->AddAbilityListener(this, "TriggerNotification");
            entity->AddMessageListener(this);
        }
        const bool inside = volume->IsEntityInside(entity);
        // The wanted state differs from the present one only when entering != inside, so there is
        // something to wait for. Entering while inside, or leaving while outside, is already
        // fulfilled and fires now.
        if (entering != inside) {
            if (auto* playerTrigger = RTTICast<CoPlayerTrigger>(volume))
                playerTrigger->AddTrackedEntity(entity);
            volume->AddListener(*this);
        } else {
            fireNow = true;
        }
    } else if (type.IsEmpty()) {
        // Without entity and type, only entering can be fulfilled at once, by whoever is inside.
        // An exit from a volume that is already empty is not taken as done but waits for somebody
        // to leave.
        if (entering && volume->HasOccupants())
            fireNow = true;
        else
            volume->AddListener(*this);
    } else {
        Entity* first = FirstTrackedOfType(volume->GetOccupants(), type);
        // Entering with one of the type inside fires with that entity. Leaving with none of the
        // type inside fires too, but first is null then, so the script gets no entity.
        if (entering == (first != nullptr)) {
            m_entity.Set(first);
            fireNow = true;
        } else {
            volume->AddListener(*this);
        }
    }
    if (fireNow) {
        // No listener was added on the paths that fire at once. Clearing the reference first makes
        // LeaveVolume in Notify and in the destructor find no volume to unregister from.
        m_trigger.Reset();
        Fire();
    }
}

TriggerNotification::~TriggerNotification() {
    LeaveVolume();
    if (Entity* entity = m_entity.Get()) {
        if (RulesPlayerController* controller = NotificationController(entity)) {
            controller->RemoveAbilityListener(this);
            entity->RemoveMessageListener(this);
        }
    }
}

Name TriggerNotification::GetDescription() const {
    return Name::Intern(m_entering ? "NotifyOnTriggerEntered" : "NotifyOnTriggerExited");
}

CoTriggerVolume* TriggerNotification::Volume() {
    Entity* trigger = m_trigger.Get();
    return trigger != nullptr ? trigger->GetComponent<CoTriggerVolume>() : nullptr;
}

// Called from Notify and again from the destructor; the Reset turns the second call into a no-op.
void TriggerNotification::LeaveVolume() {
    if (CoTriggerVolume* volume = Volume())
        volume->RemoveListener(*this);
    m_trigger.Reset();
}

void TriggerNotification::OnTriggerVolumeChanged(CoTriggerVolume& volume, const Array<TrackedEntry>& entered,
                                                 const Array<TrackedEntry>& exited) {
    Entity* entity = m_entity.Get();
    if (m_entering) {
        if (entered.IsEmpty())
            return;
        // Here anybody counts, or the first arrival of m_type if a type is set. The entity found
        // is stored for Notify; without a type m_entity stays empty and the script is given null.
        if (entity == nullptr && !m_specific) {
            if (!m_type.IsEmpty()) {
                Entity* first = FirstTrackedOfType(entered, m_type);
                if (first == nullptr)
                    return;
                m_entity.Set(first);
            }
            // A particular entity fires only if it is among the arrivals. If it no longer exists,
            // TrackedHolds answers false and the notification keeps waiting.
            Fire();
        } else if (TrackedHolds(entered, entity)) {
            Fire();
        }
        return;
    }
    if (exited.IsEmpty())
        return;
    if (entity != nullptr || m_specific) {
        if (TrackedHolds(exited, entity))
            Fire();
        return;
    }
    CoTriggerVolume* named = nullptr;
    FindNamedTrigger(m_triggerName, &named);
    // When no particular entity is known, an exit counts only once the volume has no occupants of
    // whatever type: with two inside, the first to leave does not fire. A volume that can no
    // longer be found by name is treated as empty. With a type set, one of that type must also be
    // among those leaving in this change.
    if (named != nullptr && named->HasOccupants())
        return;
    if (!m_type.IsEmpty()) {
        Entity* first = FirstTrackedOfType(exited, m_type);
        if (first == nullptr)
            return;
        m_entity.Set(first);
    }
    Fire();
}

void TriggerNotification::OnPlayerEntityChanged(Entity* entity) {
    // The message listener belongs to the entity and has to move with it. The ability listener
    // belongs to the controller and is left where it is.
    if (Entity* previous = m_entity.Get())
        previous->RemoveMessageListener(this);
    m_entity.Set(entity);
    if (entity != nullptr)
        entity->AddMessageListener(this);
}

void TriggerNotification::Notify() {
    // Leaves the volume before calling the script, so the script runs with this object already off
    // the volume's list.
    LeaveVolume();
    Entity* entity = m_entity.Get();
    if (RulesPlayerController* controller = NotificationController(entity))
        controller->RemoveAbilityListener(this);
    CallScript("esse", m_entering ? "OnTriggerEntered" : "OnTriggerExited", m_triggerName.CStr(),
               static_cast<const RTTIObject*>(entity));
}

// ---- All players inside.

AllPlayersInsideTriggerNotification::AllPlayersInsideTriggerNotification(Mission* mission, const Name& trigger)
    : MissionNotification(mission), m_triggerName(trigger) {
    CoTriggerVolume* volume = nullptr;
    m_trigger.Set(FindNamedTrigger(trigger, &volume));
    // AllInside also answers true when there is no trigger or no volume. Past this branch volume
    // is therefore not null, which is why AddListener below needs no test; anyone changing the
    // null case in AllInside must add one here.
    if (AllInside()) {
        m_trigger.Reset();
        Fire();
        return;
    }
    volume->AddListener(*this);
}

AllPlayersInsideTriggerNotification::~AllPlayersInsideTriggerNotification() { LeaveVolume(); }

Name AllPlayersInsideTriggerNotification::GetDescription() const {
    return Name::Intern("NotifyOnAllPlayersInsideTrigger");
}

bool AllPlayersInsideTriggerNotification::AllInside() {
    Entity* trigger = m_trigger.Get();
    CoTriggerVolume* volume = trigger != nullptr ? trigger->GetComponent<CoTriggerVolume>() : nullptr;
    if (volume == nullptr)
        return true;
    GameRules* rules = GameRules::Current();
    // Without rules the count is 0, the loop does not run and the answer is true. Player slots
    // without an entity are passed over: with three players, one of them without an entity, two
    // inside are enough.
    const uint32_t count = rules != nullptr ? rules->PlayerCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Entity* player = rules->GetPlayerEntity(int32_t(i));
        if (player != nullptr && !volume->IsEntityInside(player))
            return false;
    }
    return true;
}

void AllPlayersInsideTriggerNotification::LeaveVolume() {
    Entity* trigger = m_trigger.Get();
    if (CoTriggerVolume* volume = trigger != nullptr ? trigger->GetComponent<CoTriggerVolume>() : nullptr)
        volume->RemoveListener(*this);
    m_trigger.Reset();
}

// Exits are ignored.
void AllPlayersInsideTriggerNotification::OnTriggerVolumeChanged(CoTriggerVolume&, const Array<TrackedEntry>& entered,
                                                                 const Array<TrackedEntry>&) {
    // An arrival only prompts the check; AllInside then asks about each player afresh, so no count
    // of who is inside has to be kept between calls.
    if (!entered.IsEmpty() && AllInside())
        Fire();
}

void AllPlayersInsideTriggerNotification::Notify() {
    LeaveVolume();
    CallScript("ess", "OnAllPlayersInsideTrigger", m_triggerName.CStr());
}

// ---- Dialog set done.

DialogSetDoneNotification::DialogSetDoneNotification(Mission* mission, const Name& set, Entity& entity)
    : MissionNotification(mission), m_set(set), m_entity(&entity) {
    CoVoice* voice = entity.GetComponent<CoVoice>();
    // Registers only if the voice knows the set. Otherwise no callback will come and the
    // notification stays until it is removed; it does not fire on the spot as the trigger kinds
    // can.
    if (voice != nullptr && voice->FindDialogSet(set) != nullptr)
        voice->AddDialogSetListener(set, *this);
}

DialogSetDoneNotification::~DialogSetDoneNotification() { LeaveVoice(); }

Name DialogSetDoneNotification::GetDescription() const { return Name::Intern("NotifyOnDialogSetDone"); }

void DialogSetDoneNotification::LeaveVoice() {
    Entity* entity = m_entity.Get();
    if (CoVoice* voice = entity != nullptr ? entity->GetComponent<CoVoice>() : nullptr) {
        voice->RemoveDialogSetListener(m_set, *this);
        // Emptying m_entity marks the listener as removed, so the call from the destructor after
        // Notify does nothing.
        m_entity.Reset();
    }
}

void DialogSetDoneNotification::OnDialogSetCompleted(const Name& set) {
    if (set == m_set)
        Fire();
}

void DialogSetDoneNotification::Notify() {
    LeaveVoice();
    CallScript("ess", "OnDialogSetDone", m_set.CStr());
}

// ---- Cutscene done.

CutsceneDoneNotification::CutsceneDoneNotification(Mission* mission, CutsceneRef* cutscene, const Name& name)
    : MissionNotification(mission), m_name(name) {
    // Set before AddListener, so the manager never holds this listener without its cutscene.
    watched = cutscene;
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->AddListener(*this);
}

CutsceneDoneNotification::~CutsceneDoneNotification() {
    // Notify does not unregister, so the object stays on the manager's list after firing and has
    // to be taken off here before its memory goes.
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->RemoveListener(*this);
}

Name CutsceneDoneNotification::GetDescription() const { return Name::Intern("NotifyOnCutsceneDone"); }

void CutsceneDoneNotification::OnCutsceneEvent(CutsceneRef&) {
    // The cutscene passed in is not compared with watched: each call is taken as meant for this
    // object. The pointer is cleared before Fire, so it is not kept beyond the event.
    watched = nullptr;
    Fire();
}

void CutsceneDoneNotification::Notify() { CallScript("ess", "OnCutsceneDone", m_name.CStr()); }

// ---- Entity hurt by entity.

EntityHurtByEntityNotification::EntityHurtByEntityNotification(Mission* mission, Entity& victim, Entity& attacker,
                                                               bool anyDamage)
    : MissionNotification(mission), m_attacker(&attacker), m_victim(&victim), m_anyDamage(anyDamage) {
    // The pair is held twice: the lists serve to match damage records and to unregister, the
    // single references supply the script arguments. A victim without a damageable gets no
    // listener, so its notification does not fire.
    m_attackers.PushBack(&attacker);
    m_victims.PushBack(&victim);
    RulesDamageable& damageable = GetRulesDamageable();
    if (damageable.HasDamageable(victim))
        damageable.AddDamageListener(victim, *this);
}

EntityHurtByEntityNotification::~EntityHurtByEntityNotification() { LeaveDamageables(); }

Name EntityHurtByEntityNotification::GetDescription() const { return Name::Intern("NotifyOnEntityHurtByEntity"); }

void EntityHurtByEntityNotification::LeaveDamageables() {
    RulesDamageable& damageable = GetRulesDamageable();
    for (uint32_t i = 0; i < m_victims.Count(); ++i) {
        // Victims that no longer exist or have lost their damageable are skipped. Once Notify has
        // cleared the list the loop has no rounds, so the destructor can call this again.
        Entity* victim = m_victims.Resolve(i);
        if (victim != nullptr && damageable.HasDamageable(*victim))
            damageable.RemoveDamageListener(*victim, *this);
    }
}

void EntityHurtByEntityNotification::OnRulesDamage(const RulesDamageRecord& record, Entity& damaged) {
    // Unless m_anyDamage is set, the amount must be above zero: a record of 0 is dropped. Written
    // as a negated comparison, the test drops a NaN amount as well.
    if (!m_anyDamage && !(record.amount > 0.0f))
        return;
    // Damage without a source is refused before the search. Find gives a negative index for a
    // handle that is not in the list.
    if (record.source == kNoEntity || m_attackers.Find(record.source) < 0)
        return;
    if (m_victims.Find(damaged.Handle()) < 0)
        return;
    m_damageType = record.damageType;
    Fire();
}

void EntityHurtByEntityNotification::Notify() {
    const Entity* victim = m_victim.Get();
    const Entity* attacker = m_attacker.Get();
    // Has to come before m_victims.Clear, because it walks that list to find where the listener is
    // registered. The two pointers above are likewise read before their references are reset.
    LeaveDamageables();
    m_victim.Reset();
    m_attacker.Reset();
    m_attackers.Clear();
    m_victims.Clear();
    CallScript("eseeu", "OnEntityHurtByEntity", static_cast<const RTTIObject*>(victim),
               static_cast<const RTTIObject*>(attacker), IntValue(m_damageType));
}

}  // namespace Yx
