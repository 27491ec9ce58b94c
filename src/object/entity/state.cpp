/*
 * Gives states neutral defaults, which do nothing, score 0 and allow leaving, so a derived state
 * overrides only what it needs, and creates states from registered type names.
 */
#include "object/entity/state.h"

#include "core/trace.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"

namespace Yx {

YX_RTTI_DEFINE(State, RTTIObject)

void State::OnEnter() {}
void State::OnExit() {}
void State::Tick(float) {}
void State::OnThink(float) {}
float State::GetScore() { return 0.0f; }
bool State::CanExit() { return true; }
void State::ProcessInput(const ControllerState&) {}
void State::RemoteUpdate(const ControllerState&) {}

Action* State::GetRootAction() const { return m_machine ? &m_machine->GetRootAction() : nullptr; }

State* State::CreateByTypeName(const Name& typeName) {
    const RTTIType* type = TypeRegistry::FindByName(typeName);
    // The derivation test is what makes the static_cast below valid; without it, any registered
    // type's name could yield an object that is no State.
    if (type == nullptr || !type->IsDerivedFrom(StaticType()) || type->IsAbstract()) {
        Trace::Printf(TT_Object, TL_Warning, "State::CreateByTypeName: %s is not a state type with a factory",
                      typeName.CStr());
        return nullptr;
    }
    return static_cast<State*>(type->CreateInstance());
}

}  // namespace Yx
