// OnlineHub: lobbies, their data, the lobby list and invitations.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/online/online_hub.h"
#include "platform/online/online_hub_state.h"

namespace Yx {

namespace {

// The cast to an unsigned byte makes one upper bound enough: a negative value such as -1 becomes
// 255 and fails.
bool IsLobbyType(LobbyType type) { return uint8_t(type) <= uint8_t(LobbyType::kInvisible); }

// The cast is signed here, so both ends need a test. The check relies on kEqualOrLess being the
// lowest and kNotEqual the highest comparison.
bool IsComparison(LobbyComparison comparison) {
    return int8_t(comparison) >= int8_t(LobbyComparison::kEqualOrLess) &&
           int8_t(comparison) <= int8_t(LobbyComparison::kNotEqual);
}

// The lower bound is 1 because a new lobby already holds its creator.
bool IsMemberLimit(int32_t limit) { return limit >= 1 && limit <= kLobbyMaxMembers; }

// Keys of 1 to kLobbyMaxKeyBytes bytes, values of at most kLobbyMaxValueBytes.
bool IsDataKey(const char* key) {
    // The null test must come before strlen, which reads through the pointer.
    if (key == nullptr)
        return false;
    const size_t length = std::strlen(key);
    return length >= 1 && length <= kLobbyMaxKeyBytes;
}

// An empty value is valid here: SetLobbyData takes it as a request to remove the key.
bool IsDataValue(const char* value) { return value != nullptr && std::strlen(value) <= kLobbyMaxValueBytes; }

// A whole decimal integer with an optional sign and nothing else.
bool ParseWholeInteger(const char* text, long long& value) {
    // strtoll would skip leading blanks, so the first character after the optional sign is tested
    // by hand. This turns away "", "+", " 12" and "--5".
    const char* digits = (*text == '-' || *text == '+') ? text + 1 : text;
    if (*digits < '0' || *digits > '9')
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise look like a failure here.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    // "12a" stops at the 'a' and fails the end test; a number too large for long long sets errno
    // and fails as well. CompareValues then falls back to comparing text.
    return errno == 0 && end != nullptr && *end == '\0';
}

// The lobby's value compared with the filter's: negative, 0 or positive.
int CompareValues(const char* lobbyValue, const char* filterValue) {
    long long left = 0;
    long long right = 0;
    // Numbers are compared only when both sides parse. "9" against "10" gives -1, although strcmp
    // would put "9" after "10", and "007" equals "7". "9" against "10a" is compared as text and
    // comes out positive.
    if (ParseWholeInteger(lobbyValue, left) && ParseWholeInteger(filterValue, right))
        return left < right ? -1 : (left > right ? 1 : 0);
    return std::strcmp(lobbyValue, filterValue);
}

// Only the sign of order counts, since strcmp may return any magnitude.
bool Passes(int order, LobbyComparison comparison) {
    switch (comparison) {
        case LobbyComparison::kEqualOrLess:
            return order <= 0;
        case LobbyComparison::kLess:
            return order < 0;
        case LobbyComparison::kEqual:
            return order == 0;
        case LobbyComparison::kGreater:
            return order > 0;
        case LobbyComparison::kEqualOrGreater:
            return order >= 0;
        case LobbyComparison::kNotEqual:
            return order != 0;
    }
    // Reached only by a value outside the cases above, which AddLobbyListStringFilter refuses
    // before it is stored.
    return false;
}

// Keys match byte for byte, so case matters. The result points into lobby.data and must not be
// kept once that array changes or the hub's lock is released.
const HubLobbyData* FindData(const HubLobby& lobby, const char* key) {
    for (const HubLobbyData& entry : lobby.data)
        if (std::strcmp(entry.key.CStr(), key) == 0)
            return &entry;
    return nullptr;
}

bool PassesFilter(const HubLobby& lobby, const HubFilter& filter) {
    const HubLobbyData* entry = FindData(lobby, filter.key.CStr());
    // A lobby without the key passes only a kNotEqual filter. A key set to an empty value is
    // removed by SetLobbyData, so it counts as absent too.
    if (entry == nullptr)
        return filter.comparison == LobbyComparison::kNotEqual;
    return Passes(CompareValues(entry->value.CStr(), filter.value.CStr()), filter.comparison);
}

bool IsListed(const HubLobby& lobby) {
    // The owner may lower the limit below the present member count, so the test is "less than": 5
    // members with a limit of 4 is still full.
    return lobby.type == LobbyType::kPublic && lobby.joinable && int32_t(lobby.members.Count()) < lobby.limit;
}

}  // namespace

// ---- OnlineHubState: lobbies ------------------------------------------------

HubLobby* OnlineHubState::FindLobby(uint64_t id) {
    // The pointer refers to an element of lobbies, so adding or removing a lobby can make it
    // stale. RemoveMember may do the latter.
    for (HubLobby& lobby : lobbies)
        if (lobby.id == id)
            return &lobby;
    return nullptr;
}

const HubLobby* OnlineHubState::FindLobby(uint64_t id) const {
    // Shares the search above; the cast is harmless because that search changes nothing.
    return const_cast<OnlineHubState*>(this)->FindLobby(id);
}

// Gives null alike for a user that is not active, an unknown lobby and a user that does not own
// it, so callers need a single test.
HubLobby* OnlineHubState::OwnedLobby(uint64_t user, uint64_t lobby) {
    HubLobby* record = ActiveUser(user) != nullptr ? FindLobby(lobby) : nullptr;
    return record != nullptr && record->owner == user ? record : nullptr;
}

void OnlineHubState::RemoveMember(uint64_t lobby, uint64_t user, LobbyMemberChange change) {
    HubLobby* record = FindLobby(lobby);
    // Remove reports whether the user was a member; for anyone else nothing changes and no event
    // goes out.
    if (record == nullptr || !record->members.Remove(user))
        return;
    // A lobby lives as long as it has members. When the last one goes the record is erased, and
    // record must not be used after that, hence the return.
    if (record->members.IsEmpty()) {
        for (uint32_t i = 0; i < lobbies.Count(); ++i) {
            if (lobbies[i].id == lobby) {
                lobbies.RemoveAt(i);
                break;
            }
        }
        return;
    }
    // The owner must be a member, so ownership passes to the first remaining one before the others
    // hear of the change.
    if (record->owner == user)
        record->owner = record->members[0];
    OnlineEvent event = HubEvent(OnlineEventKind::kLobbyMemberChanged, user, lobby);
    event.change = uint8_t(change);
    // The user who left is already out of members and does not get this event.
    for (uint64_t member : record->members)
        if (HubUser* other = FindUser(member))
            Queue(*other, event);
}

void OnlineHubState::RaiseDataUpdate(const HubLobby& lobby) {
    const OnlineEvent event = HubEvent(OnlineEventKind::kLobbyDataUpdate, 0, lobby.id);
    for (uint64_t member : lobby.members)
        if (HubUser* user = FindUser(member))
            Queue(*user, event);
    // Users who asked for the data through RequestLobbyData are told as well. Those who are also
    // members were served by the loop above and are skipped, so they do not get the event twice.
    for (uint64_t requester : lobby.requesters)
        if (lobby.members.Find(requester) < 0)
            if (HubUser* user = FindUser(requester))
                Queue(*user, event);
}

void OnlineHubState::ForgetUserLobbies(uint64_t removed) {
    for (uint32_t i = lobbies.Count(); i-- > 0;)
        lobbies[i].requesters.Remove(removed);
    // The ids are collected first because RemoveMember may erase a lobby, which would upset a loop
    // running over lobbies.
    Array<uint64_t> joined(kMEMTAG_Network);
    for (const HubLobby& lobby : lobbies)
        if (lobby.members.Find(removed) >= 0)
            joined.PushBack(lobby.id);
    for (uint64_t lobby : joined)
        RemoveMember(lobby, removed, LobbyMemberChange::kDisconnected);
}

// ---- OnlineHub: lobbies -----------------------------------------------------

OnlineCall OnlineHub::CreateLobby(uint64_t user, LobbyType type, int32_t maxMembers) {
    OsLock lock(m->lock);
    HubUser* creator = m->ActiveUser(user);
    if (creator == nullptr || !IsLobbyType(type) || !IsMemberLimit(maxMembers))
        return kOnlineCallFailed;
    HubLobby lobby;
    // The counter advances with each lobby built here, so two lobbies do not get the same account
    // number.
    lobby.id = MakePlatformId(kPlatformUniverse_Public, kPlatformAccount_Group, 0, m->nextLobbyAccount++);
    lobby.type = type;
    lobby.limit = maxMembers;
    lobby.owner = user;
    lobby.members.PushBack(user);
    // The id is copied out before the record is moved into the array, as the event below still
    // needs it.
    const uint64_t id = lobby.id;
    if (m->lobbies.PushBack(static_cast<HubLobby&&>(lobby)) < 0)
        return kOnlineCallFailed;
    return m->QueueResult(*creator, HubEvent(OnlineEventKind::kLobbyCreated, 0, id));
}

OnlineCall OnlineHub::JoinLobby(uint64_t user, uint64_t lobby) {
    OsLock lock(m->lock);
    HubUser* joiner = m->ActiveUser(user);
    if (joiner == nullptr)
        return kOnlineCallFailed;
    // A refused join is still a completed call: the reason travels in the event's change field,
    // and kOnlineCallFailed is returned here only for a user that is not active. Membership is
    // tested before joinable and the limit, so a member who joins again gets kSuccess even in a
    // full or closed lobby, and the others hear nothing.
    HubLobby* record = m->FindLobby(lobby);
    LobbyEnterResponse response = LobbyEnterResponse::kSuccess;
    if (record == nullptr)
        response = LobbyEnterResponse::kDoesNotExist;
    else if (record->members.Find(user) >= 0)
        response = LobbyEnterResponse::kSuccess;
    else if (!record->joinable)
        response = LobbyEnterResponse::kNotAllowed;
    else if (int32_t(record->members.Count()) >= record->limit)
        response = LobbyEnterResponse::kFull;
    else {
        OnlineEvent change = HubEvent(OnlineEventKind::kLobbyMemberChanged, user, lobby);
        change.change = uint8_t(LobbyMemberChange::kEntered);
        // The others are told before the user is added, which keeps the joiner from receiving its
        // own entry event.
        for (uint64_t member : record->members)
            if (HubUser* other = m->FindUser(member))
                m->Queue(*other, change);
        record->members.PushBack(user);
    }
    OnlineEvent result = HubEvent(OnlineEventKind::kLobbyEntered, 0, lobby);
    result.change = uint8_t(response);
    result.success = true;
    return m->QueueResult(*joiner, result);
}

void OnlineHub::LeaveLobby(uint64_t user, uint64_t lobby) {
    OsLock lock(m->lock);
    // FindUser rather than ActiveUser: a user that is no longer active can still leave.
    if (m->FindUser(user) != nullptr)
        m->RemoveMember(lobby, user, LobbyMemberChange::kLeft);
}

bool OnlineHub::InviteUserToLobby(uint64_t user, uint64_t lobby, uint64_t invitee) {
    OsLock lock(m->lock);
    const HubLobby* record = m->ActiveUser(user) != nullptr ? m->FindLobby(lobby) : nullptr;
    HubUser* target = m->FindUser(invitee);
    // The inviter must be a member, though not the owner. The invitee must be known to the hub but
    // need not be active.
    if (record == nullptr || record->members.Find(user) < 0 || target == nullptr || invitee == user)
        return false;
    // With holdInvitations set, the invitation is stored for HeldInvitations to report and the
    // invitee gets no event.
    if (m->settings.holdInvitations)
        return m->heldInvitations.PushBack(OnlineInvitation{lobby, user, invitee}) >= 0;
    OnlineEvent event = HubEvent(OnlineEventKind::kLobbyJoinRequested, user, lobby);
    m->Queue(*target, event);
    return true;
}

namespace {

// Runs change on the lobby when user owns it (and may use the service);
// false otherwise or when change refuses.
template <class Change>
bool ChangeOwnedLobby(OnlineHubState& hub, uint64_t user, uint64_t lobby, Change&& change) {
    // The lock covers both the ownership test and the change, so ownership cannot pass to another
    // user in between.
    OsLock lock(hub.lock);
    HubLobby* record = hub.OwnedLobby(user, lobby);
    return record != nullptr && change(*record);
}

}  // namespace

bool OnlineHub::SetLobbyOwner(uint64_t user, uint64_t lobby, uint64_t owner) {
    return ChangeOwnedLobby(*m, user, lobby, [&](HubLobby& record) {
        // The comma expression assigns and then yields true, so the assignment happens only if the
        // new owner is a member.
        return record.members.Find(owner) >= 0 && (record.owner = owner, true);
    });
}

// Lowering the limit removes nobody. With 6 members and a new limit of 4, joins answer kFull until
// the count drops to 3.
bool OnlineHub::SetLobbyMemberLimit(uint64_t user, uint64_t lobby, int32_t limit) {
    return ChangeOwnedLobby(*m, user, lobby,
                            [&](HubLobby& record) { return IsMemberLimit(limit) && (record.limit = limit, true); });
}

bool OnlineHub::SetLobbyType(uint64_t user, uint64_t lobby, LobbyType type) {
    return ChangeOwnedLobby(*m, user, lobby,
                            [&](HubLobby& record) { return IsLobbyType(type) && (record.type = type, true); });
}

bool OnlineHub::SetLobbyJoinable(uint64_t user, uint64_t lobby, bool joinable) {
    return ChangeOwnedLobby(*m, user, lobby, [&](HubLobby& record) { return record.joinable = joinable, true; });
}

bool OnlineHub::SetLobbyData(uint64_t user, uint64_t lobby, const char* key, const char* value) {
    OsLock lock(m->lock);
    HubLobby* record = m->OwnedLobby(user, lobby);
    if (record == nullptr || !IsDataKey(key) || !IsDataValue(value))
        return false;
    for (uint32_t i = 0; i < record->data.Count(); ++i) {
        HubLobbyData& entry = record->data[i];
        if (std::strcmp(entry.key.CStr(), key) != 0)
            continue;
        // Writing the value that is already there succeeds without an event, so repeated writes do
        // not flood the members.
        if (std::strcmp(entry.value.CStr(), value) == 0)
            return true;
        // An empty value removes the entry, which frees a place under kLobbyMaxKeys.
        if (*value == '\0')
            record->data.RemoveAt(i);
        else
            entry.value.Assign(value);
        m->RaiseDataUpdate(*record);
        return true;
    }
    // Removing a key that is not there succeeds with nothing to announce.
    if (*value == '\0')
        return true;
    // The cap applies to new keys only; existing ones were handled in the loop and can still be
    // changed when the lobby is full of keys.
    if (record->data.Count() >= kLobbyMaxKeys)
        return false;
    HubLobbyData entry;
    entry.key.Assign(key);
    entry.value.Assign(value);
    record->data.PushBack(static_cast<HubLobbyData&&>(entry));
    m->RaiseDataUpdate(*record);
    return true;
}

bool OnlineHub::RequestLobbyData(uint64_t user, uint64_t lobby) {
    OsLock lock(m->lock);
    HubUser* requester = m->ActiveUser(user);
    if (requester == nullptr)
        return false;
    OnlineEvent event = HubEvent(OnlineEventKind::kLobbyDataUpdate, 0, lobby);
    HubLobby* record = m->FindLobby(lobby);
    // An unknown lobby still returns true; the failure is reported by success in the event.
    event.success = record != nullptr;
    // Being listed as a requester also subscribes the user to later changes through
    // RaiseDataUpdate. The search keeps the user from being listed twice.
    if (record != nullptr && record->requesters.Find(user) < 0)
        record->requesters.PushBack(user);
    m->Queue(*requester, event);
    return true;
}

bool OnlineHub::AddLobbyListStringFilter(uint64_t user, const char* key, const char* value,
                                         LobbyComparison comparison) {
    OsLock lock(m->lock);
    HubUser* searcher = m->ActiveUser(user);
    // Filters pile up on the user until the next RequestLobbyList uses them, hence the cap on
    // their number.
    if (searcher == nullptr || !IsDataKey(key) || !IsDataValue(value) || !IsComparison(comparison) ||
        searcher->filters.Count() >= kLobbyMaxFilters)
        return false;
    HubFilter filter;
    filter.key.Assign(key);
    filter.value.Assign(value);
    filter.comparison = comparison;
    return searcher->filters.PushBack(static_cast<HubFilter&&>(filter)) >= 0;
}

OnlineCall OnlineHub::RequestLobbyList(uint64_t user) {
    OsLock lock(m->lock);
    HubUser* searcher = m->ActiveUser(user);
    if (searcher == nullptr)
        return kOnlineCallFailed;
    HubLobbyList list;
    for (const HubLobby& lobby : m->lobbies) {
        bool passes = IsListed(lobby);
        // A lobby must pass every filter; the loop stops at the first one that fails.
        for (uint32_t i = 0; passes && i < searcher->filters.Count(); ++i)
            passes = PassesFilter(lobby, searcher->filters[i]);
        if (passes)
            list.lobbies.PushBack(lobby.id);
    }
    // The filters serve one search only, whether or not it found anything.
    searcher->filters.Clear();
    OnlineEvent event;
    event.kind = OnlineEventKind::kLobbyList;
    event.value = int32_t(list.lobbies.Count());
    const OnlineCall call = m->QueueResult(*searcher, event);
    // The list is stored under the same call handle as its result event, which ties the two
    // together. The handle exists only after QueueResult.
    list.call = call;
    searcher->lists.PushBack(static_cast<HubLobbyList&&>(list));
    return call;
}

void OnlineHub::OpenInviteDialog(uint64_t user, uint64_t lobby) {
    OsLock lock(m->lock);
    if (HubUser* record = m->ActiveUser(user)) {
        // Opening the dialog just records the request, for InviteDialogCount and
        // LastInviteDialogLobby to read.
        ++record->inviteDialogs;
        record->lastInviteDialogLobby = lobby;
    }
}

namespace {

// What read answers of the lobby, or missing when it does not exist.
template <class T, class Read>
T ReadLobby(const OnlineHubState& hub, uint64_t lobby, T missing, Read&& read) {
    // The answer is returned by value and built while the lock is held, so no pointer into the hub
    // gets out.
    OsLock lock(hub.lock);
    const HubLobby* record = hub.FindLobby(lobby);
    return record != nullptr ? read(*record) : missing;
}

}  // namespace

uint64_t OnlineHub::LobbyOwner(uint64_t lobby) const {
    // T is deduced from the missing value, so the 0 has to be spelled as uint64_t to keep the id
    // at full width.
    return ReadLobby(*m, lobby, uint64_t(0), [](const HubLobby& record) { return record.owner; });
}

int32_t OnlineHub::LobbyMemberLimit(uint64_t lobby) const {
    return ReadLobby(*m, lobby, 0, [](const HubLobby& record) { return record.limit; });
}

int32_t OnlineHub::LobbyMemberCount(uint64_t lobby) const {
    return ReadLobby(*m, lobby, 0, [](const HubLobby& record) { return int32_t(record.members.Count()); });
}

uint64_t OnlineHub::LobbyMemberByIndex(uint64_t lobby, int32_t index) const {
    return ReadLobby(*m, lobby, uint64_t(0), [&](const HubLobby& record) {
        // The sign is tested before the cast, as -1 would become a huge index. An index out of
        // range gives 0, as an unknown lobby does.
        return index >= 0 && uint32_t(index) < record.members.Count() ? record.members[uint32_t(index)] : 0;
    });
}

String OnlineHub::LobbyData(uint64_t lobby, const char* key) const {
    return ReadLobby(*m, lobby, String(), [&](const HubLobby& record) {
        // FindData passes the key to strcmp, so null is caught here. A null key, an absent key and
        // an unknown lobby all give an empty string.
        const HubLobbyData* entry = key != nullptr ? FindData(record, key) : nullptr;
        return entry != nullptr ? entry->value : String();
    });
}

bool OnlineHub::LobbyExists(uint64_t lobby) const {
    return ReadLobby(*m, lobby, false, [](const HubLobby&) { return true; });
}

LobbyType OnlineHub::GetLobbyType(uint64_t lobby) const {
    // kPrivate is also the answer for an unknown lobby; LobbyExists tells the two apart.
    return ReadLobby(*m, lobby, LobbyType::kPrivate, [](const HubLobby& record) { return record.type; });
}

bool OnlineHub::IsLobbyJoinable(uint64_t lobby) const {
    return ReadLobby(*m, lobby, false, [](const HubLobby& record) { return record.joinable; });
}

void OnlineHub::ListLobbies(Array<uint64_t>& lobbies) const {
    OsLock lock(m->lock);
    // Appends to the caller's array without clearing it, and includes the lobbies that
    // RequestLobbyList would leave out.
    for (const HubLobby& lobby : m->lobbies)
        lobbies.PushBack(lobby.id);
}

void OnlineHub::LobbyDataKeys(uint64_t lobby, Array<String>& keys) const {
    OsLock lock(m->lock);
    if (const HubLobby* record = m->FindLobby(lobby))
        for (const HubLobbyData& entry : record->data)
            keys.PushBack(entry.key);
}

void OnlineHub::HeldInvitations(Array<OnlineInvitation>& invitations) const {
    OsLock lock(m->lock);
    // Appends copies; the held invitations stay in the hub.
    invitations.Append(m->heldInvitations.Data(), m->heldInvitations.Count());
}

uint32_t OnlineHub::InviteDialogCount(uint64_t user) const {
    OsLock lock(m->lock);
    const HubUser* record = m->FindUser(user);
    return record != nullptr ? record->inviteDialogs : 0;
}

uint64_t OnlineHub::LastInviteDialogLobby(uint64_t user) const {
    OsLock lock(m->lock);
    const HubUser* record = m->FindUser(user);
    return record != nullptr ? record->lastInviteDialogLobby : 0;
}

}  // namespace Yx
