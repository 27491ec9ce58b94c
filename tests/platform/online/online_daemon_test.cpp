// The online daemon as its own process (onlined, named by YX_ONLINED), with
// users that are processes too: the test program run again in a child role
// (OnlineDaemon.ChildPeer), driven by command lines.
#include "platform/online/online_daemon.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "core/stream.h"
#include "platform/online/daemon_control.h"
#include "platform/online/daemon_fixture.h"
#include "platform/online/spawned_process.h"
#include "support/temp_folder.h"

namespace Yx::test {
namespace {

// The whole of a test with processes, a bound only a fault reaches [ms].
constexpr uint64_t kProcessTestMs = 20000;
constexpr const char* kChildVariable = "YX_ONLINE_CHILD";

// ---- The child role ----------------------------------------------------------

// A user of the daemon that runs the commands its parent writes to
// descriptor 3, one answer line each to descriptor 4.
class ChildPeer {
public:
    explicit ChildPeer(const DaemonClientSettings& settings) : m_peer(settings) {
        m_peer.listener.acceptSessions = true;
    }

    std::string Run(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        DaemonClient& client = *m_peer.client;
        if (verb == "ready")
            return client.IsAvailable() ? "ready " + std::to_string(client.UserId()) : "offline";
        if (verb == "create") {
            if (client.CreateLobby(LobbyType::kPublic, 4, &m_peer.listener) == kOnlineCallFailed)
                return "refused";
            return Await("created ", true).empty() ? "missing" : "lobby " + std::to_string(m_peer.listener.created);
        }
        if (verb == "join") {
            uint64_t lobby = 0;
            in >> lobby;
            if (client.JoinLobby(lobby, &m_peer.listener) == kOnlineCallFailed)
                return "refused";
            return Await("entered ", true);
        }
        if (verb == "set" || verb == "get") {
            uint64_t lobby = 0;
            std::string key;
            std::string value;
            in >> lobby >> key >> value;
            if (verb == "get")
                return "value " + std::string(client.LobbyData(lobby, key.c_str()).CStr());
            return client.SetLobbyData(lobby, key.c_str(), value.c_str()) ? "ok" : "refused";
        }
        if (verb == "expect") {
            std::string text;
            std::getline(in >> std::ws, text);
            return Await(text, false).empty() ? "missing; heard: " + Heard() : "ok";
        }
        if (verb == "send" || verb == "sendtime")
            return Send(in, verb == "sendtime");
        if (verb == "recv" || verb == "recvuntil" || verb == "recvtime")
            return Receive(in, verb);
        if (verb == "status") {
            // A query's reply comes after whatever the daemon sent before it.
            client.LobbyOwner(0);
            Pump(0);
            return std::string("available ") + (client.IsAvailable() ? "1" : "0") + " loggedon " +
                   (client.IsLoggedOn() ? "1" : "0");
        }
        return "unknown command " + verb;
    }

private:
    // Runs the callbacks, keeping what the listener heard; then waits up to
    // timeoutMs for more.
    void Pump(uint32_t timeoutMs) {
        m_peer.client->RunCallbacks();
        for (std::string& line : m_peer.listener.Take())
            m_heard.push_back(line);
        if (timeoutMs > 0)
            m_peer.client->WaitForInput(timeoutMs);
    }
    // The first heard line equal to text (or starting with it), taken;
    // empty when none came in time.
    std::string Await(const std::string& text, bool prefix) {
        const uint64_t deadline = DaemonClockMs() + kDaemonDeadlineMs;
        for (;;) {
            Pump(0);
            for (auto it = m_heard.begin(); it != m_heard.end(); ++it) {
                if (prefix ? it->rfind(text, 0) == 0 : *it == text) {
                    const std::string found = *it;
                    m_heard.erase(it);
                    return found;
                }
            }
            const uint64_t now = DaemonClockMs();
            if (now >= deadline || !m_peer.client->IsAvailable())
                return std::string();
            m_peer.client->WaitForInput(uint32_t(deadline - now));
        }
    }
    std::string Heard() const {
        std::string all;
        for (const std::string& line : m_heard)
            all += (all.empty() ? "" : " | ") + line;
        return all;
    }
    // send <user> <channel> <reliable|unreliable> <first> <count>: packets
    // whose texts are the numbers first, first + 1 ...; sendtime <user>
    // <channel>: one reliable packet "t<clock ms>". A query afterwards makes
    // sure the daemon has taken them before the answer.
    std::string Send(std::istringstream& in, bool timed) {
        uint64_t user = 0;
        int32_t channel = 0;
        in >> user >> channel;
        std::string kind = "reliable";
        int first = 0;
        int count = 1;
        if (!timed)
            in >> kind >> first >> count;
        const P2PSend send = kind == "reliable" ? P2PSend::kReliable : P2PSend::kUnreliable;
        for (int i = 0; i < count; ++i) {
            const std::string text = timed ? "t" + std::to_string(DaemonClockMs()) : std::to_string(first + i);
            if (!SendText(*m_peer.client, user, text, send, channel))
                return "refused at " + std::to_string(i);
        }
        m_peer.client->LobbyOwner(0);
        return "sent";
    }
    // recv <channel> <count> | recvuntil <channel> <marker> | recvtime
    // <channel>: packets read until there are count, or until the marker
    // (not counted), or one timed packet; answers how many, and whether their
    // numbers rose one by one, or the delay in milliseconds.
    std::string Receive(std::istringstream& in, const std::string& verb) {
        int32_t channel = 0;
        in >> channel;
        size_t count = 1;
        std::string marker;
        if (verb == "recv")
            in >> count;
        else if (verb == "recvuntil")
            in >> marker;
        Lines packets;
        const uint64_t deadline = DaemonClockMs() + kDaemonDeadlineMs;
        bool done = false;
        while (!done && DaemonClockMs() < deadline && m_peer.client->IsAvailable()) {
            Pump(0);
            for (std::string& packet : ReadAll(*m_peer.client, channel)) {
                const std::string text = packet.substr(packet.find(':') + 1);
                if (verb == "recvuntil" && text == marker)
                    done = true;
                else if (!done)
                    packets.push_back(text);
            }
            done = done || (verb != "recvuntil" && packets.size() >= count);
            if (!done)
                m_peer.client->WaitForInput(uint32_t(kDaemonDeadlineMs));
        }
        if (verb == "recvtime")
            return packets.empty() ? "missing"
                                   : "delay " + std::to_string(DaemonClockMs() - std::stoull(packets[0].substr(1)));
        bool rising = true;
        for (size_t i = 1; i < packets.size(); ++i)
            rising = rising && std::stoi(packets[i]) > std::stoi(packets[i - 1]);
        return (done ? "got " : "short ") + std::to_string(packets.size()) + (rising ? " rising" : " unordered");
    }

