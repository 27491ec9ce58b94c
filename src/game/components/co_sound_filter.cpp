/*
 * Feeds the audio manager's distance filters while switched on: each tick hands over the filter
 * data, the position of this entity and that of the local player. Scripts switch it per entity
 * through game.SetSoundFilterActive, which calls SetActive.
 */
#include "game/components/co_sound_filter.h"

#include "audio/audio_manager.h"
#include "game/rules/game_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

YX_RTTI_DEFINE(CoSoundFilter, Component)

const AttributeList& CoSoundFilter::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoSoundFilter, Component>(
        [](AttributeDeclarer<CoSoundFilter>& d) { d.Member("FilterData", &CoSoundFilter::filterData); });
}

CoSoundFilter* CoSoundFilter::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoSoundFilter>() : nullptr;
}

void CoSoundFilter::Tick(float) {
    if (!m_active)
        return;
    Entity* player = GetLocalPlayerEntity();
    CoTransform* listener = player != nullptr ? player->GetCoTransform() : nullptr;
    AudioManager* audio = AudioManager::Get();
    // No local player, no transform on it or no audio manager ends the tick before the filters are
    // touched.
    if (listener == nullptr || audio == nullptr)
        return;
    CoTransform* own = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    // An entity without a transform counts as standing at the world origin; the tick goes on
    // rather than stopping.
    const vec3 position = own != nullptr ? own->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
    audio->ApplyDistanceFilters(filterData, position, listener->GetAbsPosition());
}

namespace {

// game.SetSoundFilterActive(entity, active): exactly two arguments; an
// entity without a sound filter is ignored.
int SetSoundFilterActiveScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    // Of accepts null, so an argument that yields no entity is ignored as well.
    if (CoSoundFilter* filter = CoSoundFilter::Of(LuaGetEntity(L, 1)))
        filter->SetActive(LuaToBool(L, 2));
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SetSoundFilterActive", SetSoundFilterActiveScript)

}  // namespace Yx
