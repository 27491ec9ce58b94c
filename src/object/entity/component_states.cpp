// Component's prototype key "States": the component's state machine's
// states, each named by its class with its block
// (States = [CoControllerAI::Idle { }, CoControllerAI::Attacking { }]).
//
// A class that is not a State is refused by the reader. A state nested in
// another component's class ("CoNavigation::Moving", or one derived from
// such a state) reaches its owner as that class, so a component of another
// type refuses it with a warning rather than hand it a foreign owner.
#include <cstring>

#include "core/array.h"
#include "core/memory_tag.h"
#include "core/string.h"
#include "core/trace.h"
#include "object/entity/component.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/text/compiled_attributes.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_value.h"

namespace Yx {

namespace {

using StateList = Array<State*>;

// The component class a state type is nested in (the registered name's part
// before its last "::"), or null when it is nested in none.
const RTTIType* OuterComponentType(const RTTIType& stateType) {
    const char* name = stateType.CStr();
    const char* last = nullptr;
    for (const char* at = std::strstr(name, "::"); at != nullptr; at = std::strstr(at + 2, "::"))
        last = at;
    if (last == nullptr)
        return nullptr;
    const String outer(name, int(last - name));
    const RTTIType* type = TypeRegistry::FindByName(outer.CStr());
    return type != nullptr && type->IsDerivedFrom(Component::StaticType()) ? type : nullptr;
}

// Whether every component class the state's type (or one of its bases) is
// nested in is a class of component.
bool StateFits(const State& state, const Component& component) {
    for (const RTTIType* type = &state.GetType(); type != nullptr; type = type->Parent())
        if (const RTTIType* outer = OuterComponentType(*type); outer != nullptr && !component.IsA(*outer))
            return false;
    return true;
}

// The machine's states in order (the machine keeps owning them).
StateList ListedStates(const Component& component) {
    StateList states(kMEMTAG_Entity);
    if (const StateMachine* machine = component.GetStateMachine())
        for (uint32_t i = 0; i < machine->StateCount(); ++i)
            states.PushBack(machine->StateAt(i));
    return states;
}

// The machine takes every state read, after those it holds, in list order; a
// state of a type it holds already, or of another component's class, is
// dropped with a warning.
void AddListedStates(Component& component, const StateList& states) {
    for (State* state : states) {
        if (state == nullptr)
            continue;
        if (!StateFits(*state, component)) {
            Trace::Printf(TT_Object, TL_Warning, "%s: the state %s belongs to another component; it is dropped",
                          component.GetType().CStr(), state->GetType().CStr());
            delete state;
            continue;
        }
        if (component.GetOrCreateStateMachine().AddState(state))
            continue;
        Trace::Printf(TT_Object, TL_Warning, "%s: the state %s is listed twice; the first one stays",
                      component.GetType().CStr(), state->GetType().CStr());
        delete state;
    }
}

// States are read into a fresh list, never into the machine's own, which
// the machine owns.
class StateListAttribute final : public AccessorAttribute<StateList, Component> {
public:
    StateListAttribute() : AccessorAttribute<StateList, Component>(&ListedStates, &AddListedStates, "States") {
        AddFlags(kATTR_SkipDefault);
    }

    bool ReadText(TextInputDataStream& stream, void* object) const override {
        StateList states(kMEMTAG_Entity);
        const bool ok = TextValue<StateList>::Read(stream, states);
        Set(object, states);
        return ok;
    }
    uint32_t ApplyCompiled(void* object, const uint8_t* data, uint32_t size, const Array<Any>& records) const override {
        CompiledDataReader reader(data, size);
        StateList states(kMEMTAG_Entity);
        const bool ok = CompiledValue<StateList>::Apply(reader, records, states);
        Set(object, states);
        return ok ? reader.Consumed() : 0;
    }
    // A component without states writes no list.
    bool IsDefault(const void* object) const override {
        const StateMachine* machine = static_cast<const Component*>(object)->GetStateMachine();
        return machine == nullptr || machine->StateCount() == 0;
    }
    // States have one owner: they are never held by a loose value.
    bool ReadAnyText(TextInputDataStream& stream, Any&) const override {
        stream.ReportError("'States' is read into a component only");
        return false;
    }
    bool SetAny(void*, const Any&) const override { return false; }
    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }

private:
    friend class Attribute;  // CloneAs
    StateListAttribute(const StateListAttribute& other) = default;
};

}  // namespace

const AttributeList& Component::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Component, RTTIObject>([](AttributeDeclarer<Component>& d) {
        d.Add(new StateListAttribute()).SetDescription("The state machine's states, in order: the first wins a tie.");
    });
}

}  // namespace Yx
