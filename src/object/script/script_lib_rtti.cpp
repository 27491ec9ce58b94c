/*
 * Gives Lua scripts reflection over engine objects through small C handlers. A handler typically
 * checks the argument count, turns stack slots into typed pointers, does one engine call and
 * pushes the answer, with a failed lookup ending as nil, false or no action. TypeArgument,
 * NamedType, MachineArgument and EntityComponentArgument hold the lookup rules that several
 * handlers share. Objects made by CreateKept are handed to the script-created store, and
 * AddExistingComponent takes a component out again once an entity owns it. The two iterator steps
 * keep nothing between calls: their whole position travels in the loop's own values.
 */
#include "object/script/script_lib_rtti.h"

#include "core/name.h"
#include "object/entity/action.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/attribute.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/script/script_args.h"
#include "object/script/script_attribute_value.h"
#include "object/script/script_created_objects.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {
namespace {

// The type named by the string argument when it is or derives from base;
// null otherwise (never raises: an unknown name is an answer, not an error).
const RTTIType* TypeArgument(lua_State* L, int index, const RTTIType& base) {
    // The base test is what allows callers to treat an instance of the answered type as a
    // Component or a Message.
    const RTTIType* type = TypeRegistry::FindByName(LuaToString(L, index));
    return type != nullptr && type->IsDerivedFrom(base) ? type : nullptr;
}

// The type a script names for IsA and IterEntities: a class of the type
// registry, else the run-time type of the library prototype of that name.
// Classes are looked up first, so data never shadows a class.
const RTTIType* NamedType(const char* name) {
    if (const RTTIType* type = TypeRegistry::FindByName(name))
        return type;
    const RTTIPrototype* prototype = FindPrototypeByName(name);
    return prototype != nullptr ? prototype->GetOwnType() : nullptr;
}

// The state machine of a component argument, or of the first component of
// an entity argument that has a current state.
StateMachine* MachineArgument(lua_State* L, int index) {
    // No type is required here, so components and entities both pass and the casts below choose. A
    // component answers its own machine even when that has no current state, whereas an entity is
    // searched for the first machine that has one.
    RTTIObject* object = LuaGetRTTIObject(L, index, nullptr);
    if (Component* component = RTTICast<Component>(object))
        return component->GetStateMachine();
    if (Entity* entity = RTTICast<Entity>(object)) {
        for (uint32_t i = 0; i < entity->ComponentCount(); ++i) {
            StateMachine* machine = entity->ComponentAt(i)->GetStateMachine();
            if (machine != nullptr && machine->GetCurrentState() != nullptr)
                return machine;
        }
        return nullptr;
    }
    // Reached by an entity never, only by an object of another kind, which is an argument error. A
    // null object skips the error and answers null.
    if (object != nullptr)
        LuaArgError(L, index, "Component");
    return nullptr;
}

// ---- Objects and types.

int GetRTTIPointer(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    LuaPushObject(L, LuaGetRTTIObject(L, 1, nullptr));
    return 1;
}

// Entities and domains are the two kinds that answer a name here; an object of another kind
// answers nil.
int RttiGetName(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    RTTIObject* object = LuaGetRTTIObject(L, 1, nullptr);
    if (const Entity* entity = RTTICast<Entity>(object))
        lua_pushstring(L, entity->CStr());
    else if (const Domain* domain = RTTICast<Domain>(object))
        lua_pushstring(L, domain->GetName().CStr());
    else
        lua_pushnil(L);
    return 1;
}

int GetPrototypeName(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const Entity* entity = LuaGetEntity(L, 1);
    LuaPushString(L, entity != nullptr ? entity->GetPrototypeName().CStr() : nullptr);
    return 1;
}

int GetClassName(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const RTTIObject* object = LuaGetRTTIObject(L, 1, nullptr);
    LuaPushString(L, object != nullptr ? object->GetType().CStr() : nullptr);
    return 1;
}

int IsA(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    const RTTIObject* object = LuaGetRTTIObject(L, 1, nullptr);
    const RTTIType* type = NamedType(LuaToString(L, 2));
    // The type is tested first because IsA takes it by reference; a name that finds neither a
    // class nor a prototype therefore answers false.
    lua_pushboolean(L, type != nullptr && RTTIObject::IsA(object, *type));
    return 1;
}

// ---- Attributes.

int GetAttributeNames(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const RTTIObject* object = LuaGetRTTIObject(L, 1, nullptr);
    // Without an object there is no value at all, which a script can tell from the empty table of
    // a type without attributes.
    if (object == nullptr)
        return 0;
    const AttributeList& list = object->GetType().GetAttributeList();
    lua_createtable(L, static_cast<int>(list.Count()), 0);
    for (uint32_t i = 0; i < list.Count(); ++i) {
        // lua_rawseti pops the name and stores it in the table then just below it. Lua arrays
        // start at 1, so list[0] becomes entry 1.
        lua_pushstring(L, list[i]->CStr());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int RttiSetAttribute(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    // LuaGetObjectAttribute receives object to fill in, so it must run before LuaSetAttributeValue
    // uses the pair. The new value is the third argument, and a null attribute answers false
    // without touching it.
    RTTIObject* object = nullptr;
    const Attribute* attribute = LuaGetObjectAttribute(L, object);
    lua_pushboolean(L, attribute != nullptr && LuaSetAttributeValue(L, 3, *attribute, object));
    return 1;
}

// ---- Entities.

void DestroyAlone(Entity& entity) { entity.Destroy(); }

// One handler body for both ways of destroying: the function is a template argument, so each
// instantiation is a plain C function that Lua can call. DestroyAlone exists to give the member
// function Destroy the free-function form needed here.
template <void (*Destroy)(Entity& entity)>
int DestroyEntityArgument(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (Entity* entity = LuaGetEntity(L, 1))
        Destroy(*entity);
    return 0;
}

int SetName(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    // Tests the actual Lua type because lua_tostring would also accept a number and convert it in
    // place. The test does not depend on the entity, so a wrong name argument is reported even
    // when the entity is null.
    if (lua_type(L, 2) != LUA_TSTRING)
        LuaArgError(L, 2, "string");
    if (entity != nullptr)
        entity->SetName(Name::Intern(lua_tostring(L, 2)));
    return 0;
}

int GetEntityNamed(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    LuaPushObject(L, FindEntityByName(LuaToString(L, 1)));
    return 1;
}

int GetEntityPointer(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    LuaPushObject(L, LuaGetEntity(L, 1));
    return 1;
}

// ---- Components.

// CreateComponent / CreateMessage: a new object of the named type, kept
// until something owns it.
template <const RTTIType& (*Base)()>
int CreateKept(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const RTTIType* type = TypeArgument(L, 1, Base());
    RTTIObject* object = type != nullptr ? type->CreateInstance() : nullptr;
    // Runs before the object is pushed, so the script receives something already held. A type name
    // that is unknown or not derived from Base() leaves object null, and the script gets nil.
    KeepScriptCreatedObject(object);
    LuaPushObject(L, object);
    return 1;
}

int AddComponent(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    const RTTIType* type = TypeArgument(L, 2, Component::StaticType());
    // The entity makes the component itself, so unlike in CreateKept nothing goes to the
    // script-created store.
    LuaPushObject(L, entity != nullptr && type != nullptr ? entity->AddComponentOfType(*type) : nullptr);
    return 1;
}

int AddExistingComponent(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    // The cast relies on the type passed to LuaGetRTTIObject, which limits the argument to
    // components.
    auto* component = static_cast<Component*>(LuaGetRTTIObject(L, 2, &Component::StaticType()));
    // Only a component nothing owns: moving one between entities is not a
    // script's business.
    const bool added = entity != nullptr && component != nullptr && component->GetEntity() == nullptr &&
                       !component->IsDestroyed() && entity->AddComponent(component);
    // Only after a successful add does the entity own the component. A refused one stays in the
    // store, so the script can still try it on another entity.
    if (added)
        ForgetScriptCreatedObject(component);
    lua_pushboolean(L, added);
    return 1;
}

// The component argument at index 2: a component of entity, or the type
// name of one.
Component* EntityComponentArgument(lua_State* L, const Entity& entity) {
    // A string is taken as a type name and the entity is asked for a component of that type; other
    // values go on to the object lookup below.
    if (lua_type(L, 2) == LUA_TSTRING) {
        const RTTIType* type = TypeArgument(L, 2, Component::StaticType());
        return type != nullptr ? entity.GetComponent(*type) : nullptr;
    }
    auto* component = static_cast<Component*>(LuaGetRTTIObject(L, 2, &Component::StaticType()));
    // A component of another entity counts as not found, so RemoveComponent cannot destroy it
    // through the wrong entity.
    return component != nullptr && component->GetEntity() == &entity ? component : nullptr;
}

int RemoveComponent(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    Component* component = entity != nullptr ? EntityComponentArgument(L, *entity) : nullptr;
    // Past this call the pointer serves only for the null comparison and must not be dereferenced.
    Component::Destroy(component);
    lua_pushboolean(L, component != nullptr);
    return 1;
}

int HasComponent(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    const Entity* entity = LuaGetEntity(L, 1);
    // The entity is tested first because EntityComponentArgument takes it by reference; with no
    // entity the second argument is not looked at.
    lua_pushboolean(L, entity != nullptr && EntityComponentArgument(L, *entity) != nullptr);
    return 1;
}

int GetComponent(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    const Entity* entity = LuaGetEntity(L, 1);
    LuaPushObject(L, entity != nullptr ? EntityComponentArgument(L, *entity) : nullptr);
    return 1;
}

// Step of the generic for loop: takes the entity and the last index, answers the next index and a
// component. The number passed in is the zero-based slot to read and the one answered is a step
// ahead. With two components, 0 gives 1 and slot 0, 1 gives 2 and slot 1, and 2 gives no values,
// which ends the loop.
int ComponentStep(lua_State* L) {
    const Entity* entity = LuaGetEntity(L, 1);
    const int index = LuaNumberToInt(lua_tonumber(L, 2));
    // The negative test must come before the cast, which would turn -1 into a huge unsigned
    // number.
    if (entity == nullptr || index < 0 || static_cast<uint32_t>(index) >= entity->ComponentCount())
        return 0;
    lua_pushnumber(L, index + 1);
    LuaPushObject(L, entity->ComponentAt(static_cast<uint32_t>(index)));
    return 2;
}

// IterComponents(entity): for index, component in IterComponents(entity).
int IterComponents(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // Pushed in the order a generic for expects: step function, the value handed to each step, and
    // the starting index. Starting at 0 makes ComponentStep read slot 0 first.
    lua_pushcfunction(L, ComponentStep);
    LuaPushObject(L, LuaGetEntity(L, 1));
    lua_pushnumber(L, 0);
    return 3;
}

int GetComponentOwner(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const auto* component = static_cast<Component*>(LuaGetRTTIObject(L, 1, &Component::StaticType()));
    LuaPushObject(L, component != nullptr ? component->GetEntity() : nullptr);
    return 1;
}

// ---- Enumerations.

int GetEnumAsNumber(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // GetNumberAsEnum reads its argument with this same call; the two differ in what they push,
    // here a plain Lua number.
    lua_pushnumber(L, LuaToIntOrPointer(L, 1));
    return 1;
}

int GetNumberAsEnum(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    LuaPushIntOrPointer(L, LuaToIntOrPointer(L, 1));
    return 1;
}

// ---- Messages.

int SendMessageToObject(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    auto* message = static_cast<Message*>(LuaGetRTTIObject(L, 1, &Message::StaticType()));
    RTTIObject* target = LuaGetRTTIObject(L, 2, nullptr);
    // Nothing is sent unless both objects were found, and the script gets no value in either case.
    if (message != nullptr && target != nullptr)
        SendMessage(message, target);
    return 0;
}

// ---- States and actions.

int GetCurrentState(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const StateMachine* machine = MachineArgument(L, 1);
    // The state can still be null for a component argument, since MachineArgument checks for a
    // current state only when it searches an entity.
    LuaPushObject(L, machine != nullptr ? machine->GetCurrentState() : nullptr);
    return 1;
}

int GetCurrentAction(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    StateMachine* machine = MachineArgument(L, 1);
    LuaPushObject(L, machine != nullptr ? machine->GetRootAction().FirstLiveChild() : nullptr);
    return 1;
}

// The running actions of the current state, in order.
int GetActions(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    StateMachine* machine = MachineArgument(L, 1);
    // Created before the machine is tested, so a script can loop over the answer without a nil
    // check: no machine gives an empty table.
    lua_newtable(L);
    if (machine == nullptr)
        return 1;
    int n = 0;
    for (Action* action = machine->GetRootAction().FirstChild(); action != nullptr; action = action->NextSibling()) {
        // Skipped actions do not advance n, which keeps the table free of holes: with children A,
        // destroyed B and C, the script gets A at 1 and C at 2.
        if (action->GetStatus() == Action::Destroyed)
            continue;
        LuaPushObject(L, action);
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

}  // namespace

int ScriptEntityIteratorStep(lua_State* L) {
    const RTTIType* type = nullptr;
    if (!lua_isnoneornil(L, 1)) {
        // The loop carries only the name, so it is looked up again on every step. An absent or nil
        // name leaves type null, which lets entities of every type through.
        type = NamedType(LuaToString(L, 1));
        if (type == nullptr)
            return 0;
    }
    const EntityWorld* world = EntityWorld::Get(WORLD_Game);
    if (world == nullptr)
        return 0;
    int index = LuaNumberToInt(lua_tonumber(L, 2));
    // Keeps the start at slot 0 or later. Without it an index of -5 would make i start from -4
    // cast to unsigned, far beyond the entity count, and the loop would end at once.
    index = index < -1 ? -1 : index;
    for (uint32_t i = static_cast<uint32_t>(index + 1); i < world->EntityCount(); ++i) {
        Entity* entity = world->EntityAt(i);
        if (entity->IsDestroyed() || (type != nullptr && !entity->IsA(*type)))
            continue;
        // The answered index is the entity's own slot, and the next step starts one past it. If
        // index is 4, slot 5 is destroyed and slot 6 matches, the step answers 6, and the
        // following call begins at 7.
        lua_pushnumber(L, i);
        LuaPushObject(L, entity);
        return 2;
    }
    return 0;
}

int ScriptIterEntities(lua_State* L) {
    const int count = lua_gettop(L);
    // Only the value that carries the step (see OpenEngineScriptLibrary).
    if (count > 1 || lua_type(L, lua_upvalueindex(1)) != LUA_TFUNCTION)
        return 0;
    // The three values a generic for expects: step, type name, starting index. The upvalue was
    // checked above because lua_type answers LUA_TNONE for one that does not exist.
    lua_pushvalue(L, lua_upvalueindex(1));
    if (count == 0 || lua_isnil(L, 1))
        lua_pushnil(L);
    else if (lua_type(L, 1) == LUA_TSTRING)
        lua_pushvalue(L, 1);
    else
        lua_pushliteral(L, "");
    // The step begins at index + 1, so -1 makes slot 0 the first one looked at.
    lua_pushnumber(L, -1);
    return 3;
}

// The quoted text is the name scripts use and can differ from the C++ function, as with
// RttiGetName and SendMessageToObject. Template arguments set the two destroy entries apart, and
// likewise the two create entries.
YX_SCRIPT_FUNCTION(rtti, "GetRTTIPointer", GetRTTIPointer)
YX_SCRIPT_FUNCTION(rtti, "GetName", RttiGetName)
YX_SCRIPT_FUNCTION(rtti, "GetPrototypeName", GetPrototypeName)
YX_SCRIPT_FUNCTION(rtti, "GetClassName", GetClassName)
YX_SCRIPT_FUNCTION(rtti, "IsA", IsA)
YX_SCRIPT_FUNCTION(rtti, "GetAttributeNames", GetAttributeNames)
YX_SCRIPT_FUNCTION(rtti, "GetAttribute", PushObjectAttribute<LuaPushAttributeValue>)
YX_SCRIPT_FUNCTION(rtti, "SetAttribute", RttiSetAttribute)
YX_SCRIPT_FUNCTION(rtti, "IterEntities", ScriptIterEntities)
YX_SCRIPT_FUNCTION(rtti, "DestroySimpleOrComplexEntity", DestroyEntityArgument<DestroyEntityWithAttached>)
YX_SCRIPT_FUNCTION(rtti, "DestroyEntity", DestroyEntityArgument<DestroyAlone>)
YX_SCRIPT_FUNCTION(rtti, "SetName", SetName)
YX_SCRIPT_FUNCTION(rtti, "GetEntityNamed", GetEntityNamed)
YX_SCRIPT_FUNCTION(rtti, "GetEntityPointer", GetEntityPointer)
YX_SCRIPT_FUNCTION(rtti, "CreateComponent", CreateKept<Component::StaticType>)
YX_SCRIPT_FUNCTION(rtti, "AddComponent", AddComponent)
YX_SCRIPT_FUNCTION(rtti, "AddExistingComponent", AddExistingComponent)
YX_SCRIPT_FUNCTION(rtti, "RemoveComponent", RemoveComponent)
YX_SCRIPT_FUNCTION(rtti, "HasComponent", HasComponent)
YX_SCRIPT_FUNCTION(rtti, "GetComponent", GetComponent)
YX_SCRIPT_FUNCTION(rtti, "GetEnumAsNumber", GetEnumAsNumber)
YX_SCRIPT_FUNCTION(rtti, "GetNumberAsEnum", GetNumberAsEnum)
YX_SCRIPT_FUNCTION(rtti, "IterComponents", IterComponents)
YX_SCRIPT_FUNCTION(rtti, "GetComponentOwner", GetComponentOwner)
YX_SCRIPT_FUNCTION(rtti, "CreateMessage", CreateKept<Message::StaticType>)
YX_SCRIPT_FUNCTION(rtti, "SendMessage", SendMessageToObject)
YX_SCRIPT_FUNCTION(rtti, "GetCurrentState", GetCurrentState)
YX_SCRIPT_FUNCTION(rtti, "GetCurrentAction", GetCurrentAction)
YX_SCRIPT_FUNCTION(rtti, "GetActions", GetActions)

}  // namespace Yx
