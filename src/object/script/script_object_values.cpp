/*
 * Converts between engine objects and the tagged 64-bit numbers scripts hold as light userdata.
 * LuaPushObject writes an entity's handle, or a serial from ScriptStateData for other objects;
 * LuaToObject reads the tag back and looks the identity up, so both must agree on the tags and
 * masks. IdentifyScriptValue sorts the same bits into kinds for ordering, without looking up the
 * object.
 */
#include "object/script/script_object_values.h"

#include <cstdint>

#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/reflection/rtti_object.h"
#include "object/script/script_state_data.h"

namespace Yx {
namespace {

constexpr uint64_t kHandleMask = 0xFFFFFFFFu;
constexpr uint64_t kSerialMask = ScriptStateData::kMaxSerial;

uint64_t Bits(const void* value) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)); }

void PushBits(lua_State* L, uint64_t bits) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(bits)));
}

bool IsEntityBits(uint64_t bits) { return (bits & ~kHandleMask) == kScriptEntityTag; }

// Serial 0 means no serial was given, so a bare tag names nothing.
bool IsObjectBits(uint64_t bits) { return (bits & ~kSerialMask) == kScriptObjectTag && (bits & kSerialMask) != 0; }

}  // namespace

ScriptValueIdentity IdentifyScriptValue(const void* value) {
    const uint64_t bits = Bits(value);
    const int64_t integer = static_cast<int64_t>(bits);
    // Subtracting INT32_MIN keeps the order of signed values when read as unsigned: -1 becomes
    // 2147483647 and 0 becomes 2147483648.
    if (integer >= INT32_MIN && integer <= INT32_MAX)
        return {ScriptValueKind::kInteger, static_cast<uint64_t>(integer - INT32_MIN)};
    if (IsEntityBits(bits)) {
        const EntityHandle handle = static_cast<EntityHandle>(static_cast<uint32_t>(bits));
        // Rebuilt with the table highest, then index, then generation, so that comparing two
        // orders compares the handles part by part.
        const uint64_t order = (uint64_t(EntityHandleTable::TableOf(handle))
                                << (EntityHandleTable::kIndexBits + EntityHandleTable::kGenerationBits)) |
                               (uint64_t(EntityHandleTable::IndexOf(handle)) << EntityHandleTable::kGenerationBits) |
                               EntityHandleTable::GenerationOf(handle);
        return {ScriptValueKind::kEntity, order};
    }
    if (IsObjectBits(bits))
        return {ScriptValueKind::kObject, bits & kSerialMask};
    return {ScriptValueKind::kOther, bits};
}

void LuaPushObject(lua_State* L, const RTTIObject* object) {
    if (object == nullptr) {
        lua_pushnil(L);
        return;
    }
    // An entity without a handle is pushed as any other object, by serial.
    if (const Entity* entity = RTTICast<Entity>(object); entity != nullptr && entity->Handle() != kNoEntity) {
        PushBits(L, kScriptEntityTag | static_cast<uint32_t>(entity->Handle()));
        return;
    }
    const uint64_t serial = ScriptStateData::Of(L).SerialOf(RTTIObject::Expose(object));
    if (serial == 0)
        lua_pushnil(L);
    else
        PushBits(L, kScriptObjectTag | serial);
}

RTTIObject* LuaToObject(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TLIGHTUSERDATA)
        return nullptr;
    const uint64_t bits = Bits(lua_touserdata(L, index));
    if (IsEntityBits(bits)) {
        Entity* entity = nullptr;
        EntityHandleTable::Find(static_cast<EntityHandle>(static_cast<uint32_t>(bits)), &entity);
        return entity;
    }
    if (!IsObjectBits(bits))
        return nullptr;
    ScriptStateData& data = ScriptStateData::Of(L);
    const uint64_t serial = bits & kSerialMask;
    RTTIObject* object = RTTIObject::FindExposed(data.ExposureOf(serial));
    if (object == nullptr)
        data.ForgetSerial(serial);
    return object;
}

bool LuaIsEntityValue(lua_State* L, int index) {
    // Looks at the bits alone, so the value of a destroyed entity still answers true, which
    // LuaGetRTTIObject uses to pick its message.
    return lua_type(L, index) == LUA_TLIGHTUSERDATA && IsEntityBits(Bits(lua_touserdata(L, index)));
}

}  // namespace Yx
