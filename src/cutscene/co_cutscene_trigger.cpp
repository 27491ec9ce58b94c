/*
 * Starts a cutscene when the trigger becomes occupied and can stop it when the last occupant
 * leaves. NotifyListeners drives this: it picks the next list entry, has the CutsceneManager
 * create a reference, sets up origin, actors and flags on its instance, then plays it. m_playing
 * blocks a second start until OnCutsceneEvent or a stop clears it. m_current is the reference
 * being played, while watched marks that this component has registered as a listener, and the two
 * are cleared at different times.
 */
#include "cutscene/co_cutscene_trigger.h"

#include <algorithm>

#include "core/euler.h"
#include "core/quat.h"
#include "core/trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

YX_RTTI_DEFINE(CoCutsceneTrigger, CoPlayerTrigger)

const AttributeList& CoCutsceneTrigger::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoCutsceneTrigger, CoPlayerTrigger>([](AttributeDeclarer<CoCutsceneTrigger>& d) {
        using C = CoCutsceneTrigger;
        d.Member("PlayOnce", &C::playOnce).SetDefault(Any::Make(true));
        d.Member("PlayForever", &C::playForever);
        d.Member("StopOnExit", &C::stopOnExit);
        // Shares storage with "Cutscenes": this attribute reads and writes through GetCutscene and
        // SetCutscene, and the setter replaces only element 0 of that list.
        d.Accessor<CutsceneResRef>(
             "Cutscene", [](const C& c) { return c.GetCutscene(); },
             [](C& c, const CutsceneResRef& cutscene) { c.SetCutscene(cutscene); })
            .SetDescription("Custscene to play when entering the trigger.");
        d.Member("Cutscenes", &C::cutscenes).SetDescription("Random custscene to play when entering the trigger.");
        d.Member("CutsceneAliases", &C::cutsceneAliases);
        d.Member("CutsceneEntities", &C::cutsceneEntities);
        d.Member("TransformEntity", &C::transformEntity);
    });
}

CoCutsceneTrigger::~CoCutsceneTrigger() {
    if (watched != nullptr)
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RemoveListener(*this);
    watched = nullptr;
}

void CoCutsceneTrigger::SetCutscene(const CutsceneResRef& cutscene) {
    if (cutscenes.IsEmpty())
        cutscenes.PushBack(cutscene);
    else
        cutscenes[0] = cutscene;
}

CutsceneRef* CoCutsceneTrigger::PlayingCutscene() const {
    // m_current may outlive the object it points to, so it is handed out only while the manager
    // still has an entry for it.
    const CutsceneManager* manager = CutsceneManager::Get();
    return manager != nullptr && manager->EntryIndex(m_current) >= 0 ? m_current : nullptr;
}

void CoCutsceneTrigger::AddActorBinding(Entity* entity, const Name& alias) {
    if (entity == nullptr)
        return;
    // The two lists are matched by index when a cutscene starts, so they must grow together. A
    // binding added during playback takes effect at the next start.
    cutsceneEntities.PushBack(EntityRef(entity));
    cutsceneAliases.PushBack(alias);
}

void CoCutsceneTrigger::OnCutsceneEvent(CutsceneRef&) {
    // Whatever the event, the trigger becomes idle. The registration and watched stay as they are;
    // the next start, StopCurrent or the destructor removes them.
    m_current = nullptr;
    m_playing = false;
}

void CoCutsceneTrigger::StopCurrent() {
    CutsceneManager* manager = CutsceneManager::Get();
    // Unregisters before stopping, so this component is no longer a listener when the cutscene
    // ends. That is why the callers clear m_playing themselves.
    if (manager != nullptr && watched != nullptr)
        manager->RemoveListener(*this);
    watched = nullptr;
    // The manager may have deleted the reference already: only one it still
    // holds is stopped.
    if (CutsceneRef* current = PlayingCutscene())
        if (manager->IsLoaded(current) || manager->IsPlaying(current))
            manager->StopCutsceneAt(uint32_t(manager->EntryIndex(current)), true);
    m_current = nullptr;
}