    DaemonPeer m_peer;
    std::deque<std::string> m_heard;
};

TEST(OnlineDaemon, ChildPeer) {
    const char* role = std::getenv(kChildVariable);
    if (role == nullptr)
        GTEST_SKIP() << "only as a child of OnlineDaemon.TwoProcessesShareLobbiesPacketsAndFaults";
    std::istringstream in(role);
    DaemonClientSettings settings;
    int port = 0;
    std::string persona;
    settings.address = String("127.0.0.1");
    in >> port >> settings.account >> persona;
    settings.port = uint16_t(port);
    settings.persona = String(persona.c_str());
    ChildPeer peer(settings);
    FILE* commands = fdopen(3, "r");
    FILE* answers = fdopen(4, "w");
    ASSERT_NE(commands, nullptr);
    ASSERT_NE(answers, nullptr);
    char line[1024];
    std::fprintf(answers, "%s\n", peer.Run("ready").c_str());
    std::fflush(answers);
    while (std::fgets(line, sizeof line, commands) != nullptr) {
        std::string command(line);
        command.erase(command.find_last_not_of("\r\n") + 1);
        if (command == "quit")
            break;
        std::fprintf(answers, "%s\n", peer.Run(command).c_str());
        std::fflush(answers);
    }
    std::fclose(commands);
    std::fclose(answers);
}

// ---- The parent ----------------------------------------------------------------

// onlined on an ephemeral port, its port read from its first line.
struct DaemonProcess {
    bool Start(uint64_t deadline, const std::vector<std::string>& options = {}) {
        SpawnedProcess::Pipes pipes;
        pipes.input = pipes.output = pipes.errors = true;
        std::vector<std::string> argv = {YX_ONLINED, "--listen", "127.0.0.1:0"};
        argv.insert(argv.end(), options.begin(), options.end());
        if (!process.Start(argv, {}, pipes))
            return false;
        std::string line;
        unsigned port = 0;
        if (!process.ReadLine(SpawnedProcess::kOutput, line, deadline) ||
            std::sscanf(line.c_str(), "onlined listening on 127.0.0.1:%u", &port) != 1 || port == 0 || port > 65535)
            return false;
        address.port = uint16_t(port);
        // The second line names the controller's credential file.
        const std::string mark = "onlined controller credential in ";
        if (!process.ReadLine(SpawnedProcess::kOutput, line, deadline) || line.rfind(mark, 0) != 0)
            return false;
        credentialPath = line.substr(mark.size());
        return ParseDaemonHost("127.0.0.1", address.ipv4) &&
               ReadDaemonCredential(credentialPath.c_str(), credential);
    }
    // Closes its input and answers its exit status (-1 when it did not end).
    int Stop(uint64_t deadline) {
        process.CloseInput();
        int status = -1;
        return process.Wait(deadline, status) ? status : -1;
    }

