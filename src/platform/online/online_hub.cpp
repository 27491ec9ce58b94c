/*
 * Keeps the hub's user records and, per user, the queue of reports that waits for its client.
 * Public calls that look up a user take the state's lock, then work on the record through the
 * helpers of OnlineHubState, which take no lock here themselves. Reports enter through Queue and
 * leave through TakeEvents, or through the cancel calls, which also undo what a result left
 * behind. List and download payloads lie beside the queue and are fetched by call handle. Advance
 * moves the clock and runs the passes that release, deliver and fail what is due.
 */
#include "platform/online/online_hub.h"

#include <cstring>

#include "core/memory.h"
#include "core/trace.h"
#include "platform/online/online_hub_state.h"

namespace Yx {

// ---- OnlineHubState: users and reports --------------------------------------

OnlineHubState::OnlineHubState(const OnlineHubSettings& hubSettings)
    : settings(hubSettings), random(hubSettings.seed) {}

// Goes together with the delete below: a block from Memory::New has to return through
// Memory::Free, so neither may be changed alone.
void* OnlineHubState::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }

void OnlineHubState::operator delete(void* block) noexcept { Memory::Free(block); }

// A linear search by id. The result points into the users array, so don't keep it past an addition
// or removal of a user.
HubUser* OnlineHubState::FindUser(uint64_t id) {
    for (HubUser& user : users)
        if (user.id == id)
            return &user;
    return nullptr;
}

// The cast is sound because the search changes nothing; the result is const again for the caller.
const HubUser* OnlineHubState::FindUser(uint64_t id) const { return const_cast<OnlineHubState*>(this)->FindUser(id); }

// Null means either unknown or logged off. Calls that must still work for a logged-off user use
// FindUser instead.
HubUser* OnlineHubState::ActiveUser(uint64_t id) {
    HubUser* user = FindUser(id);
    return user != nullptr && user->loggedOn ? user : nullptr;
}

// Pushes first and trims afterwards, so the newest event is kept unless the limit is 0. Example
// with a limit of 2: the queue holds E1, R, E2 (R a call result) and E3 arrives; the count becomes
// 3, E1 goes, and R, E2, E3 remain with a count of 2.
void OnlineHubState::Queue(HubUser& user, const OnlineEvent& event) {
    user.reports.Push(event);
    if (event.IsCallResult())
        return;
    // queuedEvents counts events only, so it can be smaller than reports.Count(); results return
    // above without touching it.
    if (++user.queuedEvents <= settings.maxQueuedEvents)
        return;
    // Drop the oldest event; call results stay (a user has only as many as
    // the calls it made).
    for (uint32_t i = 0; i < user.reports.Count(); ++i) {
        // Results may stand before the oldest event, hence the search. At the front, Pop only
        // advances the head; further in, RemoveAt has to shift items.
        if (!user.reports[i].IsCallResult()) {
            if (i == 0)
                user.reports.Pop();
            else
                user.reports.RemoveAt(i);
            --user.queuedEvents;
            break;
        }
    }
    // Stays set until TakeEvents empties the queue, so a client that never fetches causes one
    // warning, not one per event.
    if (!user.overflowWarned) {
        user.overflowWarned = true;
        Trace::Printf(TT_Net, TL_Warning,
                      "OnlineHub: user %llu takes no reports; beyond %u waiting events the oldest are dropped",
                      static_cast<unsigned long long>(user.id), settings.maxQueuedEvents);
    }
}

// Takes the event by value to stamp the new handle on its own copy. The handle returned is the one
// in the queued report, which is how a client matches the two.
OnlineCall OnlineHubState::QueueResult(HubUser& user, OnlineEvent event) {
    event.call = nextCall++;
    Queue(user, event);
    return event.call;
}

// Without a list everybody is a friend; a list set to empty makes nobody one.
bool OnlineHubState::AreFriends(const HubUser& user, uint64_t other) const {
    return !user.friendsSet || user.friends.Find(other) >= 0;
}

// ---- OnlineHub: users, time, faults, reports --------------------------------

OnlineHub::OnlineHub(const OnlineHubSettings& settings) : m(new OnlineHubState(settings)) { SetFaults(settings.faults); }

OnlineHub::~OnlineHub() { delete m; }