void CoCutsceneTrigger::OnRemoved() {
    if (m_playing && stopOnExit) {
        StopCurrent();
        m_playing = false;
    }
    CoPlayerTrigger::OnRemoved();
}

void CoCutsceneTrigger::NotifyListeners(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& exited) {
    CoPlayerTrigger::NotifyListeners(entered, exited);
    // Without stopOnExit the cutscene runs on and m_playing stays set, so walking out and back in
    // does not start another one.
    if (!HasOccupants()) {
        if (m_playing && stopOnExit) {
            StopCurrent();
            m_playing = false;
        }
        return;
    }
    // An empty list plays nothing and leaves the trigger idle.
    if (m_playing || (playOnce && m_played) || cutscenes.IsEmpty())
        return;
    m_played = true;
    m_playing = true;
    CutsceneManager* manager = CutsceneManager::Get();
    // Entries play in list order, wrapping at the end: three cutscenes give 0, 1, 2, 0. The modulo
    // on reading keeps the index valid if the list has become shorter since the last start.
    const CutsceneResRef resource = cutscenes[m_nextIndex % cutscenes.Count()];
    m_nextIndex = (m_nextIndex + 1) % cutscenes.Count();
    CutsceneRef* ref = manager != nullptr ? manager->CreateCutsceneRef(resource, false) : nullptr;
    m_current = ref;
    if (ref == nullptr)
        return;
    // The registration from an earlier cutscene may still be there, so it is removed before
    // watched changes and then added afresh.
    manager->RemoveListener(*this);
    watched = ref;
    manager->AddListener(*this);
    Cutscene& instance = ref->Instance();
    // All changes to the instance, from here to the playForever flags, are made before
    // PlayCutscene is called.
    instance.domain = GetEntity() != nullptr ? GetEntity()->GetDomain() : nullptr;
    if (Entity* origin = transformEntity.Get(); origin != nullptr && !origin->IsDestroyed())
        if (CoTransform* transform = origin->GetCoTransform()) {
            instance.originMatrix.SetTranslation(transform->GetAbsPosition());
            ref->SetOriginOrientation(quat::ToEuler(transform->GetAbsOrientation()));
        }
    // Surplus entries in the longer list are ignored: three entities with two aliases give two
    // bindings.
    const uint32_t bindings = std::min(cutsceneEntities.Count(), cutsceneAliases.Count());
    for (uint32_t i = 0; i < bindings; ++i)
        if (Entity* entity = cutsceneEntities[i].Get(); entity != nullptr && !entity->IsDestroyed())
            instance.BindActor(cutsceneAliases[i], entity);
    if (playForever) {
        instance.playForever = true;
        instance.skippable = false;
    }
    // m_nextIndex has already advanced, so the message steps back by one and counts from 1: with
    // three cutscenes and m_nextIndex 0 it prints 3 of 3.
    Trace::Printf(TT_Gameplay, TL_Info, "Cutscene trigger %s plays its cutscene %u of %u",
                  GetEntity() != nullptr ? GetEntity()->GetName().CStr() : "?",
                  (m_nextIndex + cutscenes.Count() - 1) % cutscenes.Count() + 1, cutscenes.Count());
    manager->PlayCutscene(*ref, false);
}

namespace {

// game.BindEntityToCutsceneTrigger(trigger, entity, alias): the alias is
// the third argument's text when it is a string.
int BindEntityToCutsceneTrigger(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    Entity* triggerEntity = LuaGetEntity(L, 1);
    Entity* entity = LuaGetEntity(L, 2);
    if (triggerEntity == nullptr || entity == nullptr)
        return 0;
    // The type is tested first because lua_tostring would also convert a number; anything but a
    // string gives the empty alias.
    const Name alias = Name::Intern(lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : "");
    if (auto* trigger = triggerEntity->GetComponent<CoCutsceneTrigger>())
        trigger->AddActorBinding(entity, alias);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "BindEntityToCutsceneTrigger", BindEntityToCutsceneTrigger)

}  // namespace Yx
