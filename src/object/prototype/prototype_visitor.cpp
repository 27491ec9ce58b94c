/*
 * Walks the components of a prototype and hands each value's kept text to the visitor, parsed
 * first when its attribute is an integer.
 */
#include "object/prototype/prototype_visitor.h"

#include <cstdint>
#include <typeinfo>

#include "object/prototype/prototype.h"
#include "object/reflection/attribute.h"
#include "object/text/text_input_data_stream.h"

namespace Yx {

bool PrototypeVisitor::IsIntegerAttribute(const Attribute& key) {
    const std::type_info& type = key.ValueType();
    // typeid matches exact types, so bool and enumerations are not integers here and go to OnText.
    return type == typeid(int8_t) || type == typeid(uint8_t) || type == typeid(int16_t) || type == typeid(uint16_t) ||
           type == typeid(int32_t) || type == typeid(uint32_t) || type == typeid(int64_t) || type == typeid(uint64_t);
}

void PrototypeVisitor::Visit(const RTTIPrototype* prototype) {
    const Prototype* library = RTTICast<Prototype>(prototype);
    if (library == nullptr)
        return;
    for (const PrototypeComponent& component : library->Components()) {
        OnComponent(*component.type);
        for (const PrototypeValue& value : component.values) {
            if (IsIntegerAttribute(*value.key)) {
                // The text was checked against the attribute when it was
                // read, so it reads as an integer here.
                TextInputDataStream stream(value.text.CStr(), value.text.Length());
                int64_t number = 0;
                // The whole text must be one integer within the int64_t range. A uint64_t value
                // such as 18446744073709551615 lies outside it and goes to OnText instead.
                if (stream.ReadInteger(number, INT64_MIN, INT64_MAX) && stream.IsExhausted()) {
                    OnInteger(*value.key, number);
                    continue;
                }
            }
            OnText(*value.key, value.text.CStr(), value.text.Length());
        }
    }
}

}  // namespace Yx
