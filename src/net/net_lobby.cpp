/*
 * Keeps the list of sessions a search found and chooses the lobby class for a host type. The list
 * lives in three containers that must change together: the order, the map from key to result
 * identifier, and the map from result identifier to the owned copy. Create and Serves split the
 * host types into the same two families, local network and platform.
 */
#include "net/net_lobby.h"

#include "core/memory.h"
#include "core/memory_tag.h"
#include "net/net_inet_lobby.h"
#include "net/net_lan_lobby.h"
#include "net/net_session_info.h"

namespace Yx {

NetLobbyResults::NetLobbyResults() : m_order(kMEMTAG_Network), m_byKey(kMEMTAG_Network), m_byId(kMEMTAG_Network) {}

NetLobbyResults::~NetLobbyResults() { Clear(); }

// Two descriptions with key 7 become results 0 and 1, both listed; FindByKey(7) then answers 1,
// the later one. A failed allocation uses up no identifier.
uint32_t NetLobbyResults::Add(const NetSessionInfo& description) {
    NetSessionInfo* copy = new NetSessionInfo(description);
    if (copy == nullptr)
        return kNoResult;
    const uint32_t id = m_nextId++;
    m_order.PushBack(id);
    m_byKey.Set(description.regInfo.id, id);
    m_byId.Set(id, copy);
    return id;
}

void NetLobbyResults::Remove(uint32_t id) {
    NetSessionInfo** found = m_byId.Find(id);
    if (found == nullptr)
        return;
    NetSessionInfo* description = *found;
    // A later result under the same key keeps its mapping.
    const uint32_t* keyed = m_byKey.Find(description->regInfo.id);
    if (keyed != nullptr && *keyed == id)
        m_byKey.Remove(description->regInfo.id);
    // Freed only now, because the key lookup above still reads regInfo from it.
    delete description;
    m_byId.Remove(id);
    m_order.Remove(id);
}

void NetLobbyResults::Clear() {
    for (auto& entry : m_byId)
        delete entry.value;
    m_byId.Clear();
    m_byKey.Clear();
    m_order.Clear();
    // A result identifier held across Clear may name a different session afterwards.
    m_nextId = 0;
}

NetSessionInfo* NetLobbyResults::Find(uint32_t id) const {
    NetSessionInfo* const* found = m_byId.Find(id);
    return found != nullptr ? *found : nullptr;
}

bool NetLobbyResults::FindByKey(uint64_t key, uint32_t* id) const {
    const uint32_t* found = m_byKey.Find(key);
    if (found == nullptr)
        return false;
    *id = *found;
    return true;
}

void* NetLobby::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }

void NetLobby::operator delete(void* block) noexcept { Memory::Free(block); }

NetLobby::~NetLobby() = default;

NetLobby* NetLobby::Create(HostType hostType, NetLobbyCallbacks* callbacks, PlatformClient& client) {
    if (hostType == kHT_None || hostType == kHT_LAN)
        return new NetLANLobby(callbacks, hostType);
    if (int32_t(hostType) > kHT_LAN && int32_t(hostType) < kHT_NUM)
        return new NetINetLobby(callbacks, hostType, client);
    return nullptr;
}

// Compares families, not exact types: a lobby made for host type 3 also serves a request for 5.
bool NetLobby::Serves(const NetLobby* lobby, HostType requested) {
    if (lobby == nullptr)
        return false;
    const HostType made = lobby->GetHostType();
    if (requested == kHT_None || requested == kHT_LAN)
        return made == kHT_LAN;
    if (int32_t(requested) > kHT_LAN && int32_t(requested) < kHT_NUM)
        return made != kHT_None && made != kHT_LAN;
    return false;
}

void NetLobby::Report(int32_t kind, uint32_t result) const {
    if (m_callbacks != nullptr)
        m_callbacks->OnLobbyEvent(kind, result);
}

}  // namespace Yx