    SpawnedProcess process;
    DaemonAddress address;
    std::string credentialPath;
    String credential;
};

bool StartChild(SpawnedProcess& child, const DaemonAddress& daemon, uint32_t account, const char* persona) {
    SpawnedProcess::Pipes pipes;
    pipes.channel = true;
    const std::string role =
        std::string(kChildVariable) + "=" + std::to_string(daemon.port) + " " + std::to_string(account) + " " + persona;
    return child.Start({SelfPath(), "--gtest_filter=OnlineDaemon.ChildPeer"}, {role}, pipes);
}

TEST(OnlineDaemon, TwoProcessesShareLobbiesPacketsAndFaults) {
    const uint64_t deadline = DaemonClockMs() + kProcessTestMs;
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.Start(deadline)) << daemon.process.Text(SpawnedProcess::kErrors);
    DaemonControl control;
    ASSERT_TRUE(control.Connect(daemon.address, daemon.credential));
    SpawnedProcess ann;
    SpawnedProcess bob;
    ASSERT_TRUE(StartChild(ann, daemon.address, 1, "Ann"));
    ASSERT_TRUE(StartChild(bob, daemon.address, 2, "Bob"));
    std::string line;
    ASSERT_TRUE(ann.ReadLine(SpawnedProcess::kAnswers, line, deadline));
    const std::string annId = std::to_string(OnlineHub::UserIdFor(1));
    const std::string bobId = std::to_string(OnlineHub::UserIdFor(2));
    ASSERT_EQ(line, "ready " + annId);
    ASSERT_TRUE(bob.ReadLine(SpawnedProcess::kAnswers, line, deadline));
    ASSERT_EQ(line, "ready " + bobId);
    auto ask = [&](SpawnedProcess& child, const std::string& command) { return child.Ask(command, deadline); };

