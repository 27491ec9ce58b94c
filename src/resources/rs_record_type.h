// The registration of a text-record resource type: a plain record derived
// from Object with an attribute list, made by RsObjectManager<T> and read
// and written through its TextValue.
//
//   Rs_Descriptor& Foo::StaticRsDescriptor() {
//       static Rs_Descriptor descriptor{"Foo", "Foo", "...", size, category, flags, version,
//                                       kRsKindTextRecord, &RsRecordManager<Foo>(kMEMTAG_Sound)};
//       static Rs_Descriptor& registered = RegisterRsRecordType<Foo>(descriptor);
//       return registered;
//   }
#pragma once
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

namespace rs_record_detail {
template <class T>
const AttributeList* Attributes() {
    return &T::GetAttributeList();
}

template <class T>
bool Write(const void* object, TextOutputDataStream& stream) {
    return TextValue<T>::Write(stream, *static_cast<const T*>(object));
}

template <class T>
bool Read(void** holder, TextInputDataStream& stream) {
    Rs_Descriptor& descriptor = T::StaticRsDescriptor();
    if (*holder == nullptr)
        *holder = descriptor.manager->CreateObject(descriptor);
    return *holder != nullptr && TextValue<T>::Read(stream, *static_cast<T*>(*holder));
}
}  // namespace rs_record_detail

template <class T>
Rs_Descriptor& RegisterRsRecordType(Rs_Descriptor& descriptor) {
    return Rs_Descriptor::Register(descriptor, &rs_record_detail::Attributes<T>, &rs_record_detail::Write<T>,
                                   &rs_record_detail::Read<T>);
}

}  // namespace Yx
