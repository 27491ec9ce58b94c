// OnlineHub: peer-to-peer sessions and packets.
#include <algorithm>
#include <cstring>

#include "core/trace.h"
#include "platform/online/online_hub.h"
#include "platform/online/online_hub_state.h"

namespace Yx {

namespace {

// Orders the in-flight heap: the earliest delivery (then the earliest send)
// at the top.
bool DeliversLater(const HubPacket& a, const HubPacket& b) {
    // The standard heap keeps its largest element on top, so "later" is the order that brings the
    // earliest up. With equal times of 50, sequence 7 comes out before sequence 9.
    return a.deliverAt != b.deliverAt ? a.deliverAt > b.deliverAt : a.sequence > b.sequence;
}

HubPacket PopEarliest(Array<HubPacket>& heap) {
    // pop_heap moves the top to the back and restores the heap in front of it; the packet is then
    // taken from the back and the array shrunk by one. The heap must not be empty.
    std::pop_heap(heap.begin(), heap.end(), DeliversLater);
    HubPacket packet = static_cast<HubPacket&&>(heap.Back());
    heap.TryResize(heap.Count() - 1);
    return packet;
}

// Whether a draw of the hub's generator falls below the fraction.
bool DrawBelow(RandomGenerator& random, double fraction) {
    // The range is 2^32, so a fraction of 0.25 accepts draws below 1073741824. The strict
    // comparison lets no draw pass for a fraction of 0.
    constexpr double kDrawRange = 4294967296.0;
    return double(random.Next()) < fraction * kDrawRange;
}

void CountSent(OnlineHubState& hub, uint64_t user, uint32_t size) {
    for (OnlineSentCount& count : hub.sent)
        if (count.user == user) {
            count.bytes += size;
            ++count.packets;
            return;
        }
    // Once kMaxSentCounts senders are recorded, further ones go uncounted, while those already
    // listed keep adding up.
    if (hub.sent.Count() < OnlineHub::kMaxSentCounts)
        hub.sent.PushBack(OnlineSentCount{user, size, 1});
}

}  // namespace

// ---- OnlineHubState: sessions -----------------------------------------------

HubSide* OnlineHubState::FindSide(HubUser& user, uint64_t peer) {
    // A side is one user's own view of a session with a peer. The peer has a separate record, and
    // the two can differ.
    for (HubSide& side : user.sides)
        if (side.peer == peer)
            return &side;
    return nullptr;
}

// Finds the side or creates it. The reference points into user.sides, so do not hold it while
// another side is added to or removed from the same user.
HubSide& OnlineHubState::SideOf(HubUser& user, uint64_t peer) {
    if (HubSide* side = FindSide(user, peer))
        return *side;
    HubSide side;
    side.peer = peer;
    user.sides.PushBack(side);
    return user.sides.Back();
}

// Opening clears cut, lets the packets held from this peer through to the channels, and ends the
// peer's wait for an answer. Both AcceptP2PSession and a send from a side that is not cut come
// through here.
void OnlineHubState::OpenSide(HubUser& user, uint64_t peer) {
    HubSide& side = SideOf(user, peer);
    side.open = true;
    side.requested = false;
    side.cut = false;
    // The index advances only when nothing was removed, because a removal brings another packet
    // into slot i.
    for (uint32_t i = 0; i < user.held.Count();) {
        if (user.held[i].from == peer) {
            HubPacket packet = static_cast<HubPacket&&>(user.held[i]);
            user.held.RemoveAt(i);
            user.channels[packet.channel].Push(static_cast<HubPacket&&>(packet));
        } else {
            ++i;
        }
    }
    // The peer's waiting flag is what CheckFailures times, so clearing it stops the timeout of a
    // session that has now been answered.
    if (HubUser* other = FindUser(peer))
        if (HubSide* back = FindSide(*other, user.id))
            back->waiting = false;
}

bool OnlineHubState::IsPartitioned(uint64_t a, uint64_t b) const {
    // A partition works in both directions, so the pair is matched either way round.
    for (const HubPair& pair : partitions)
        if ((pair.a == a && pair.b == b) || (pair.a == b && pair.b == a))
            return true;
    return false;
}

void OnlineHubState::DeliverDue() {
    // Reliable packets of a healed pair go first, in their order.
    for (uint32_t i = 0; i < blocked.Count();) {
        // Moving these before the loop over inFlight keeps newer reliable packets of the same pair
        // from overtaking them.
        if (!IsPartitioned(blocked[i].from, blocked[i].to)) {
            HubPacket packet = static_cast<HubPacket&&>(blocked[i]);
            blocked.RemoveAt(i);
            Arrive(static_cast<HubPacket&&>(packet));
        } else {
            ++i;
        }
    }
    // The top of the heap is the earliest packet, so the loop can stop at the first one that is
    // not yet due.
    while (!inFlight.IsEmpty() && inFlight[0].deliverAt <= now) {
        HubPacket packet = PopEarliest(inFlight);
        // Partitions are checked at delivery, not at sending. A reliable packet then waits in
        // blocked with its deliverAt unchanged, which CheckFailures measures from; an unreliable
        // one is lost and its bytes are given back.
        if (!IsPartitioned(packet.from, packet.to))
            Arrive(static_cast<HubPacket&&>(packet));
        else if (packet.reliable)
            blocked.PushBack(static_cast<HubPacket&&>(packet));
        else
            Unqueue(packet);
    }
    // Held packets live at most maxHeldMs.
    for (HubUser& user : users)
        for (uint32_t i = user.held.Count(); i-- > 0;)
            if (now - user.held[i].heldAt > settings.maxHeldMs) {
                // Unqueue reads the packet's size and receiver, so it must run before the packet
                // is removed. The other drop paths keep the same order.
                Unqueue(user.held[i]);
                user.held.RemoveAt(i);
            }
}

void OnlineHubState::Arrive(HubPacket&& packet) {
    HubUser* receiver = FindUser(packet.to);
    // No bytes need giving back here, since the count is kept in the receiver's record and that is
    // gone.
    if (receiver == nullptr)
        return;
    const HubSide* side = FindSide(*receiver, packet.from);
    if (side != nullptr && side->open) {
        receiver->channels[packet.channel].Push(static_cast<HubPacket&&>(packet));
        return;
    }
    if (settings.maxHeldPackets == 0) {
        Unqueue(packet);
        return;
    }
    // When the holding area is full the oldest place makes way for the new packet, so a stranger's
    // latest packets are the ones kept.
    if (receiver->held.Count() >= settings.maxHeldPackets) {
        Unqueue(receiver->held[0]);
        receiver->held.RemoveAt(0);
    }
    // Copied first because the packet is moved into held before its sender is needed again.
    const uint64_t from = packet.from;
    packet.heldAt = now;
    receiver->held.PushBack(static_cast<HubPacket&&>(packet));
    HubSide& stranger = SideOf(*receiver, from);
    // The requested flag limits a peer to one session request however many packets arrive. It is
    // cleared when the side is opened, closed or failed, after which a new packet can ask again.
    if (!stranger.requested) {
        stranger.requested = true;
        Queue(*receiver, HubEvent(OnlineEventKind::kP2PSessionRequest, from));
    }
}

// A 0 for from or to matches any user, so DropInFlight(5, 0) drops everything user 5 sent.
void OnlineHubState::DropInFlight(uint64_t from, uint64_t to) {
    auto matches = [&](const HubPacket& packet) {
        return (from == 0 || packet.from == from) && (to == 0 || packet.to == to);
    };
    uint32_t kept = 0;
    for (uint32_t i = 0; i < inFlight.Count(); ++i) {
        if (!matches(inFlight[i]))
            inFlight[kept++] = static_cast<HubPacket&&>(inFlight[i]);
        else
            Unqueue(inFlight[i]);
    }
    inFlight.TryResize(kept);
    // Taking packets out of the middle breaks the heap order, so it is rebuilt before anyone pops
    // or pushes again.
    std::make_heap(inFlight.begin(), inFlight.end(), DeliversLater);
    for (uint32_t i = blocked.Count(); i-- > 0;) {
        if (matches(blocked[i])) {
            Unqueue(blocked[i]);
            blocked.RemoveAt(i);
        }
    }
}

void OnlineHubState::DropHeld(HubUser& user, uint64_t from) {
    // Walks backwards so that a removal does not disturb the indices still to be visited.
    for (uint32_t i = user.held.Count(); i-- > 0;) {
        if (user.held[i].from == from) {
            Unqueue(user.held[i]);
            user.held.RemoveAt(i);
        }
    }
}

// Clears the packets already available to read, on all channels; DropHeld covers those still
// waiting for the session to be accepted.
void OnlineHubState::DropAvailable(HubUser& user, uint64_t from) {
    for (OnlineFifo<HubPacket>& channel : user.channels) {
        for (uint32_t i = channel.Count(); i-- > 0;) {
            if (channel[i].from == from) {
                Unqueue(channel[i]);
                channel.RemoveAt(i);
            }
        }
    }
}

// Gives a packet's bytes back to the receiver's share. SendP2PPacket adds them once, so each
// packet that is read or dropped must come through here once; a missed call would leave the
// receiver looking fuller than it is.
void OnlineHubState::Unqueue(const HubPacket& packet) {
    HubUser* receiver = FindUser(packet.to);
    if (receiver == nullptr)
        return;
    const uint64_t size = packet.bytes.Count();
    // Subtracts at most what is there, so the unsigned total cannot wrap below 0.
    receiver->queuedPacketBytes -= size < receiver->queuedPacketBytes ? size : receiver->queuedPacketBytes;
    // The warning is armed again only at half the cap or less. With a cap of 1000 it takes a fall
    // to 500, so a receiver hovering near the cap does not fill the log.
    if (receiver->queuedPacketBytes * 2 <= settings.maxQueuedBytesPerReceiver)
        receiver->packetsWarned = false;
}

// Fails one direction: it drops what is on its way from one user to the other, closes the sender's
// side and tells the sender. Callers that want the whole session to fail call it twice with the
// users swapped. Packets already in the receiver's channels stay readable.
void OnlineHubState::FailSide(uint64_t from, uint64_t to) {
    DropInFlight(from, to);
    if (HubUser* receiver = FindUser(to)) {
        DropHeld(*receiver, from);
        // The receiver can then be asked again if the sender makes another attempt.
        if (HubSide* back = FindSide(*receiver, from))
            back->requested = false;
    }
    HubUser* sender = FindUser(from);
    if (sender == nullptr)
        return;
    HubSide& side = SideOf(*sender, to);
    side.open = false;
    side.waiting = false;
    side.requested = false;
    Queue(*sender, HubEvent(OnlineEventKind::kP2PConnectFail, to));
}

void OnlineHubState::CheckFailures() {
    // A reliable packet blocked for the whole delay fails the pair.
    for (uint32_t i = 0; i < blocked.Count(); ++i) {
        if (now - blocked[i].deliverAt >= settings.connectFailureMs) {
            const uint64_t a = blocked[i].from;
            const uint64_t b = blocked[i].to;
            FailSide(a, b);
            FailSide(b, a);
            // The increment wraps this to 0. FailSide has removed the packet that triggered it, so
            // blocked is shorter at each restart and the scan ends.
            i = uint32_t(-1);  // the list changed: scan again
        }
    }
    // A session without answer fails its sender.
    for (uint32_t u = 0; u < users.Count(); ++u) {
        for (uint32_t s = 0; s < users[u].sides.Count(); ++s) {
            const HubSide& side = users[u].sides[s];
            // FailSide clears waiting but removes no side, so the indices hold and the same wait
            // is not reported twice.
            if (side.waiting && now - side.waitSince >= settings.connectFailureMs)
                FailSide(users[u].id, side.peer);
        }
    }
}

// Tells the users that had a session with the removed one and erases their side of it. A user who
// had merely received a request gets no event. The removed id must not be 0, which DropInFlight
// takes as any user.
void OnlineHubState::ForgetUserSessions(uint64_t removed) {
    HubUser* gone = FindUser(removed);
    for (HubUser& user : users) {
        if (user.id == removed)
            continue;
        const HubSide* mine = FindSide(user, removed);
        // The removed user's own side counts too, since it may have opened a session the other had
        // not answered. The caller therefore has to run this while that record still exists for it
        // to be seen.
        const HubSide* theirs = gone != nullptr ? FindSide(*gone, user.id) : nullptr;
        if ((mine != nullptr && (mine->open || mine->waiting)) || (theirs != nullptr && theirs->open))
            Queue(user, HubEvent(OnlineEventKind::kP2PConnectFail, removed));
        for (uint32_t i = 0; i < user.sides.Count(); ++i) {
            if (user.sides[i].peer == removed) {
                user.sides.RemoveAt(i);
                break;
            }
        }
        DropHeld(user, removed);
    }
    DropInFlight(removed, 0);
    DropInFlight(0, removed);
}

// ---- OnlineHub: packets -----------------------------------------------------

bool OnlineHub::SendP2PPacket(uint64_t user, uint64_t to, const void* data, uint32_t size, P2PSend kind,
                              int32_t channel) {
    OsLock lock(m->lock);
    HubUser* sender = m->ActiveUser(user);
    // The channel indexes fixed per-channel storage below, so its range has to be settled here.
    if (sender == nullptr || to == 0 || to == user || data == nullptr || size == 0 || size > kP2PMaxPacketBytes ||
        channel < 0 || channel >= kP2PChannelCount || uint8_t(kind) > uint8_t(P2PSend::kReliable))
        return false;
    // A receiver that does not read holds at most its share: a reliable
    // send is refused, an unreliable one is lost.
    HubUser* target = m->FindUser(to);
    const uint64_t cap = m->settings.maxQueuedBytesPerReceiver;
    // A cap of 0 means no limit. The count covers packets in flight, blocked, held and available
    // alike, so it grows at the send and not at arrival.
    if (target != nullptr && cap != 0 && target->queuedPacketBytes + size > cap) {
        if (!target->packetsWarned) {
            target->packetsWarned = true;
            Trace::Printf(TT_Net, TL_Warning,
                          "OnlineHub: user %llu reads no packets; beyond %llu waiting bytes reliable sends to it are "
                          "refused and unreliable ones dropped",
                          static_cast<unsigned long long>(to), static_cast<unsigned long long>(cap));
        }
        // Unreliable sends report success even when dropped, as they do for the simulated losses
        // below.
        if (kind != P2PSend::kReliable)
            return true;
        // The reliable stream to the receiver now has a hole, and a sender
        // that sends from a queue (the daemon's clients) has already been
        // told its packet went: the session fails on both sides, as it does
        // when a reliable packet cannot be delivered in time, and stays cut
        // until each side accepts the other again.
        if (!m->SideOf(*sender, to).cut) {
            Trace::Printf(TT_Net, TL_Warning,
                          "OnlineHub: a reliable packet from user %llu to user %llu was refused; their session fails",
                          static_cast<unsigned long long>(user), static_cast<unsigned long long>(to));
            m->FailSide(user, to);
            m->FailSide(to, user);
            m->SideOf(*sender, to).cut = true;
            if (target != nullptr)
                m->SideOf(*target, user).cut = true;
        }
        return false;
    }
    // Counted before the simulated losses, so a packet lost there is still in the sender's
    // figures, while one stopped at the cap is not.
    CountSent(*m, user, size);
    // Sending opens this side (unless it was cut); to a user that opened its
    // side, it answers.
    if (!m->SideOf(*sender, to).cut)
        m->OpenSide(*sender, to);
    // Looked up again after OpenSide, which may have created the side.
    HubSide& side = m->SideOf(*sender, to);
    HubUser* receiver = m->FindUser(to);
    const HubSide* back = receiver != nullptr ? m->FindSide(*receiver, user) : nullptr;
    // The clock starts at the first unanswered send. Later sends leave waitSince alone, otherwise
    // steady sending would postpone the failure for good.
    if ((back == nullptr || !back->open) && !side.waiting) {
        side.waiting = true;
        side.waitSince = m->now;
    }

    HubPacket packet;
    packet.from = user;
    packet.to = to;
    packet.channel = channel;
    packet.reliable = kind == P2PSend::kReliable;
    packet.sequence = m->nextSequence++;
    packet.deliverAt = m->now + (packet.reliable ? m->faults.ReliableLatency() : m->faults.latencyMs);
    if (packet.reliable) {
        // Keeps reliable packets of a channel in order when the latency varies. If the first is
        // due at 1100 and the next would be due at 1050, the second is raised to 1100, and the
        // lower sequence then wins the tie.
        packet.deliverAt = std::max(packet.deliverAt, side.lastReliableAt[channel]);
        side.lastReliableAt[channel] = packet.deliverAt;
    } else {
        // Both losses return before the bytes are charged to the receiver, so there is nothing to
        // give back.
        if (m->faults.loss > 0.0 && DrawBelow(m->random, m->faults.loss))
            return true;
        const bool lossyLine = m->faults.lossyUser != 0 && (user == m->faults.lossyUser || to == m->faults.lossyUser);
        if (lossyLine && m->faults.lossyUserLoss > 0.0 && DrawBelow(m->random, m->faults.lossyUserLoss))
            return true;
        // The + 1 makes the full jitter possible: with jitterMs 20 the delay grows by 0 to 20.
        // Unreliable packets may therefore overtake one another.
        if (m->faults.jitterMs > 0)
            packet.deliverAt += m->random.Next() % (uint64_t(m->faults.jitterMs) + 1);
    }
    if (!packet.bytes.TryResize(size))
        return false;
    std::memcpy(packet.bytes.Data(), data, size);
    if (target != nullptr)
        target->queuedPacketBytes += size;
    m->inFlight.PushBack(static_cast<HubPacket&&>(packet));
    std::push_heap(m->inFlight.begin(), m->inFlight.end(), DeliversLater);
    // Without latency the packet is due at once, so it can reach the receiver within this call.
    m->DeliverDue();
    return true;
}

bool OnlineHub::IsP2PPacketAvailable(uint64_t user, uint32_t* size, int32_t channel) const {
    OsLock lock(m->lock);
    if (size != nullptr)
        *size = 0;
    HubUser* receiver = m->ActiveUser(user);
    // Looks only at packets that have arrived in an opened session; held ones are not reported
    // until the side is opened.
    if (receiver == nullptr || channel < 0 || channel >= kP2PChannelCount || receiver->channels[channel].IsEmpty())
        return false;
    if (size != nullptr)
        *size = receiver->channels[channel][0].bytes.Count();
    return true;
}

bool OnlineHub::ReadP2PPacket(uint64_t user, void* buffer, uint32_t capacity, uint32_t* size, uint64_t* sender,
                              int32_t channel) {
    OsLock lock(m->lock);
    if (size != nullptr)
        *size = 0;
    if (sender != nullptr)
        *sender = 0;
    HubUser* receiver = m->ActiveUser(user);
    if (receiver == nullptr || channel < 0 || channel >= kP2PChannelCount || receiver->channels[channel].IsEmpty())
        return false;
    const HubPacket& packet = receiver->channels[channel][0];
    const uint32_t count = packet.bytes.Count();
    // A smaller buffer receives the first part of the packet. With 100 bytes waiting and a
    // capacity of 60, 60 are copied, size reports 100 and the whole packet is used up.
    const uint32_t copied = buffer != nullptr ? std::min(capacity, count) : 0;
    if (copied > 0)
        std::memcpy(buffer, packet.bytes.Data(), copied);
    if (size != nullptr)
        *size = count;
    if (sender != nullptr)
        *sender = packet.from;
    // packet refers to the front of the channel, so all use of it has to end before Pop.
    m->Unqueue(packet);
    receiver->channels[channel].Pop();
    return true;
}

bool OnlineHub::AcceptP2PSession(uint64_t user, uint64_t peer) {
    OsLock lock(m->lock);
    HubUser* receiver = m->ActiveUser(user);
    if (receiver == nullptr || peer == 0 || peer == user)
        return false;
    m->OpenSide(*receiver, peer);
    return true;
}

bool OnlineHub::CloseP2PSession(uint64_t user, uint64_t peer) {
    OsLock lock(m->lock);
    HubUser* record = m->FindUser(user);
    if (record == nullptr || peer == 0 || peer == user)
        return false;
    // Packets still in flight are not touched; on arrival they find the side closed and lead to a
    // new session request.
    m->DropHeld(*record, peer);
    m->DropAvailable(*record, peer);
    // What waited is gone with the session, so a later send starts afresh.
    if (HubSide* side = m->FindSide(*record, peer)) {
        side->open = false;
        side->waiting = false;
        side->requested = false;
        side->cut = false;
    }
    return true;
}

// Gives the earliest time at which anything here can change, so a caller can sleep until then. Its
// terms must match the tests in DeliverDue and CheckFailures, or the caller would wake too early
// or too late.
uint64_t OnlineHub::NextDueTime() const {
    OsLock lock(m->lock);
    uint64_t due = kNothingDue;
    if (!m->inFlight.IsEmpty())
        due = m->inFlight[0].deliverAt;
    for (const HubPacket& packet : m->blocked)
        due = std::min(due, packet.deliverAt + m->settings.connectFailureMs);
    for (const HubUser& user : m->users) {
        for (const HubSide& side : user.sides)
            if (side.waiting)
                due = std::min(due, side.waitSince + m->settings.connectFailureMs);
        // Held packets expire when their age exceeds maxHeldMs, hence the + 1: one held since 1000
        // with a limit of 500 goes at 1501. The failure tests use >= and need no such step.
        for (const HubPacket& packet : user.held)
            due = std::min(due, packet.heldAt + m->settings.maxHeldMs + 1);
        for (const HubDelayed& report : user.delayed)
            due = std::min(due, report.dueAt);
    }
    return due;
}

uint32_t OnlineHub::HeldPacketCount(uint64_t user) const {
    OsLock lock(m->lock);
    const HubUser* record = m->FindUser(user);
    return record != nullptr ? record->held.Count() : 0;
}

uint64_t OnlineHub::QueuedPacketBytes(uint64_t user) const {
    OsLock lock(m->lock);
    uint64_t bytes = 0;
    // User 0 asks for the total over all users.
    for (const HubUser& record : m->users)
        if (user == 0 || record.id == user)
            bytes += record.queuedPacketBytes;
    return bytes;
}

void OnlineHub::SentCounts(Array<OnlineSentCount>& out) const {
    OsLock lock(m->lock);
    // Replaces what out held, unlike the lobby lists, which append.
    out = m->sent;
}

uint32_t OnlineHub::InFlightPacketCount() const {
    OsLock lock(m->lock);
    // Blocked packets are included, as they are still undelivered.
    return m->inFlight.Count() + m->blocked.Count();
}

}  // namespace Yx