    // A lobby made by one and joined by the other, with its events.
    const std::string made = ask(ann, "create");
    ASSERT_EQ(made.rfind("lobby ", 0), 0u) << made;
    const std::string lobby = made.substr(6);
    EXPECT_EQ(ask(ann, "set " + lobby + " name hexmarch"), "ok");
    EXPECT_EQ(ask(bob, "join " + lobby), "entered 1 1");
    EXPECT_EQ(ask(ann, "expect member 1 2 entered"), "ok");
    EXPECT_EQ(ask(ann, "set " + lobby + " mode coop"), "ok");
    EXPECT_EQ(ask(bob, "expect data 1 ok"), "ok");
    EXPECT_EQ(ask(bob, "get " + lobby + " mode"), "value coop");
    EXPECT_EQ(ask(bob, "set " + lobby + " mode solo"), "refused");
    DaemonLobbyListing listing;
    ASSERT_TRUE(control.ListLobbies(listing));
    ASSERT_EQ(listing.lobbies.Count(), 1u);
    EXPECT_EQ(std::to_string(listing.lobbies[0].id), lobby);
    EXPECT_EQ(listing.lobbies[0].members.Count(), 2u);
    ASSERT_EQ(listing.lobbies[0].keys.Count(), 2u);
    EXPECT_STREQ(listing.lobbies[0].values[0].CStr(), "hexmarch");

    // Reliable packets on two channels, in order; Bob accepts Ann's session
    // when it asks.
    EXPECT_EQ(ask(ann, "send " + bobId + " 0 reliable 0 1"), "sent");
    EXPECT_EQ(ask(bob, "recv 0 1"), "got 1 rising");
    EXPECT_EQ(ask(ann, "send " + bobId + " 1 reliable 0 100"), "sent");
    EXPECT_EQ(ask(ann, "send " + bobId + " 2 reliable 0 100"), "sent");
    EXPECT_EQ(ask(bob, "recv 2 100"), "got 100 rising");
    EXPECT_EQ(ask(bob, "recv 1 100"), "got 100 rising");

    // Unreliable packets under 20 % loss; a reliable marker on the same
    // channel closes the count.
    ASSERT_TRUE(control.SetFaults(OnlineFaults{0.2, 0, 0}));
    EXPECT_EQ(ask(ann, "send " + bobId + " 3 unreliable 0 2000"), "sent");
    EXPECT_EQ(ask(ann, "send " + bobId + " 3 reliable 2000 1"), "sent");
    const std::string lossy = ask(bob, "recvuntil 3 2000");
    unsigned arrived = 0;
    ASSERT_EQ(std::sscanf(lossy.c_str(), "got %u rising", &arrived), 1) << lossy;
    EXPECT_NEAR(1.0 - arrived / 2000.0, 0.2, 0.03);

    // Latency: a packet arrives no sooner than the configured delay.
    ASSERT_TRUE(control.SetFaults(OnlineFaults{0.0, 60, 0}));
    EXPECT_EQ(ask(ann, "sendtime " + bobId + " 4"), "sent");
    const std::string delayed = ask(bob, "recvtime 4");
    unsigned delay = 0;
    ASSERT_EQ(std::sscanf(delayed.c_str(), "delay %u", &delay), 1) << delayed;
    EXPECT_GE(delay, 60u);
    // Reliable sends may take a latency of their own.
    ASSERT_TRUE(control.SetFaults(OnlineFaults{0.0, 0, 0, 80}));
    EXPECT_EQ(ask(ann, "sendtime " + bobId + " 4"), "sent");
    const std::string reliable = ask(bob, "recvtime 4");
    ASSERT_EQ(std::sscanf(reliable.c_str(), "delay %u", &delay), 1) << reliable;
    EXPECT_GE(delay, 80u);
    ASSERT_TRUE(control.SetFaults(OnlineFaults{}));
    // Delays past a minute (or below 0 once on the wire) and a loss outside
    // 0-1 are refused.
    for (const OnlineFaults& bad : {OnlineFaults{0.0, OnlineFaults::kMaxDelayMs + 1, 0}, OnlineFaults{0.0, 0x80000000u, 0},
                                    OnlineFaults{0.0, 0, OnlineFaults::kMaxDelayMs + 1},
                                    OnlineFaults{0.0, 0, 0, int32_t(OnlineFaults::kMaxDelayMs) + 1},
                                    OnlineFaults{0.0, 0, 0, -2}, OnlineFaults{1.5, 0, 0}})
        EXPECT_FALSE(control.SetFaults(bad)) << bad.latencyMs << " " << bad.jitterMs << " " << bad.reliableLatencyMs;

