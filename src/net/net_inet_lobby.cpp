/*
 * Advertises, searches and queries game lobbies through the platform's lobby service. A search
 * goes from kIdle to kWaitingForList, and on to kWaitingForData when listed lobbies still lack a
 * description; a query of one lobby starts in the last state and is driven by Update. Platform
 * answers arrive through the Events listener, change state and results, and go out through Report.
 * m_pending holds the lobbies whose data is awaited. A static table, outliving the lobby object,
 * names for each client the lobbies that searches leave out.
 */
#include "net/net_inet_lobby.h"

#include "core/hash_table.h"
#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/string.h"
#include "core/trace.h"
#include "net/net_session_info.h"
#include "platform/online/platform_client.h"

namespace Yx {

// The lobby's platform listener: the list's call result and the lobby data
// updates, inside the client's RunCallbacks.
class NetINetLobby::Events final : public OnlineListener {
public:
    explicit Events(NetINetLobby& owner) : m_owner(owner) {}

    // Because this is noexcept, a null block makes the new expression yield null without running
    // the constructor; hence the null checks on m_events.
    static void* operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }
    static void operator delete(void* block) noexcept { Memory::Free(block); }

    void OnLobbyList(OnlineCall call, bool success, int32_t count) override {
        m_owner.OnLobbyList(call, success, count);
    }
    void OnLobbyDataUpdate(uint64_t lobby, bool success) override { m_owner.OnLobbyDataUpdate(lobby, success); }

private:
    NetINetLobby& m_owner;
};

namespace {

using SkippedTable = HashTable<const PlatformClient*, Array<uint64_t>>;

// Keyed by the client, whose address decides nothing but which list is
// meant.
SkippedTable& Skipped() {
    static SkippedTable s_skipped(kMEMTAG_Network);
    return s_skipped;
}

// The platform's comparison of a typed filter's comparison code; equal for
// a code it does not know.
LobbyComparison ComparisonOf(uint32_t code) {
    switch (code) {
        case 1:
            return LobbyComparison::kNotEqual;
        case 2:
            return LobbyComparison::kLess;
        case 3:
            return LobbyComparison::kGreater;
        case 4:
            return LobbyComparison::kEqualOrLess;
        case 5:
            return LobbyComparison::kEqualOrGreater;
        default:
            return LobbyComparison::kEqual;
    }
}

String Decimal(uint32_t value) { return String::Format("%u", value); }

}  // namespace

NetINetLobby::NetINetLobby(NetLobbyCallbacks* callbacks, HostType hostType, PlatformClient& client)
    : NetLobby(hostType, callbacks), m_client(client), m_pending(kMEMTAG_Network) {
    m_events = new Events(*this);
    if (m_events != nullptr)
        m_client.AddListener(m_events);
}

NetINetLobby::~NetINetLobby() {
    // Removing the listener cancels the list request it started.
    if (m_events != nullptr)
        m_client.RemoveListener(m_events);
    delete m_events;
}

bool NetINetLobby::IsSkipped(const PlatformClient& client, uint64_t lobby) {
    const Array<uint64_t>* list = Skipped().Find(&client);
    return list != nullptr && list->Find(lobby) >= 0;
}

// A client created later at the same address would otherwise inherit this list.
void NetINetLobby::ForgetSkippedLobbies(const PlatformClient& client) { Skipped().Remove(&client); }

void NetINetLobby::Skip(uint64_t lobby) {
    Array<uint64_t>* list = Skipped().FindOrInsert(&m_client, Array<uint64_t>(kMEMTAG_Network));
    if (list != nullptr && list->Find(lobby) < 0)
        list->PushBack(lobby);
}

void NetINetLobby::Unskip(uint64_t lobby) {
    if (Array<uint64_t>* list = Skipped().Find(&m_client))
        list->Remove(lobby);
}

// This also stops the retry timer: were it left running, Update would put an idle lobby back into
// kWaitingForData.
void NetINetLobby::ClearQuery() {
    m_queryLobby = 0;
    m_queryLeft = 0.0;
    m_queryRetry = 0.0;
}

// The state is idle before the report, so a callback may start the next search from within it.
void NetINetLobby::Finish() {
    ClearQuery();
    m_state = kIdle;
    Report(kNLE_Finished, 0);
}

