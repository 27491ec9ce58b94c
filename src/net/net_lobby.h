// NetLobby: the means by which a session is advertised and found, with the
// list of sessions a search found (its results). NetLANLobby finds sessions
// on the local network by UDP broadcast, NetINetLobby through the
// platform's lobby search. The session manager makes the lobby of the kind
// it needs (Create), updates it every frame, starts and stops advertising
// and searching and reads the results; the lobby reports through
// NetLobbyCallbacks.
//
// Found descriptions come from other machines: each lobby takes only what
// NetSessionInfo's readers accept, and at most kMaxResults per search.
//
// Made by Create and deleted by its owner; the callbacks outlive it.
// Threading: main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "net/net_identity.h"

namespace Yx {

struct NetSessionInfo;
struct NetSessionParams;
class PlatformClient;

// What a lobby reports, with a result identifier or 0.
enum NetLobbyEvent : int32_t {
    kNLE_Cleared = 1,   // the results were cleared: a search begins
    kNLE_Added = 2,     // a result was added
    kNLE_Updated = 3,   // a result's description arrived or changed
    kNLE_Removed = 4,   // a result was removed
    kNLE_Finished = 5,  // the search finished
};

class NetLobbyCallbacks {
public:
    virtual ~NetLobbyCallbacks() = default;
    virtual void OnLobbyEvent(int32_t /*kind*/, uint32_t /*result*/) {}
};

// The sessions a search found: copies of their descriptions under result
// identifiers given in the order found, each also found by its
// registration identifier (its key). Owns the descriptions.
class NetLobbyResults {
public:
    // Add's answer when no memory is left.
    static constexpr uint32_t kNoResult = 0xFFFFFFFFu;

    NetLobbyResults();
    ~NetLobbyResults();
    NetLobbyResults(const NetLobbyResults&) = delete;
    NetLobbyResults& operator=(const NetLobbyResults&) = delete;

    // A copy of description under the next identifier, which it answers.
    uint32_t Add(const NetSessionInfo& description);
    // Nothing for an unknown identifier.
    void Remove(uint32_t id);
    // Every description goes; identifiers count from 0 again.
    void Clear();

    // Null for an unknown identifier.
    NetSessionInfo* Find(uint32_t id) const;
    // The result of a registration identifier; false when none.
    bool FindByKey(uint64_t key, uint32_t* id) const;
    // Identifiers in the order found.
    const Array<uint32_t>& Order() const { return m_order; }
    uint32_t Count() const { return m_order.Count(); }
    uint32_t NextId() const { return m_nextId; }

private:
    Array<uint32_t> m_order;
    HashTable<uint64_t, uint32_t> m_byKey;
    HashTable<uint32_t, NetSessionInfo*> m_byId;
    uint32_t m_nextId = 0;
};

class NetLobby {
public:
    // Results one search takes at most; further sessions are ignored.
    static constexpr uint32_t kMaxResults = 64;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Host types 0 and 1 give a local-network lobby, 2 to 6 an internet
    // lobby over client (which outlives it); null for any other.
    static NetLobby* Create(HostType hostType, NetLobbyCallbacks* callbacks, PlatformClient& client);
    // Whether lobby serves a session of requested: a local-network one
    // when lobby was made for host type 1, a platform one when it was made
    // for host type 2 to 6.
    static bool Serves(const NetLobby* lobby, HostType requested);

    virtual ~NetLobby();
    NetLobby(const NetLobby&) = delete;
    NetLobby& operator=(const NetLobby&) = delete;

    virtual bool IsAvailable() const { return true; }
    // Once per frame, frame time in seconds.
    virtual void Update(double /*frameTime*/) {}
    virtual bool StartAdvertising(const NetSessionInfo& /*description*/) { return true; }
    // Whether this lobby advertises (description: the session it would
    // advertise, where the lobby needs it).
    virtual bool IsAdvertising(const NetSessionInfo* /*description*/) const { return false; }
    virtual void StopAdvertising() {}
    // Searches for sessions that match filter (where the lobby filters).
    virtual bool StartSearching(const NetSessionParams* /*filter*/) { return false; }
    // Looks one platform lobby up.
    virtual bool QueryLobby(uint64_t /*lobby*/) { return false; }
    virtual bool QueryLobbyRef(const uint64_t* /*lobby*/) { return false; }
    virtual bool IsSearching() const { return false; }
    virtual void StopSearching() {}
    virtual void RemoveResult(uint32_t id) { m_results.Remove(id); }
    virtual uint32_t GetResultPlayerCount(uint32_t /*id*/) const { return 0; }
    virtual void Shutdown() {}

    HostType GetHostType() const { return m_hostType; }
    const NetLobbyResults& Results() const { return m_results; }

protected:
    NetLobby(HostType hostType, NetLobbyCallbacks* callbacks) : m_callbacks(callbacks), m_hostType(hostType) {}
    void Report(int32_t kind, uint32_t result) const;

    NetLobbyCallbacks* m_callbacks;
    NetLobbyResults m_results;

private:
    HostType m_hostType;
};

}  // namespace Yx