    // A partition loses unreliable packets and holds reliable ones until it
    // heals.
    ASSERT_TRUE(control.Partition(OnlineHub::UserIdFor(1), OnlineHub::UserIdFor(2)));
    EXPECT_EQ(ask(ann, "send " + bobId + " 5 unreliable 0 10"), "sent");
    EXPECT_EQ(ask(ann, "send " + bobId + " 5 reliable 10 1"), "sent");
    ASSERT_TRUE(control.Heal(OnlineHub::UserIdFor(1), OnlineHub::UserIdFor(2)));
    EXPECT_EQ(ask(bob, "recvuntil 5 10"), "got 0 rising");

    // Logged off and on by the controller.
    ASSERT_TRUE(control.SetLoggedOn(OnlineHub::UserIdFor(1), false));
    EXPECT_EQ(ask(ann, "status"), "available 1 loggedon 0");
    ASSERT_TRUE(control.SetLoggedOn(OnlineHub::UserIdFor(1), true));

    // A removed user: connect failure at the other, and offline itself.
    ASSERT_TRUE(control.RemoveUser(OnlineHub::UserIdFor(2)));
    EXPECT_EQ(ask(ann, "expect fail 2"), "ok");
    EXPECT_EQ(ask(ann, "expect member 1 2 disconnected"), "ok");
    EXPECT_EQ(ask(bob, "expect fail 1"), "ok");
    EXPECT_EQ(ask(bob, "status"), "available 0 loggedon 0");
    EXPECT_FALSE(control.RemoveUser(OnlineHub::UserIdFor(2)));

