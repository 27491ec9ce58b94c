// The hooks of a resource type whose files are one reflected record in text
// data: its attribute list, and a reader and writer that go through the
// object model. T supplies GetAttributeList and StaticRsDescriptor, whose
// manager creates T; AfterRead, when given, checks or mends what was read
// (reporting through the stream).
#pragma once

#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"

namespace Yx {

template <class T, void (*AfterRead)(T&, TextInputDataStream&) = nullptr>
struct RsTextRecord {
    static const AttributeList* Attributes() { return &T::GetAttributeList(); }
    static bool Write(const void* object, TextOutputDataStream& stream) {
        return WriteRTTIObject(stream, const_cast<T*>(static_cast<const T*>(object)));
    }
    // Reads into the holder's object, creating one when it holds none.
    static bool Read(void** holder, TextInputDataStream& stream) {
        Rs_Descriptor& descriptor = T::StaticRsDescriptor();
        if (*holder == nullptr)
            *holder = descriptor.manager->CreateObject(descriptor);
        if (*holder == nullptr)
            return false;
        T* object = static_cast<T*>(*holder);
        const bool ok = ReadObject(stream, object);
        if constexpr (AfterRead != nullptr)
            AfterRead(*object, stream);
        *holder = object;
        return ok;
    }
    static Rs_Descriptor& Register(Rs_Descriptor& descriptor) {
        return Rs_Descriptor::Register(descriptor, &Attributes, &Write, &Read);
    }
};

}  // namespace Yx