// The ids are set before the text is looked at, so a false return, given when the lobby has no
// text yet, still leaves a record that names the lobby.
bool NetINetLobby::ReadDescription(uint64_t lobby, NetSessionInfo& description) const {
    const uint64_t owner = m_client.LobbyOwner(lobby);
    description.regInfo.id = lobby;
    description.address.user = owner;
    const String text = m_client.LobbyData(lobby, kSessionInfoKey);
    if (text.IsEmpty())
        return false;
    description.ReadText(text.CStr(), text.Length());
    // Whatever the text names, the lobby is the platform's.
    description.regInfo.id = lobby;
    description.address.user = owner;
    const int32_t members = m_client.LobbyMemberCount(lobby);
    description.playerCount = members > 0 ? uint32_t(members) : 0;
    return true;
}

bool NetINetLobby::StartAdvertising(const NetSessionInfo& description) {
    if (!m_client.IsAvailable())
        return false;
    const uint64_t lobby = description.regInfo.id;
    const uint64_t user = m_client.UserId();
    // Only the lobby's owner writes its data; for another user, or without a lobby, there is
    // nothing to write and that counts as success.
    if (lobby == 0 || user == 0 || m_client.LobbyOwner(lobby) != user)
        return true;
    String text;
    if (!description.WriteText(text))
        return false;
    bool written = m_client.SetLobbyData(lobby, kSessionInfoKey, text.CStr());
    const NetSessionParams& params = description.params;
    // Keys and values go out as decimal text, the form StartSearching filters on: key 12 with
    // value 3 is stored as "12" and "3". Each write stands left of && so that it is tried even
    // after an earlier one failed.
    for (uint32_t key : params.enumKeys)
        if (const uint32_t* value = params.FindEnum(key))
            written = m_client.SetLobbyData(lobby, Decimal(key).CStr(), Decimal(*value).CStr()) && written;
    for (uint32_t key : params.typedKeys)
        written = m_client.SetLobbyData(lobby, Decimal(key).CStr(), params.Typed(key).ToText().CStr()) && written;
    if (!written)
        Trace::Printf(TT_Net, TL_Warning, "NetINetLobby: the platform refused some of the data of lobby %llu",
                      static_cast<unsigned long long>(lobby));
    Skip(lobby);
    return true;
}

bool NetINetLobby::IsAdvertising(const NetSessionInfo* description) const {
    const uint64_t user = m_client.UserId();
    return description != nullptr && m_client.IsAvailable() && user != 0 &&
           m_client.LobbyOwner(description->regInfo.id) == user;
}

// A call without a filter, without the platform or while not idle changes nothing. A list request
// that fails comes after the results were cleared, so it reports kNLE_Finished as well as
// returning false.
bool NetINetLobby::StartSearching(const NetSessionParams* filter) {
    if (filter == nullptr || !m_client.IsAvailable() || m_state != kIdle)
        return false;
    m_pending.Clear();
    m_results.Clear();
    Report(kNLE_Cleared, 0);
    for (uint32_t key : filter->enumKeys)
        if (const uint32_t* value = filter->FindEnum(key))
            m_client.AddLobbyListStringFilter(Decimal(key).CStr(), Decimal(*value).CStr(), LobbyComparison::kEqual);
    for (uint32_t key : filter->typedKeys) {
        const NetTypedParam typed = filter->Typed(key);
        m_client.AddLobbyListStringFilter(Decimal(key).CStr(), typed.ToText().CStr(), ComparisonOf(typed.op));
    }
    m_listCall = m_events != nullptr ? m_client.RequestLobbyList(m_events) : 0;
    if (m_listCall == 0) {
        Trace::Printf(TT_Net, TL_Warning, "NetINetLobby: the lobby list could not be requested");
        Report(kNLE_Finished, 0);
        return false;
    }
    m_state = kWaitingForList;
    return true;
}