    int status = -1;
    for (SpawnedProcess* child : {&ann, &bob}) {
        child->CloseInput();
        ASSERT_TRUE(child->Wait(deadline, status));
        EXPECT_EQ(status, 0);
    }
    control.Close();
    EXPECT_EQ(daemon.Stop(deadline), 0);
    EXPECT_NE(daemon.process.Text(SpawnedProcess::kErrors).find("onlined: stopped"), std::string::npos);
}

// What each bad connection sends, and the daemon's one line about it.
struct BadFrame {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* line;
};

std::vector<uint8_t> FrameBytes(DaemonFrame& frame) {
    Array<uint8_t> bytes(kMEMTAG_Network);
    EXPECT_TRUE(AppendDaemonFrame(bytes, frame));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> Hello(uint32_t account, const std::string& persona) {
    DaemonFrame hello(kDF_Hello);
    hello.number = int32_t(kDaemonProtocolVersion);
    hello.a = account;
    hello.key = String(persona.c_str());
    return FrameBytes(hello);
}

// Reads the connection to its end (the daemon closed it); false at the
// deadline.
bool ReadToEnd(int socket, uint64_t deadline) {
    uint8_t chunk[64 * 1024];
    for (;;) {
        const uint64_t now = DaemonClockMs();
        if (now >= deadline || !DaemonWaitReadable(socket, uint32_t(deadline - now)))
            return false;
        size_t received = 0;
        if (DaemonReceiveSome(socket, chunk, sizeof chunk, received) == DaemonIo::kClosed)
            return true;
    }
}

TEST(OnlineDaemon, ABadFrameClosesOnlyItsConnectionWithOneLogLine) {
    const uint64_t deadline = DaemonClockMs() + kProcessTestMs;
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.Start(deadline));
    DaemonControl control;
    ASSERT_TRUE(control.Connect(daemon.address, daemon.credential));

    std::vector<BadFrame> cases;
    cases.push_back({"a length above the cap", {0x41, 0x00, 0x10, 0x00}, "a frame length of 1048641 bytes is outside"});
    cases.push_back({"a hello above the cap before hello", Hello(4, std::string(4100, 'n')),
                     "a frame length of 4118 bytes is outside 1 to 4096"});
    cases.push_back({"a count past its bytes", Hello(5, "Ann"), "malformed frame of kind 1 (21 bytes)"});
    cases.back().bytes[4 + 14] = 0xE8;  // the name's count: 232
    cases.push_back({"an unknown kind", Hello(6, "Bob"), "unknown frame kind 77"});
    for (uint8_t byte : {1, 0, 0, 0, 77})
        cases.back().bytes.push_back(byte);
    cases.push_back({"a control frame from a user", Hello(7, "Cy"), "control frame kind 64 from a user"});
    DaemonFrame remove(kDF_CtlRemoveUser);
    for (uint8_t byte : FrameBytes(remove))
        cases.back().bytes.push_back(byte);
    // A client that never reads while its replies (a long lobby value,
    // asked for over and over) pile up.
    cases.push_back({"unsent frames beyond the cap", Hello(8, "Di"), "its unsent frames pass 8388608 bytes"});
    DaemonFrame create(kDF_CreateLobby);
    create.small = uint8_t(LobbyType::kPublic);
    create.number = 4;
    DaemonFrame set(kDF_SetLobbyData);
    set.a = MakePlatformId(kPlatformUniverse_Public, kPlatformAccount_Group, 0, 1);  // the daemon's first lobby
    set.key = String("k");
    set.value = String(std::string(kLobbyMaxValueBytes, 'v').c_str());
    DaemonFrame value(kDF_LobbyData);
    value.a = set.a;
    value.key = set.key;
    for (DaemonFrame* frame : {&create, &set})
        for (uint8_t byte : FrameBytes(*frame))
            cases.back().bytes.push_back(byte);
    const std::vector<uint8_t> ask = FrameBytes(value);
    for (int i = 0; i < 1100; ++i)
        cases.back().bytes.insert(cases.back().bytes.end(), ask.begin(), ask.end());

    for (const BadFrame& bad : cases) {
        const int socket = DaemonConnect(daemon.address, DaemonLink::kTimeoutMs);
        ASSERT_GE(socket, 0);
        EXPECT_TRUE(DaemonSendAll(socket, bad.bytes.data(), bad.bytes.size(), DaemonLink::kTimeoutMs)) << bad.what;
        EXPECT_TRUE(daemon.process.ReadUntil(SpawnedProcess::kErrors, bad.line, deadline)) << bad.what;
        EXPECT_TRUE(ReadToEnd(socket, deadline)) << bad.what;
        DaemonCloseSocket(socket);
        // The others are served on.
        DaemonLobbyListing listing;
        EXPECT_TRUE(control.ListLobbies(listing)) << bad.what;
    }

    // Another protocol version is refused with an answer that says so.
    DaemonFrame hello(kDF_Hello);
    hello.number = int32_t(kDaemonProtocolVersion + 1);
    hello.a = 9;
    const std::vector<uint8_t> old = FrameBytes(hello);
    const int socket = DaemonConnect(daemon.address, DaemonLink::kTimeoutMs);
    ASSERT_TRUE(DaemonSendAll(socket, old.data(), old.size(), DaemonLink::kTimeoutMs));
    ASSERT_TRUE(DaemonWaitReadable(socket, DaemonLink::kTimeoutMs));
    uint8_t answer[64];
    size_t received = 0;
    ASSERT_EQ(DaemonReceiveSome(socket, answer, sizeof answer, received), DaemonIo::kDone);
    ASSERT_GE(received, 6u);
    EXPECT_EQ(answer[4], kDF_HelloReply);
    EXPECT_EQ(answer[5], uint8_t(DaemonHelloStatus::kWrongVersion));
    EXPECT_TRUE(ReadToEnd(socket, deadline));
    DaemonCloseSocket(socket);
    EXPECT_TRUE(daemon.process.ReadUntil(SpawnedProcess::kErrors, "refused: protocol version 2, not 1", deadline));

    control.Close();
    ASSERT_EQ(daemon.Stop(deadline), 0);
    const std::string& log = daemon.process.Text(SpawnedProcess::kErrors);
    size_t closed = 0;
    for (size_t at = log.find(" closed: "); at != std::string::npos; at = log.find(" closed: ", at + 1))
        ++closed;
    EXPECT_EQ(closed, cases.size()) << log;
}

// The controller role needs the credential the daemon wrote, at start, to a
// file only its user can read; games need none. Persona names reach the log
// escaped, so that a name forges no line.
TEST(OnlineDaemon, TheControllerNeedsTheCredentialAndNamesAreLoggedEscaped) {
    const uint64_t deadline = DaemonClockMs() + kProcessTestMs;
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.Start(deadline)) << daemon.process.Text(SpawnedProcess::kErrors);
    struct stat info;
    ASSERT_EQ(::stat(daemon.credentialPath.c_str(), &info), 0) << daemon.credentialPath;
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(daemon.credential.Length(), 64u);

