// The hooks of a resource type whose files are one reflected record in text
// data: its attribute list, and a reader and writer that go through the
// object model. T supplies GetAttributeList and StaticRsDescriptor, whose
// manager creates T; AfterRead, when given, checks or mends what was read
// (reporting through the stream).
//
//   Rs_Descriptor& Foo::StaticRsDescriptor() {
//       static Rs_Descriptor descriptor{"Foo", "Foo", "...", size, category, flags, version,
//                                       kRsKindTextRecord, &RsRecordManager<Foo>(kMEMTAG_GameRsrc)};
//       static Rs_Descriptor& registered = RsTextRecord<Foo>::Register(descriptor);
//       return registered;
//   }
#pragma once

#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "object/text/text_value.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"

namespace Yx {

// The one manager of record type T; the tag of its first call holds.
template <class T>
RsObjectManager<T>& RsRecordManager(uint32_t tag) {
    static RsObjectManager<T> manager(tag);
    return manager;
}

// What a file of the type holds: a reflected object under its type name, or
// the bare attribute block of a record (YX_RECORD_DECLARE).
enum class RsTextForm { Object, Record };

template <class T, RsTextForm Form = RsTextForm::Object, void (*AfterRead)(T&, TextInputDataStream&) = nullptr>
struct RsTextRecord {
    static const AttributeList* Attributes() { return &T::GetAttributeList(); }
    static bool Write(const void* object, TextOutputDataStream& stream) {
        if constexpr (Form == RsTextForm::Record)
            return TextValue<T>::Write(stream, *static_cast<const T*>(object));
        else
            return WriteRTTIObject(stream, const_cast<T*>(static_cast<const T*>(object)));
    }
    // Reads into the holder's object, creating one when it holds none: the
    // manager does, or for a type flagged kRsFlagReaderCreates the reader,
    // as the class the text names (T or one derived from it).
    static bool Read(void** holder, TextInputDataStream& stream) {
        Rs_Descriptor& descriptor = T::StaticRsDescriptor();
        const bool textNamesClass = Form == RsTextForm::Object && descriptor.Has(kRsFlagReaderCreates);
        if (*holder == nullptr && !textNamesClass)
            *holder = descriptor.manager->CreateObject(descriptor);
        if (*holder == nullptr && !textNamesClass)
            return false;
        T* object = static_cast<T*>(*holder);
        bool ok;
        if constexpr (Form == RsTextForm::Record)
            ok = TextValue<T>::Read(stream, *object);
        else
            ok = ReadObject(stream, object);
        *holder = object;
        if (object == nullptr)
            return false;
        if constexpr (AfterRead != nullptr)
            AfterRead(*object, stream);
        return ok;
    }
    static Rs_Descriptor& Register(Rs_Descriptor& descriptor) {
        return Rs_Descriptor::Register(descriptor, &Attributes, &Write, &Read);
    }
};

}  // namespace Yx
