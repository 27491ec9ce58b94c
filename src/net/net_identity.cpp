/*
 * Enters the names of the session kinds and gives the three identity records their attribute
 * lists, built from one template that exposes a 64-bit member as "GUID". Each list sits in a
 * static holder local to its getter.
 */
#include "net/net_identity.h"

#include "core/stream.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RECORD_DEFINE(NetPlayerGUID)
YX_RECORD_DEFINE(NetRegistrationInfo)
YX_RECORD_DEFINE(NetAddress)

void RegisterHostTypeNames() {
    // The lambda runs on the first call only, so a repeated call enters no name twice.
    static const bool registered = [] {
        YX_REGISTER_ENUM(kHT_None);
        YX_REGISTER_ENUM(kHT_LAN);
        YX_REGISTER_ENUM(kHT_Private);
        YX_REGISTER_ENUM(kHT_Public);
        YX_REGISTER_ENUM(kHT_Party);
        YX_REGISTER_ENUM(kHT_PartyMatch);
        YX_REGISTER_ENUM(kHT_NUM);
        return true;
    }();
    (void)registered;
}

namespace {

// The id member of C as the accessor attribute "GUID".
template <class C, uint64_t C::*kId>
void DeclareGUID(AttributeDeclarer<C>& d) {
    d.template Accessor<uint64_t>(
        "GUID", [](const C& record) { return record.*kId; }, [](C& record, const uint64_t& id) { record.*kId = id; });
}

}  // namespace

const AttributeList& NetPlayerGUID::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<NetPlayerGUID, Object>(DeclareGUID<NetPlayerGUID, &NetPlayerGUID::id>);
}

const AttributeList& NetRegistrationInfo::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<NetRegistrationInfo, Object>(DeclareGUID<NetRegistrationInfo, &NetRegistrationInfo::id>);
}

const AttributeList& NetAddress::GetAttributeList() {
    static AttributeListHolder holder;
    // The address word and the two extra words are left out of the attributes; Serialize carries
    // them.
    return holder.Get<NetAddress, Object>(DeclareGUID<NetAddress, &NetAddress::user>);
}

bool NetAddress::Serialize(Stream& stream) {
    // The order is the stored layout. The chain stops at the first field that fails, leaving the
    // later ones untouched.
    return stream.SerializeU32(ipv4) && stream.SerializeU64(user) && stream.SerializeU32(words[0]) &&
           stream.SerializeU32(words[1]);
}

}  // namespace Yx