    std::string wrong(daemon.credential.CStr());
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    for (const std::string& given : {std::string(), wrong, wrong.substr(0, 63), std::string(daemon.credential.CStr()) + "0"}) {
        DaemonControl control;
        EXPECT_FALSE(control.Connect(daemon.address, String(given.c_str()))) << given;
    }
    EXPECT_TRUE(daemon.process.ReadUntil(SpawnedProcess::kErrors,
                                         "refused: a controller without the daemon's credential", deadline));
    DaemonControl control;
    ASSERT_TRUE(control.Connect(daemon.address, daemon.credential));
    EXPECT_TRUE(control.AddLeaderboard("Wins"));

    // A user whose name holds a newline, a forged line and a terminal
    // control sequence; a game's user needs no credential.
    const int socket = DaemonConnect(daemon.address, DaemonLink::kTimeoutMs);
    ASSERT_GE(socket, 0);
    const std::vector<uint8_t> hello = Hello(11, "Eve\nonlined: (controller) joined\x1b[2J\\");
    ASSERT_TRUE(DaemonSendAll(socket, hello.data(), hello.size(), DaemonLink::kTimeoutMs));
    EXPECT_TRUE(daemon.process.ReadUntil(
        SpawnedProcess::kErrors, "(user 11 Eve\\x0Aonlined: (controller) joined\\x1B[2J\\x5C) joined",
        deadline));
    DaemonCloseSocket(socket);
    control.Close();
    ASSERT_EQ(daemon.Stop(deadline), 0);
    // The credential goes with the daemon.
    EXPECT_NE(::stat(daemon.credentialPath.c_str(), &info), 0);
}