uint64_t OnlineHub::UserIdFor(uint32_t accountNumber) {
    return MakePlatformId(kPlatformUniverse_Public, kPlatformAccount_Individual, kPlatformInstance_Desktop,
                          accountNumber);
}

// AddUserWithId locks again while this lock is held, so the lock must allow re-entry by its
// thread. The loop skips ids taken through AddUserWithId: with 3 next but taken, the user gets 4
// and 5 is next. A refused name still uses up its number.
uint64_t OnlineHub::AddUser(const char* personaNameUtf8, bool loggedOn) {
    OsLock lock(m->lock);
    while (m->FindUser(UserIdFor(m->nextUserAccount)) != nullptr)
        ++m->nextUserAccount;
    const uint64_t id = UserIdFor(m->nextUserAccount++);
    return AddUserWithId(id, personaNameUtf8, loggedOn) ? id : 0;
}

bool OnlineHub::AddUserWithId(uint64_t user, const char* personaNameUtf8, bool loggedOn) {
    OsLock lock(m->lock);
    if (!IsValidPlatformId(user) || PlatformIdType(user) != kPlatformAccount_Individual || m->FindUser(user) != nullptr)
        return false;
    // The record is built completely before it joins users, so a refused name leaves nothing
    // behind.
    HubUser record;
    record.id = user;
    if (personaNameUtf8 != nullptr)
        record.name.AppendUtf8(personaNameUtf8);
    // Names reach other players' screens: the platform bounds them.
    if (record.name.Length() > kPersonaNameMaxUnits)
        return false;
    record.loggedOn = loggedOn;
    return m->users.PushBack(static_cast<HubUser&&>(record)) >= 0;
}

bool OnlineHub::RemoveUser(uint64_t user) {
    OsLock lock(m->lock);
    if (m->FindUser(user) == nullptr)
        return false;
    // Sessions and lobbies are undone while the record is still in users; the record itself goes
    // last.
    m->ForgetUserSessions(user);
    m->ForgetUserLobbies(user);
    // Runs backwards because RemoveAt moves only later entries, which were already checked.
    for (uint32_t i = m->heldInvitations.Count(); i-- > 0;)
        if (m->heldInvitations[i].from == user || m->heldInvitations[i].to == user)
            m->heldInvitations.RemoveAt(i);
    for (uint32_t i = m->partitions.Count(); i-- > 0;)
        if (m->partitions[i].a == user || m->partitions[i].b == user)
            m->partitions.RemoveAt(i);
    for (uint32_t i = 0; i < m->users.Count(); ++i) {
        if (m->users[i].id == user) {
            m->users.RemoveAt(i);
            break;
        }
    }
    return true;
}

bool OnlineHub::HasUser(uint64_t user) const {
    OsLock lock(m->lock);
    return m->FindUser(user) != nullptr;
}

bool OnlineHub::SetLoggedOn(uint64_t user, bool loggedOn) {
    OsLock lock(m->lock);
    HubUser* record = m->FindUser(user);
    if (record == nullptr)
        return false;
    record->loggedOn = loggedOn;
    // Nothing the user waits for may hang on the sign-in it lost.
    if (!loggedOn)
        m->FailBoardCalls(*record, 0);
    return true;
}

bool OnlineHub::IsLoggedOn(uint64_t user) const {
    OsLock lock(m->lock);
    const HubUser* record = m->FindUser(user);
    return record != nullptr && record->loggedOn;
}

// A null list is accepted with count 0. The old list is cleared before the append, so it is gone
// even when the append fails.
bool OnlineHub::SetFriends(uint64_t user, const uint64_t* friends, uint32_t count) {
    OsLock lock(m->lock);
    HubUser* record = m->FindUser(user);
    if (record == nullptr || (friends == nullptr && count != 0))
        return false;
    record->friendsSet = true;
    record->friends.Clear();
    return count == 0 || record->friends.Append(friends, count) >= 0;
}

// Looks only at the first user's list, so the answer can differ when the two ids are swapped.
bool OnlineHub::AreFriends(uint64_t user, uint64_t other) const {
    OsLock lock(m->lock);
    const HubUser* record = m->FindUser(user);
    return record != nullptr && m->AreFriends(*record, other);
}

