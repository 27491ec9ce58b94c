// OnlineDaemon: the frames of clients and controllers, turned into hub calls.
#include <cstdint>

#include "core/stream.h"
#include "core/wstring.h"
#include "platform/online/online_daemon_state.h"

namespace Yx {

namespace {

// A value as the reply's word.
uint64_t Word(bool value) { return value ? 1 : 0; }

// Whether given is the credential, comparing every byte whatever differs.
bool SameCredential(const String& given, const String& credential) {
    // An empty credential matches nothing, not even an empty given one. Equal lengths also keep
    // the loop's index inside both strings.
    if (credential.IsEmpty() || given.Length() != credential.Length())
        return false;
    uint8_t difference = 0;
    // Each differing bit is gathered by the OR and stays set to the end: 'a' against 'c' leaves
    // 0x61 ^ 0x63 = 2, whatever the later bytes hold.
    for (uint32_t i = 0; i < credential.Length(); ++i)
        difference |= uint8_t(given.CStr()[i] ^ credential.CStr()[i]);
    return difference == 0;
}
// Goes through uint32_t so that a negative value is not sign-extended: -1 becomes 4294967295,
// whose low 32 bits still read back as -1.
uint64_t Word(int32_t value) { return static_cast<uint32_t>(value); }

// Whether a persona name fits what the platform shows.
bool IsPersonaName(const String& utf8) {
    // The cap counts units of the converted name, not UTF-8 bytes: an accented letter of two bytes
    // takes one unit.
    WString name;
    name.AppendUtf8(utf8.CStr());
    return name.Length() <= kPersonaNameMaxUnits;
}

// Bits of the services, as kDF_CtlSetInterfaces carries them.
OnlineInterfaces InterfacesOf(uint8_t bits) { return OnlineInterfaces{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0}; }

// Sets the application's achievements from names one a line.
bool SetAchievements(OnlineHub& hub, const String& lines) {
    // The names are copied out first because the text separates them with newlines, while the hub
    // is given a pointer to a terminated string for each.
    Array<String> names(kMEMTAG_Network);
    const char* text = lines.CStr();
    while (*text != 0) {
        const char* end = text;
        while (*end != 0 && *end != '\n')
            ++end;
        // Empty lines give no name: "A\n\nB\n" yields A and B.
        if (end > text)
            names.PushBack(String(text, int(end - text)));
        // Steps over a newline but stays on the terminator, so the outer loop ends without reading
        // past the text.
        text = *end != 0 ? end + 1 : end;
    }
    // Pointers are taken only once names has stopped growing, since growth may move the strings
    // they point into. Both arrays last until the hub's call returns.
    Array<const char*> pointers(kMEMTAG_Network);
    for (const String& name : names)
        pointers.PushBack(name.CStr());
    return hub.SetAchievementNames(pointers.Data(), pointers.Count());
}

}  // namespace

// The kind, the hello and the role are checked before the body is parsed, so a frame out of place
// never reaches the hub. The body must hold at least its kind byte, which is read without looking
// at size.
void OnlineDaemonState::Handle(DaemonConnection& connection, const uint8_t* body, uint32_t size) {
    const uint8_t kind = body[0];
    const DaemonFrameLayout layout = DaemonLayoutOf(kind);
    if (!layout.known || !layout.fromClient) {
        Drop(connection, "unknown frame kind %u", kind);
        return;
    }
    if (!connection.greeted && kind != kDF_Hello) {
        Drop(connection, "frame kind %u before its hello", kind);
        return;
    }
    // Another hello would give the connection a second identity while the hub still held the user
    // added by the first.
    if (connection.greeted && kind == kDF_Hello) {
        Drop(connection, "a second hello");
        return;
    }
    // A hello is exempt because it is what settles the role. For the rest the roles are exclusive
    // both ways: a controller has no user to make calls as, and a user may not control.
    if (kind != kDF_Hello && layout.controller != (connection.role == DaemonRole::kController)) {
        Drop(connection,
             layout.controller ? "control frame kind %u from a user" : "user frame kind %u from a controller", kind);
        return;
    }
    DaemonFrame request;
    MemReader reader(body, size);
    if (!request.Serialize(reader)) {
        Drop(connection, "malformed frame of kind %u (%u bytes): a count past its bytes or beyond its cap", kind, size);
        return;
    }
    if (kind == kDF_Hello) {
        Greet(connection, request);
        return;
    }
    // Answered here because the listing is a frame type of its own and does not fit the common
    // reply.
    if (kind == kDF_CtlListLobbies) {
        ListLobbies(connection);
        return;
    }
    DaemonFrame reply(kDF_Reply);
    // The reply names the kind of the request it answers.
    reply.small = kind;
    if (layout.controller)
        Control(connection, request, reply);
    else
        Call(connection, request, reply);
    // Call and Control fill a reply in either case; for a kind without one it is simply discarded.
    if (layout.replied)
        SendTo(connection, reply);
}

// Settles who a connection is. The first failing check decides the status, and the connection's
// identity is written only after acceptance, so a refused one stays ungreeted.
void OnlineDaemonState::Greet(DaemonConnection& connection, DaemonFrame& hello) {
    DaemonFrame reply(kDF_HelloReply);
    DaemonHelloStatus status = DaemonHelloStatus::kAccepted;
    // The range is checked before narrowing: 4294967297 would otherwise become account 1. Zero
    // stands for no valid account in the checks below.
    const uint64_t user = hello.a >= 1 && hello.a <= UINT32_MAX ? OnlineHub::UserIdFor(uint32_t(hello.a)) : 0;
    const bool asUser = hello.small == uint8_t(DaemonRole::kUser);
    // The order matters: adding the user is the one test that changes the hub, so it comes last,
    // and short-circuiting keeps it from running for a refused hello or a user already connected.
    if (uint32_t(hello.number) != kDaemonProtocolVersion)
        status = DaemonHelloStatus::kWrongVersion;
    else if (!asUser && hello.small != uint8_t(DaemonRole::kController))
        status = DaemonHelloStatus::kInvalidUser;
    else if (!asUser && !SameCredential(hello.key, settings.controllerCredential))
        status = DaemonHelloStatus::kNotAuthorized;
    else if (asUser && user == 0)
        status = DaemonHelloStatus::kInvalidUser;
    else if (asUser && !IsPersonaName(hello.key))
        status = DaemonHelloStatus::kInvalidName;
    else if (asUser && (ConnectionOf(user) != nullptr || !hub.AddUserWithId(user, hello.key.CStr(), true)))
        status = DaemonHelloStatus::kUserTaken;
    reply.small = uint8_t(status);
    if (status != DaemonHelloStatus::kAccepted) {
        String why;
        if (status == DaemonHelloStatus::kWrongVersion)
            why = String::Format("protocol version %u, not %u", uint32_t(hello.number), kDaemonProtocolVersion);
        else if (status == DaemonHelloStatus::kUserTaken)
            why = String::Format("user %u is connected already", uint32_t(hello.a));
        else if (status == DaemonHelloStatus::kNotAuthorized)
            why = String("a controller without the daemon's credential");
        else if (status == DaemonHelloStatus::kInvalidName)
            why = String::Format("a persona name beyond %u units", kPersonaNameMaxUnits);
        else
            why = String::Format("no valid role or account number (%llu)", static_cast<unsigned long long>(hello.a));
        Trace::Printf(TT_Net, TL_Warning, "onlined: connection %u refused: %s", connection.number, why.CStr());
        // The refusal goes out, then the connection closes.
        SendTo(connection, reply);
        // Marked closing rather than dead: a dead connection goes at the end of the round, perhaps
        // before the refusal has been written.
        connection.closing = true;
        return;
    }
    connection.greeted = true;
    connection.role = asUser ? DaemonRole::kUser : DaemonRole::kController;
    if (asUser) {
        connection.user = user;
        // Matches the logged-on state just given to AddUserWithId, so the record starts out
        // agreeing with the hub.
        connection.loggedOn = true;
        reply.a = user;
        reply.number = int32_t(hub.AppId());
        reply.number2 = 1;
        // The name is read back from the hub, so the client learns the one held there rather than
        // an echo of its own.
        reply.key = hub.PersonaName(user).ToUtf8();
    }
    Trace::Printf(TT_Net, TL_Info, "onlined: %s joined", Describe(connection).CStr());
    SendTo(connection, reply);
}

// The acting user comes from the connection, never from the frame, so a client cannot act as
// somebody else; ids in the frame name only targets. Where the hub returns a call handle, the
// reply carries it and the result follows later as an event.
void OnlineDaemonState::Call(DaemonConnection& connection, DaemonFrame& q, DaemonFrame& reply) {
    const uint64_t user = connection.user;
    // An alias of the reply's word: a case that assigns nothing leaves the reply at its default.
    uint64_t& value = reply.a;
    switch (q.kind) {
        case kDF_SendPacket:
            // The client answered its caller when it queued the packet: a
            // reliable packet the hub refuses reaches the sender as the
            // failure of its session with the receiver (a connect-failure
            // report, and the receiver's too), never as a silent hole.
            hub.SendP2PPacket(user, q.a, q.bytes.Data(), q.bytes.Count(), static_cast<P2PSend>(q.small), q.number);
            break;
        case kDF_AcceptSession:
            value = Word(hub.AcceptP2PSession(user, q.a));
            break;
        case kDF_CloseSession:
            value = Word(hub.CloseP2PSession(user, q.a));
            break;
        case kDF_CancelCall:
            value = Word(hub.CancelCall(user, q.a));
            break;
        case kDF_FriendName:
            // Without the friends service the reply's text stays as constructed and the hub is not
            // asked for the name.
            if (hub.Interfaces(user).friends)
                reply.key = hub.PersonaName(q.a).ToUtf8();
            break;
        case kDF_CancelAllCalls:
            value = hub.CancelAllCalls(user);
            break;
        case kDF_HasInterface: {
            const OnlineInterfaces services = hub.Interfaces(user);
            // The byte selects the service: 0 user, 1 friends, 2 stats. Any other number answers
            // 0.
            value = Word(q.small == 0 ? services.user : q.small == 1 ? services.friends : q.small == 2 && services.stats);
            break;
        }
        case kDF_OpenOverlayPage:
            value = Word(hub.OpenOverlayPage(user, q.key.CStr()));
            break;
        case kDF_LeaderboardCount:
            value = Word(hub.LeaderboardEntryCount(q.a));
            break;
        case kDF_CreateLobby:
            value = hub.CreateLobby(user, static_cast<LobbyType>(q.small), q.number);
            break;
        case kDF_JoinLobby:
            value = hub.JoinLobby(user, q.a);
            break;
        case kDF_LeaveLobby:
            hub.LeaveLobby(user, q.a);
            break;
        case kDF_InviteToLobby:
            value = Word(hub.InviteUserToLobby(user, q.a, q.b));
            break;
        case kDF_LobbyOwner:
            value = hub.LobbyOwner(q.a);
            break;
        case kDF_SetLobbyOwner:
            value = Word(hub.SetLobbyOwner(user, q.a, q.b));
            break;
        case kDF_SetLobbyLimit:
            value = Word(hub.SetLobbyMemberLimit(user, q.a, q.number));
            break;
        case kDF_SetLobbyType:
            value = Word(hub.SetLobbyType(user, q.a, static_cast<LobbyType>(q.small)));
            break;
        case kDF_SetLobbyJoinable:
            value = Word(hub.SetLobbyJoinable(user, q.a, q.small != 0));
            break;
        case kDF_LobbyLimit:
            value = Word(hub.LobbyMemberLimit(q.a));
            break;
        case kDF_LobbyMemberCount:
            value = Word(hub.LobbyMemberCount(q.a));
            break;
        case kDF_LobbyMember:
            value = hub.LobbyMemberByIndex(q.a, q.number);
            break;
        case kDF_LobbyData:
            reply.key = hub.LobbyData(q.a, q.key.CStr());
            break;
        case kDF_SetLobbyData:
            value = Word(hub.SetLobbyData(user, q.a, q.key.CStr(), q.value.CStr()));
            break;
        case kDF_RequestLobbyData:
            value = Word(hub.RequestLobbyData(user, q.a));
            break;
        case kDF_AddListFilter:
            // The comparison travels as a byte but may be negative: 0xFF has to become -1 through
            // int8_t, where a direct cast would give 255.
            value = Word(hub.AddLobbyListStringFilter(user, q.key.CStr(), q.value.CStr(),
                                                      static_cast<LobbyComparison>(int8_t(q.small))));
            break;
        case kDF_RequestLobbyList:
            value = hub.RequestLobbyList(user);
            break;
        case kDF_OpenInviteDialog:
            hub.OpenInviteDialog(user, q.a);
            break;
        case kDF_RequestStats:
            value = Word(hub.RequestCurrentStats(user));
            break;
        case kDF_SetAchievement:
            value = Word(hub.SetAchievement(user, q.key.CStr()));
            break;
        case kDF_StoreStats:
            value = Word(hub.StoreStats(user));
            break;
        case kDF_FindLeaderboard:
            value = hub.FindLeaderboard(user, q.key.CStr());
            break;
        case kDF_UploadScore:
            value = hub.UploadLeaderboardScore(user, q.a, static_cast<LeaderboardUpload>(q.small), q.number,
                                               q.numbers.Data(), int32_t(q.numbers.Count()));
            break;
        case kDF_DownloadEntries:
            value = hub.DownloadLeaderboardEntries(user, q.a, static_cast<LeaderboardRequest>(q.small), q.number,
                                                   q.number2);
            break;
        case kDF_DownloadForUsers:
            value = hub.DownloadLeaderboardEntriesForUsers(user, q.a, q.ids.Data(), int32_t(q.ids.Count()));
            break;
        default:
            break;
    }
}

// Runs a controller's command and answers one word: 1 when it was carried out, 0 when its
// arguments or the hub refused it. An unhandled kind also answers 0.
void OnlineDaemonState::Control(DaemonConnection& connection, DaemonFrame& q, DaemonFrame& reply) {
    (void)connection;
    bool done = false;
    switch (q.kind) {
        case kDF_CtlSetLoggedOn:
            done = hub.SetLoggedOn(q.a, q.small != 0);
            break;
        case kDF_CtlSetFaults: {
            // Delays up to a minute, as onlined's options take them: a
            // larger one would hold every packet past any time-out.
            const int64_t reliable = int64_t(q.a);
            const auto delay = [](int64_t ms) { return ms >= 0 && ms <= OnlineFaults::kMaxDelayMs; };
            // Everything is checked before anything changes, so a bad value leaves the old faults
            // whole. Checking ahead of the unsigned casts matters too: -5 would turn into
            // 4294967291 ms. A NaN loss fails both comparisons and is refused.
            if (delay(q.number) && delay(q.number2) && q.real >= 0.0 && q.real <= 1.0 &&
                (reliable == -1 || delay(reliable))) {
                // The shared faults change; a lossy user's line stays.
                OnlineFaults faults = hub.Faults();
                faults.loss = q.real;
                faults.latencyMs = uint32_t(q.number);
                faults.jitterMs = uint32_t(q.number2);
                faults.reliableLatencyMs = int32_t(reliable);
                hub.SetFaults(faults);
                done = true;
            }
            break;
        }
        case kDF_CtlPartition:
        case kDF_CtlHeal:
            // A pair needs two different, nonzero users. Neither hub call's outcome is looked at,
            // so done tells only that the pair was acceptable.
            done = q.a != 0 && q.b != 0 && q.a != q.b;
            if (done && q.kind == kDF_CtlPartition)
                hub.Partition(q.a, q.b);
            else if (done)
                hub.Heal(q.a, q.b);
            break;
        case kDF_CtlRemoveUser:
            if (DaemonConnection* target = ConnectionOf(q.a)) {
                Trace::Printf(TT_Net, TL_Info, "onlined: %s removed by a controller", Describe(*target).CStr());
                // Only marked here: Reap closes it and removes its user at the end of the round,
                // so the connection array does not shift while a frame is being handled.
                target->dead = true;
                done = true;
            }
            break;
        case kDF_CtlAddLeaderboard:
            done = hub.AddLeaderboard(q.key.CStr());
            break;
        case kDF_CtlSetFriends:
            done = hub.SetFriends(q.a, q.ids.Data(), q.ids.Count());
            break;
        case kDF_CtlSetInterfaces:
            done = hub.SetInterfaces(q.a, InterfacesOf(q.small));
            break;
        case kDF_CtlFailNext:
            // The range is checked before the cast, so 256 is refused instead of being converted
            // into some failure.
            done = q.number >= 0 && q.number <= 255 &&
                   hub.FailNext(q.a, static_cast<OnlineOp>(q.small), static_cast<OnlineFailure>(q.number));
            break;
        case kDF_CtlResetLeaderboard:
            done = hub.ResetLeaderboard(q.key.CStr());
            break;
        case kDF_CtlSetAchievements:
            done = SetAchievements(hub, q.value);
            break;
        case kDF_CtlSetCallLatency:
            // A negative latency must not reach the cast: -1 would become the largest 64-bit
            // number of milliseconds.
            if (q.number >= 0) {
                hub.SetCallLatency(uint64_t(q.number));
                done = true;
            }
            break;
        default:
            break;
    }
    reply.a = Word(done);
}

// Builds a snapshot of each lobby through the hub's queries, then trims the list until it fits a
// frame.
void OnlineDaemonState::ListLobbies(DaemonConnection& connection) {
    DaemonLobbyListing listing;
    Array<uint64_t> ids(kMEMTAG_Network);
    hub.ListLobbies(ids);
    for (uint64_t id : ids) {
        DaemonLobbyInfo info;
        info.id = id;
        info.owner = hub.LobbyOwner(id);
        info.type = hub.GetLobbyType(id);
        info.limit = hub.LobbyMemberLimit(id);
        info.joinable = hub.IsLobbyJoinable(id);
        for (int32_t i = 0; i < hub.LobbyMemberCount(id); ++i)
            info.members.PushBack(hub.LobbyMemberByIndex(id, i));
        hub.LobbyDataKeys(id, info.keys);
        // Values are added in the order of the keys, so values[i] belongs to keys[i].
        for (const String& key : info.keys)
            info.values.PushBack(hub.LobbyData(id, key.CStr()));
        // Moved rather than copied, as the record owns several arrays and is not used again.
        listing.lobbies.PushBack(static_cast<DaemonLobbyInfo&&>(info));
    }
    // What does not fit one frame is left out, and the listing says so.
    Array<uint8_t> probe(kMEMTAG_Network);
    // Each failed try gives up the last lobby: if three of five fit, the tries with five and four
    // fail and the third succeeds. The probe's bytes serve only as the test; SendTo queues the
    // listing itself. An empty list ends the loop too.
    while (!AppendDaemonFrame(probe, listing) && !listing.lobbies.IsEmpty()) {
        listing.lobbies.TryResize(listing.lobbies.Count() - 1);
        listing.truncated = true;
    }
    SendTo(connection, listing);
}

}  // namespace Yx