TEST(OnlineDaemon, TheProfilesCallsTravelAsFramesBetweenProcesses) {
    const uint64_t deadline = DaemonClockMs() + kProcessTestMs;
    DaemonProcess daemon;
    // The game's boards and achievements, as the sample data names them.
    ASSERT_TRUE(daemon.Start(deadline, {"--app", YX_SAMPLE_DATA_DIR "/online/platform.txt"}))
        << daemon.process.Text(SpawnedProcess::kErrors);
    DaemonControl control;
    ASSERT_TRUE(control.Connect(daemon.address, daemon.credential));
    EXPECT_FALSE(control.AddLeaderboard("LEADERBOARD_ID_SETTLEMENT"));  // there already
    DaemonClientSettings settings;
    settings.address = String("127.0.0.1");
    settings.port = daemon.address.port;
    settings.account = 1;
    settings.persona = String("Ann");
    DaemonPeer ann(settings);
    DaemonClient& client = *ann.client;
    ASSERT_TRUE(client.IsAvailable());

    // Services and the overlay page.
    EXPECT_TRUE(client.HasUserInterface() && client.HasFriendsInterface() && client.HasUserStatsInterface());
    EXPECT_TRUE(client.OpenOverlayPage("Achievements"));
    ASSERT_TRUE(control.SetInterfaces(ann.Id(), OnlineInterfaces{true, false, true}));
    EXPECT_FALSE(client.HasFriendsInterface());
    EXPECT_TRUE(client.PersonaName().IsEmpty());
    EXPECT_FALSE(client.OpenOverlayPage("Achievements"));
    ASSERT_TRUE(control.SetInterfaces(ann.Id(), OnlineInterfaces{}));
    EXPECT_EQ(client.PersonaName(), u"Ann");

    // A board's total.
    ASSERT_NE(client.FindLeaderboard("LEADERBOARD_ID_LIFETIME", &ann.listener), kOnlineCallFailed);
    EXPECT_EQ(ann.Hear(1), Lines{"board 1 ok"});
    ASSERT_NE(client.UploadLeaderboardScore(1, LeaderboardUpload::kKeepBest, 10, nullptr, 0, &ann.listener),
              kOnlineCallFailed);
    EXPECT_EQ(ann.Hear(1), Lines{"uploaded changed rank 1 ok"});
    EXPECT_EQ(client.LeaderboardEntryCount(1), 1);
    EXPECT_EQ(client.LeaderboardEntryCount(2), 0);

    // A store that fails for want of space.
    EXPECT_FALSE(client.SetAchievement("-1"));
    EXPECT_TRUE(client.SetAchievement("ACHIEVEMENT_PROG_TUTORIAL"));
    ASSERT_TRUE(control.FailNext(ann.Id(), OnlineOp::kStoreStats, OnlineFailure::kNoSpace));
    ASSERT_TRUE(client.StoreStats());
    EXPECT_EQ(ann.Hear(1), Lines{"stats-stored 1 1 failed no-space"});

    // Cancelled calls report nothing, whether their results had left the
    // daemon or were still held there: the statistics event that follows
    // them comes first.
    for (uint32_t latency : {0u, 50u}) {
        ASSERT_TRUE(control.SetCallLatency(latency));
        ASSERT_NE(client.FindLeaderboard("LEADERBOARD_ID_LIFETIME", &ann.listener), kOnlineCallFailed);
        ASSERT_NE(client.DownloadLeaderboardEntries(1, LeaderboardRequest::kGlobal, 1, 10, &ann.listener),
                  kOnlineCallFailed);
        ASSERT_NE(client.CreateLobby(LobbyType::kPublic, 4, &ann.listener), kOnlineCallFailed);
        client.CancelAllCalls();
        ASSERT_TRUE(client.RequestCurrentStats());
        EXPECT_EQ(ann.Hear(1), Lines{"stats-received 1 1 ok"}) << latency;
    }
    DaemonLobbyListing listing;
    ASSERT_TRUE(control.ListLobbies(listing));
    EXPECT_EQ(listing.lobbies.Count(), 0u);

    client.Shutdown();
    control.Close();
    ASSERT_EQ(daemon.Stop(deadline), 0);
}

TEST(OnlineDaemon, AnApplicationFileItCannotTakeEndsItBeforeItListens) {
    const uint64_t deadline = DaemonClockMs() + kProcessTestMs;
    TempFolder folder;
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"leaderboard A\nleaderboard A\n", "bad.txt:2: not a leaderboard"},
        {"# fine\n\nscore B\n", "bad.txt:3: not a leaderboard"},
        {"achievement \n", "bad.txt:1: not a leaderboard"},
    };
    for (const Case& c : cases) {
        folder.Write("bad.txt", c.text);
        const std::string path = folder.Path() + "/bad.txt";
        SpawnedProcess process;
        SpawnedProcess::Pipes pipes;
        pipes.errors = true;
        ASSERT_TRUE(process.Start({YX_ONLINED, "--listen", "127.0.0.1:0", "--app", path}, {}, pipes));
        int status = 0;
        ASSERT_TRUE(process.Wait(deadline, status));
        EXPECT_EQ(status, 1) << c.text;
        EXPECT_NE(process.Text(SpawnedProcess::kErrors).find(c.line), std::string::npos)
            << process.Text(SpawnedProcess::kErrors);
    }
}

}  // namespace
}  // namespace Yx::test