WString OnlineHub::PersonaName(uint64_t user) const {
    OsLock lock(m->lock);
    const HubUser* record = m->FindUser(user);
    return record != nullptr ? record->name : WString();
}

uint32_t OnlineHub::AppId() const { return m->settings.appId; }

bool OnlineHub::SetInterfaces(uint64_t user, const OnlineInterfaces& interfaces) {
    OsLock lock(m->lock);
    HubUser* record = m->FindUser(user);
    if (record == nullptr)
        return false;
    record->interfaces = interfaces;
    return true;
}

OnlineInterfaces OnlineHub::Interfaces(uint64_t user) const {
    OsLock lock(m->lock);
    const HubUser* record = m->FindUser(user);
    return record != nullptr ? record->interfaces : OnlineInterfaces{false, false, false};
}

bool OnlineHub::OpenOverlayPage(uint64_t user, const char* name) {
    OsLock lock(m->lock);
    HubUser* record = m->ActiveUser(user);
    if (record == nullptr || !record->interfaces.user || !record->interfaces.friends || name == nullptr)
        return false;
    const size_t length = std::strlen(name);
    if (length == 0 || length > kOnlineMaxNameBytes)
        return false;
    // Makes room before adding, so the list never grows past kOverlayPageLimit.
    if (record->overlayPages.Count() >= kOverlayPageLimit)
        record->overlayPages.RemoveAt(0);
    return record->overlayPages.PushBack(String(name)) >= 0;
}

void OnlineHub::OverlayPages(uint64_t user, Array<String>& pages) const {
    OsLock lock(m->lock);
    const HubUser* record = m->FindUser(user);
    if (record != nullptr)
        for (const String& page : record->overlayPages)
            pages.PushBack(page);
}

uint64_t OnlineHub::Now() const {
    OsLock lock(m->lock);
    return m->now;
}

// The clock moves first so that the passes see the new time, and failures are checked after
// deliveries. The passes run once per call, however large the step.
void OnlineHub::Advance(uint64_t ms) {
    OsLock lock(m->lock);
    m->now += ms;
    m->ReleaseDue();
    m->DeliverDue();
    m->CheckFailures();
}

void OnlineHub::SetFaults(const OnlineFaults& faults) {
    OsLock lock(m->lock);
    m->faults = faults;
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // becomes 0. A loss of 1.5 is cut to 1 below.
    if (!(m->faults.loss >= 0.0))
        m->faults.loss = 0.0;
    if (m->faults.loss > 1.0)
        m->faults.loss = 1.0;
    if (!(m->faults.lossyUserLoss >= 0.0))
        m->faults.lossyUserLoss = 0.0;
    if (m->faults.lossyUserLoss > 1.0)
        m->faults.lossyUserLoss = 1.0;
    // Any negative value means "use latencyMs" in ReliableLatency; -5 is stored as -1.
    if (m->faults.reliableLatencyMs < -1)
        m->faults.reliableLatencyMs = -1;
}

OnlineFaults OnlineHub::Faults() const {
    OsLock lock(m->lock);
    return m->faults;
}

void OnlineHub::Partition(uint64_t a, uint64_t b) {
    OsLock lock(m->lock);
    // A pair is stored once, in the order given; Heal therefore compares both orders.
    if (a != b && !m->IsPartitioned(a, b))
        m->partitions.PushBack(HubPair{a, b});
}

void OnlineHub::Heal(uint64_t a, uint64_t b) {
    OsLock lock(m->lock);
    for (uint32_t i = m->partitions.Count(); i-- > 0;) {
        const HubPair& pair = m->partitions[i];
        if ((pair.a == a && pair.b == b) || (pair.a == b && pair.b == a))
            m->partitions.RemoveAt(i);
    }
    // Packets held back only by the partition can go out now, without waiting for the next
    // Advance.
    m->DeliverDue();
}

void OnlineHub::SetHoldInvitations(bool hold) {
    OsLock lock(m->lock);
    // Changes only the setting; invitations already held stay where they are.
    m->settings.holdInvitations = hold;
}

// Appends to out without clearing it. Resetting the count and the warning flag together with the
// queue keeps them in step, and lets a later overflow warn again.
void OnlineHub::TakeEvents(uint64_t user, Array<OnlineEvent>& out) {
    OsLock lock(m->lock);
    HubUser* record = m->FindUser(user);
    if (record == nullptr)
        return;
    for (uint32_t i = 0; i < record->reports.Count(); ++i)
        out.PushBack(record->reports[i]);
    record->reports.Clear();
    record->queuedEvents = 0;
    record->overflowWarned = false;
}