void NetINetLobby::OnLobbyList(uint64_t call, bool success, int32_t count) {
    // After Shutdown a late answer still matches m_listCall but finds the state idle; once a new
    // search has its own call, the old one no longer matches. Both are dropped.
    if (call != m_listCall)
        return;
    m_listCall = 0;
    if (m_state != kWaitingForList)
        return;
    if (!success) {
        Finish();
        return;
    }
    // Reports run callbacks, and one that calls Shutdown ends the loop through the state.
    for (int32_t i = 0; i < count && m_state == kWaitingForList; ++i) {
        const uint64_t lobby = m_client.LobbyByIndex(i);
        if (lobby == 0 || IsSkipped(m_client, lobby))
            continue;
        if (m_results.Count() >= kMaxResults) {
            Trace::Printf(TT_Net, TL_Info, "NetINetLobby: the search keeps its first %u lobbies of %d", kMaxResults,
                          count);
            break;
        }
        NetSessionInfo description;
        if (!ReadDescription(lobby, description)) {
            m_client.RequestLobbyData(lobby);
            m_pending.PushBack(lobby);
        }
        const uint32_t result = m_results.Add(description);
        if (result != NetLobbyResults::kNoResult)
            Report(kNLE_Added, result);
    }
    if (m_state != kWaitingForList)
        return;
    if (m_pending.IsEmpty()) {
        Finish();
        return;
    }
    // With m_queryLobby at 0, OnLobbyDataUpdate does not ask again for a listed lobby: one answer
    // settles it.
    ClearQuery();
    m_state = kWaitingForData;
}

void NetINetLobby::OnLobbyDataUpdate(uint64_t lobby, bool success) {
    uint32_t result = 0;
    if (m_state != kWaitingForData || !m_results.FindByKey(lobby, &result))
        return;
    if (!success) {
        m_results.Remove(result);
        Report(kNLE_Removed, result);
    } else if (!IsSkipped(m_client, lobby)) {
        NetSessionInfo* description = m_results.Find(result);
        // Only a queried lobby is asked again, and only while its time lasts; until then it stays
        // in m_pending. Afterwards the entry is reported as it is and the query finishes.
        if (!ReadDescription(lobby, *description) && lobby == m_queryLobby && m_queryLeft > 0.0) {
            // Not written yet: asked again shortly.
            m_queryRetry = kQueryRetrySeconds;
            return;
        }
        Report(kNLE_Updated, result);
    }
    m_pending.Remove(lobby);
    // The state is tested again because a callback may have called Shutdown, which also empties
    // m_pending; without the test a stray kNLE_Finished would follow.
    if (m_pending.IsEmpty() && m_state == kWaitingForData)
        Finish();
}

// No request is sent here: the first goes out from Update once kQueryRetrySeconds have passed, so
// the query moves on only if Update is called.
bool NetINetLobby::QueryLobby(uint64_t lobby) {
    if (m_state != kIdle)
        return false;
    m_pending.Clear();
    m_results.Clear();
    Report(kNLE_Cleared, 0);
    Unskip(lobby);
    NetSessionInfo description;
    description.regInfo.id = lobby;
    description.address.user = m_client.LobbyOwner(lobby);
    const uint32_t result = m_results.Add(description);
    if (result != NetLobbyResults::kNoResult)
        Report(kNLE_Added, result);
    m_pending.PushBack(lobby);
    m_queryLobby = lobby;
    m_queryLeft = kQuerySeconds;
    m_queryRetry = kQueryRetrySeconds;
    m_state = kWaitingForData;
    return true;
}

void NetINetLobby::Update(double frameTime) {
    if (m_queryLeft > 0.0)
        m_queryLeft -= frameTime;
    if (m_queryRetry > 0.0) {
        // The timer fires once, and OnLobbyDataUpdate arms it again while the description is
        // missing. With 0.1 left and a frame of 0.25 it drops to -0.15, asks, and then rests.
        m_queryRetry -= frameTime;
        if (m_queryRetry <= 0.0) {
            Unskip(m_queryLobby);
            m_client.RequestLobbyData(m_queryLobby);
            m_state = kWaitingForData;
        }
    }
}

void NetINetLobby::RemoveResult(uint32_t id) {
    const NetSessionInfo* description = m_results.Find(id);
    if (description == nullptr)
        return;
    // This must precede Remove, which ends the entry description points to. Later searches leave
    // the lobby out until QueryLobby or ForgetSkippedLobbies lifts that.
    Skip(description->regInfo.id);
    m_results.Remove(id);
    Report(kNLE_Removed, id);
}

uint32_t NetINetLobby::GetResultPlayerCount(uint32_t id) const {
    const NetSessionInfo* description = m_results.Find(id);
    return description != nullptr ? description->playerCount : 0;
}

// The list request is not cancelled; OnLobbyList drops its answer. The report comes before kIdle,
// so a search started from it while work was under way is refused.
void NetINetLobby::Shutdown() {
    m_pending.Clear();
    m_results.Clear();
    Report(kNLE_Cleared, 0);
    m_state = kIdle;
    ClearQuery();
}

}  // namespace Yx
