// SessionStack: the game sessions a manager holds, bottom first. A session
// is hosted or joined on top; the bottom one is the party's (or the hosted
// session a match was joined from). Sessions that are left go to the
// deletion list and are still ticked once before they are deleted, so a
// session left from inside its own update outlives that update.
//
// Each entry owns its session: a session over a network session, or a
// local session with its in-process transport. Order is the stack's; the
// map from network session to game session is only looked up.
// Threading: main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Yx {

class GameProfile;
class GameSession;
class LoopbackNetwork;
class NetSession;

class SessionStack {
public:
    SessionStack();
    ~SessionStack();
    SessionStack(const SessionStack&) = delete;
    SessionStack& operator=(const SessionStack&) = delete;

    // Takes the session above the top. net: its network session (null for
    // a local one), the map's key.
    void Push(std::unique_ptr<GameSession> session, NetSession* net);
    // A local session: its transport, whose peer `peer` is the session.
    void PushLocal(std::unique_ptr<LoopbackNetwork> network, int32_t peer);

    // The top (or bottom) session leaves its network session and goes to
    // the deletion list.
    void PopTop();
    void RemoveBottom();
    // Every session leaves; the stack is empty afterwards.
    void LeaveAll();

    GameSession* Top() const;
    GameSession* At(int32_t index) const;
    int32_t TopIndex() const { return int32_t(m_slots.size()) - 1; }
    int32_t CountSessions() const { return int32_t(m_slots.size()); }
    // Searched from the top; null when none.
    GameSession* FindByHostType(int32_t hostType) const;
    GameSession* FindBySessionID(uint64_t sessionId) const;
    GameSession* FindByNetSession(const NetSession* net) const;
    // The network session of a stacked session, null for a local one.
    NetSession* NetSessionOf(const GameSession* session) const;
    // The local transport of a stacked session, null for a network one.
    LoopbackNetwork* LocalNetworkOf(const GameSession* session) const;

    // Deletes the left sessions (newest first, each ticked once more), then
    // ticks every live one.
    void TickAll(double dt);
    // Every stacked session stops policing its links.
    void StopPolicing();
    // Every stacked network session refreshes its platform registration.
    void RefreshRegistrations();
    // Whether the stack already holds a session of that profile: the
    // restart asks before hosting anew. No session records its profile, so
    // the answer is always false and a restart always hosts anew.
    bool HasProfileSession(const GameProfile* profile) const;
    int32_t PendingDeletions() const { return int32_t(m_deleted.size()); }
    // Deletes the left sessions now (nothing may be inside their update).
    void DeleteLeft();
    // Stacked sessions over a network session.
    int32_t NetSessionCount() const { return int32_t(m_byNet.size()); }

private:
    struct Entry;
    void Retire(std::unique_ptr<Entry> entry);
    static void TickEntry(Entry& entry, double dt);

    std::vector<std::unique_ptr<Entry>> m_slots;
    std::vector<std::unique_ptr<Entry>> m_deleted;
    std::unordered_map<const NetSession*, GameSession*> m_byNet;
};

}  // namespace Yx
