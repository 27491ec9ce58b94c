#include "session/session_stack.h"

#include <algorithm>
#include <cmath>

#include "net/game_session.h"
#include "net/loopback_session.h"
#include "net/net_game_session.h"
#include "net/net_registration.h"
#include "net/net_session.h"

namespace Yx {

struct SessionStack::Entry {
    std::unique_ptr<LoopbackNetwork> local;
    std::unique_ptr<GameSession> owned;
    GameSession* session = nullptr;
    NetSession* net = nullptr;
};

SessionStack::SessionStack() { m_slots.reserve(2); }

SessionStack::~SessionStack() {
    LeaveAll();
    DeleteLeft();
}

void SessionStack::Push(std::unique_ptr<GameSession> session, NetSession* net) {
    auto entry = std::make_unique<Entry>();
    entry->session = session.get();
    entry->owned = std::move(session);
    entry->net = net;
    if (net != nullptr)
        m_byNet[net] = entry->session;
    m_slots.push_back(std::move(entry));
}

void SessionStack::PushLocal(std::unique_ptr<LoopbackNetwork> network, int32_t peer) {
    auto entry = std::make_unique<Entry>();
    entry->session = &network->Peer(peer);
    entry->local = std::move(network);
    m_slots.push_back(std::move(entry));
}

void SessionStack::Retire(std::unique_ptr<Entry> entry) {
    if (entry->net != nullptr) {
        m_byNet.erase(entry->net);
        entry->net->Leave();
    }
    m_deleted.push_back(std::move(entry));
}

void SessionStack::PopTop() {
    if (m_slots.empty())
        return;
    std::unique_ptr<Entry> top = std::move(m_slots.back());
    m_slots.pop_back();
    Retire(std::move(top));
}

void SessionStack::RemoveBottom() {
    if (m_slots.empty())
        return;
    std::unique_ptr<Entry> bottom = std::move(m_slots.front());
    m_slots.erase(m_slots.begin());
    Retire(std::move(bottom));
}

void SessionStack::LeaveAll() {
    while (!m_slots.empty())
        PopTop();
}

GameSession* SessionStack::Top() const { return m_slots.empty() ? nullptr : m_slots.back()->session; }

GameSession* SessionStack::At(int32_t index) const {
    return index >= 0 && index < CountSessions() ? m_slots[size_t(index)]->session : nullptr;
}

GameSession* SessionStack::FindByHostType(int32_t hostType) const {
    for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it)
        if ((*it)->session->GetHostType() == hostType)
            return (*it)->session;
    return nullptr;
}

GameSession* SessionStack::FindBySessionID(uint64_t sessionId) const {
    for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it)
        if ((*it)->session->GetSessionID() == sessionId)
            return (*it)->session;
    return nullptr;
}

GameSession* SessionStack::FindByNetSession(const NetSession* net) const {
    const auto it = m_byNet.find(net);
    return it != m_byNet.end() ? it->second : nullptr;
}

NetSession* SessionStack::NetSessionOf(const GameSession* session) const {
    for (const auto& entry : m_slots)
        if (entry->session == session)
            return entry->net;
    return nullptr;
}

LoopbackNetwork* SessionStack::LocalNetworkOf(const GameSession* session) const {
    for (const auto& entry : m_slots)
        if (entry->session == session)
            return entry->local.get();
    return nullptr;
}

void SessionStack::TickEntry(Entry& entry, double dt) {
    if (entry.local == nullptr) {
        entry.session->Tick(dt);
        return;
    }
    // A local game ticks as a network one does (its clocks, its gateway and
    // a pending end), then delivers what it sent this frame.
    entry.session->Tick(dt);
    entry.local->DeliverAll();
    const double ms = dt * 1000.0;
    entry.local->Advance(std::isfinite(ms) && ms > 0.0 ? uint32_t(std::min(ms, 4.0e9)) : 0);
}

void SessionStack::TickAll(double dt) {
    // A left network session sends its goodbyes once more; a local one has
    // nobody to tell.
    while (!m_deleted.empty()) {
        std::unique_ptr<Entry> entry = std::move(m_deleted.back());
        m_deleted.pop_back();
        if (entry->local == nullptr)
            entry->session->UpdateNetwork(dt);
    }
    // A session's tick may leave sessions: ticked by index, each at most
    // once, and a left one goes to the deletion list, not away.
    std::vector<GameSession*> live;
    live.reserve(m_slots.size());
    for (const auto& entry : m_slots)
        live.push_back(entry->session);
    for (GameSession* session : live) {
        for (const auto& entry : m_slots) {
            if (entry->session == session) {
                TickEntry(*entry, dt);
                break;
            }
        }
    }
}

void SessionStack::DeleteLeft() {
    while (!m_deleted.empty())
        m_deleted.pop_back();
}

void SessionStack::StopPolicing() {
    for (const auto& entry : m_slots)
        entry->session->SetPolicing(false);
}

void SessionStack::RefreshRegistrations() {
    for (const auto& entry : m_slots)
        if (entry->net != nullptr && entry->session->IsHost() && entry->session->GetHostType() > 1)
            entry->net->Registration().ApplyToLobby();
}

bool SessionStack::HasProfileSession(const GameProfile*) const { return false; }

}  // namespace Yx