namespace {

// Drops the result of a call the user gave up, and what it left behind.
void DropResult(OnlineHubState& hub, HubUser& record, const OnlineEvent& event) {
    const OnlineCall call = event.call;
    for (uint32_t k = record.lists.Count(); k-- > 0;)
        if (record.lists[k].call == call)
            record.lists.RemoveAt(k);
    for (uint32_t k = record.downloads.Count(); k-- > 0;)
        if (record.downloads[k].call == call)
            record.downloads.RemoveAt(k);
    // A creation tells its outcome in success, an entry in change. Only a user that really got in
    // is taken out of the lobby; a failed result has no membership to undo.
    const bool entered =
        (event.kind == OnlineEventKind::kLobbyCreated && event.success) ||
        (event.kind == OnlineEventKind::kLobbyEntered && event.change == uint8_t(LobbyEnterResponse::kSuccess));
    if (entered)
        hub.RemoveMember(event.lobby, record.id, LobbyMemberChange::kLeft);
}

}  // namespace

bool OnlineHub::CancelCall(uint64_t user, OnlineCall call) {
    OsLock lock(m->lock);
    HubUser* record = m->FindUser(user);
    if (record == nullptr || call == kOnlineCallFailed)
        return false;
    bool found = false;
    OnlineEvent dropped;
    // The visitor answers true to keep a report and false to drop it. It only copies the match;
    // DropResult runs after the walk because leaving a lobby can queue new reports.
    m->VisitUndelivered(*record, [&](const OnlineEvent& event) {
        if (found || !event.IsCallResult() || event.call != call)
            return true;
        found = true;
        dropped = event;
        return false;
    });
    if (found)
        DropResult(*m, *record, dropped);
    return found;
}

uint32_t OnlineHub::CancelAllCalls(uint64_t user) {
    OsLock lock(m->lock);
    HubUser* record = m->FindUser(user);
    if (record == nullptr)
        return 0;
    // Collected first and undone afterwards, for the same reason as in CancelCall. Events are
    // kept.
    Array<OnlineEvent> dropped(kMEMTAG_Network);
    m->VisitUndelivered(*record, [&](const OnlineEvent& event) {
        if (!event.IsCallResult())
            return true;
        dropped.PushBack(event);
        return false;
    });
    for (const OnlineEvent& event : dropped)
        DropResult(*m, *record, event);
    return dropped.Count();
}

void OnlineHub::SetCallLatency(uint64_t ms) {
    OsLock lock(m->lock);
    m->settings.callLatencyMs = ms;
}

uint64_t OnlineHub::CallLatency() const {
    OsLock lock(m->lock);
    return m->settings.callLatencyMs;
}

namespace {

// Moves the payload of call out of a user's list of payloads.
template <class Payload, class T>
bool TakePayload(Array<Payload>& payloads, OnlineCall call, Array<T> Payload::*field, Array<T>& out) {
    // The field pointer lets one body serve lobby lists and downloads. The array is moved into out
    // and its record removed, so a second take answers false; when nothing matches, out is left
    // unchanged.
    for (uint32_t i = 0; i < payloads.Count(); ++i) {
        if (payloads[i].call == call) {
            out = static_cast<Array<T>&&>(payloads[i].*field);
            payloads.RemoveAt(i);
            return true;
        }
    }
    return false;
}

}  // namespace

// Searches this user's payloads only, so another user's handle finds nothing.
bool OnlineHub::TakeLobbyList(uint64_t user, OnlineCall call, Array<uint64_t>& lobbies) {
    OsLock lock(m->lock);
    HubUser* record = m->FindUser(user);
    return record != nullptr && TakePayload(record->lists, call, &HubLobbyList::lobbies, lobbies);
}

bool OnlineHub::TakeDownload(uint64_t user, OnlineCall call, Array<LeaderboardEntry>& entries) {
    OsLock lock(m->lock);
    HubUser* record = m->FindUser(user);
    return record != nullptr && TakePayload(record->downloads, call, &HubDownload::entries, entries);
}

}  // namespace Yx
