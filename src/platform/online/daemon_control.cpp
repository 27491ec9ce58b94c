/*
 * Packs each control into one DaemonFrame, sends it over m_link and reduces the answer to a bool.
 * Ask serves the controls that need only a yes or no, while ListLobbies waits for a listing frame
 * and parses it. Connect has to succeed first, because a call on a closed link answers false.
 * ReadDaemonCredential can supply the credential that Connect presents.
 */
#include "platform/online/daemon_control.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/stream.h"
#include "core/trace.h"

namespace Yx {

namespace {

// A controller is sent nothing but answers.
class NoFrames : public DaemonFrameSink {
public:
    // Returning false makes the link treat the frame as malformed and break, so any unrequested
    // frame ends the controller's connection.
    bool OnFrame(const uint8_t*, uint32_t) override { return false; }
};

DaemonFrame PairRequest(uint8_t kind, uint64_t a, uint64_t b) {
    DaemonFrame request(kind);
    request.a = a;
    request.b = b;
    return request;
}

}  // namespace

bool ReadDaemonCredential(const char* path, String& credential) {
    // Cleared first, so every failure below leaves the caller with an empty credential instead of
    // an earlier one.
    credential = String();
    FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        Trace::Printf(TT_Net, TL_Error, "Online: the daemon's credential file %s cannot be read",
                      path != nullptr ? path : "(none)");
        return false;
    }
    char line[256];
    // Takes at most 255 bytes of the first line, leaving room for the terminator. The result is
    // kept so that the file can be closed before any return.
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (read)
        line[std::strcspn(line, "\r\n")] = 0;
    if (!read || line[0] == 0) {
        Trace::Printf(TT_Net, TL_Error, "Online: the daemon's credential file %s holds no credential", path);
        return false;
    }
    credential = String(line);
    return true;
}

bool DaemonControl::Connect(const DaemonAddress& address, const String& credential) {
    DaemonFrame reply;
    // The credential travels in the hello's persona argument, and the account is 0 because a
    // controller does not act as a user.
    if (!m_link.Open(address, DaemonRole::kController, 0, credential.CStr(), reply))
        return false;
    // Open also answers true for a refusal, so the status has to be checked here. Closing the link
    // then makes IsConnected answer false.
    if (reply.small != uint8_t(DaemonHelloStatus::kAccepted)) {
        Trace::Printf(TT_Net, TL_Warning, "Online: the daemon at %s refused a controller (status %u)",
                      DaemonAddressText(address).CStr(), reply.small);
        m_link.Close();
        return false;
    }
    return true;
}

bool DaemonControl::Ask(DaemonFrame& request) {
    NoFrames sink;
    DaemonFrame reply;
    // reply.a is read only once Call has parsed a reply. Zero there means the daemon did not do
    // what was asked.
    return m_link.Call(request, reply, sink) && reply.a != 0;
}

bool DaemonControl::SetLoggedOn(uint64_t user, bool loggedOn) {
    DaemonFrame request(kDF_CtlSetLoggedOn);
    request.a = user;
    request.small = loggedOn ? 1 : 0;
    return Ask(request);
}

bool DaemonControl::SetFaults(const OnlineFaults& faults) {
    DaemonFrame request(kDF_CtlSetFaults);
    request.real = faults.loss;
    request.number = int32_t(faults.latencyMs);
    request.number2 = int32_t(faults.jitterMs);
    // Both number fields are taken, so this latency uses a. Going through int64_t extends the
    // sign, so a value of -1 would arrive as 64 set bits and convert back to -1.
    request.a = uint64_t(int64_t(faults.reliableLatencyMs));
    return Ask(request);
}

bool DaemonControl::Partition(uint64_t a, uint64_t b) {
    DaemonFrame request = PairRequest(kDF_CtlPartition, a, b);
    return Ask(request);
}

bool DaemonControl::Heal(uint64_t a, uint64_t b) {
    DaemonFrame request = PairRequest(kDF_CtlHeal, a, b);
    return Ask(request);
}

bool DaemonControl::RemoveUser(uint64_t user) {
    DaemonFrame request(kDF_CtlRemoveUser);
    request.a = user;
    return Ask(request);
}

bool DaemonControl::AddLeaderboard(const char* name) {
    DaemonFrame request(kDF_CtlAddLeaderboard);
    request.key = String(name != nullptr ? name : "");
    return Ask(request);
}

bool DaemonControl::SetFriends(uint64_t user, const uint64_t* friends, uint32_t count) {
    DaemonFrame request(kDF_CtlSetFriends);
    request.a = user;
    // A count of 0 is valid even with a null pointer and sends an empty list. Otherwise the ids
    // must all fit in the frame before it is sent.
    if (count > 0 && (friends == nullptr || request.ids.Append(friends, count) < 0))
        return false;
    return Ask(request);
}

bool DaemonControl::SetInterfaces(uint64_t user, const OnlineInterfaces& interfaces) {
    DaemonFrame request(kDF_CtlSetInterfaces);
    request.a = user;
    // One bit for each service: user 1, friends 2, stats 4. User and stats without friends give 5.
    request.small = uint8_t((interfaces.user ? 1 : 0) | (interfaces.friends ? 2 : 0) | (interfaces.stats ? 4 : 0));
    return Ask(request);
}

bool DaemonControl::FailNext(uint64_t user, OnlineOp op, OnlineFailure how) {
    DaemonFrame request(kDF_CtlFailNext);
    request.a = user;
    request.small = uint8_t(op);
    request.number = int32_t(how);
    return Ask(request);
}

bool DaemonControl::ResetLeaderboard(const char* name) {
    DaemonFrame request(kDF_CtlResetLeaderboard);
    request.key = String(name != nullptr ? name : "");
    return Ask(request);
}

bool DaemonControl::SetAchievementNames(const char* const* names, uint32_t count) {
    DaemonFrame request(kDF_CtlSetAchievements);
    String lines;
    for (uint32_t i = 0; i < count; ++i) {
        // The line break separates names in the one text field, so a name containing it would
        // arrive as two. One bad name refuses the whole list before anything is sent.
        if (names[i] == nullptr || std::strchr(names[i], '\n') != nullptr)
            return false;
        lines.Append(names[i]);
        // Each name ends with a break, the last included: "A" and "B" become "A\nB\n".
        lines.AppendChar('\n');
    }
    request.value = lines;
    return Ask(request);
}

bool DaemonControl::SetCallLatency(uint32_t ms) {
    DaemonFrame request(kDF_CtlSetCallLatency);
    request.number = int32_t(ms);
    // The range test comes before Ask, so a latency that does not fit the signed field is refused
    // without being sent.
    return ms <= INT32_MAX && Ask(request);
}

bool DaemonControl::ListLobbies(DaemonLobbyListing& listing) {
    DaemonFrame request(kDF_CtlListLobbies);
    Array<uint8_t> answer(kMEMTAG_Network);
    NoFrames sink;
    if (!m_link.Call(request, kDF_LobbyListing, answer, sink))
        return false;
    MemReader reader(answer.Data(), answer.Count());
    // Reset only after the call succeeded, so a lost link leaves the caller's listing as it was.
    // If parsing then fails, the old contents are already gone.
    listing = DaemonLobbyListing();
    return listing.Serialize(reader);
}

}  // namespace Yx
