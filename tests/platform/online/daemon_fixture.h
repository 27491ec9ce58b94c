// The online daemon served from a thread of the test, and its clients with
// listeners that write every report as a line (online_hub_fixture.h). Every
// wait is on the clients' sockets, bounded by a deadline that only a fault
// reaches.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/online/daemon_client.h"
#include "platform/online/daemon_control.h"
#include "platform/online/daemon_socket.h"
#include "platform/online/online_daemon.h"
#include "platform/online/online_hub_fixture.h"

namespace Yx::test {

// How long a test waits for what a working daemon delivers at once [ms].
inline constexpr uint32_t kDaemonDeadlineMs = 10000;

// The daemon on 127.0.0.1 with an ephemeral port, run by a thread until the
// fixture ends.
class ThreadedDaemon {
public:
    explicit ThreadedDaemon(const OnlineDaemonSettings& settings = OnlineDaemonSettings())
        : m_daemon(std::make_unique<OnlineDaemon>(settings)) {
        EXPECT_TRUE(m_daemon->Listen("127.0.0.1:0"));
        m_port = m_daemon->Port();
        EXPECT_EQ(::pipe(m_stop), 0);
        m_thread = std::thread([this] { m_daemon->Run(&m_stop[0], 1); });
    }
    ~ThreadedDaemon() { Stop(); }

    // Ends the daemon, closing its connections, and waits for its thread.
    void Stop() {
        if (m_stop[1] >= 0) {
            ::close(m_stop[1]);
            m_stop[1] = -1;
        }
        if (m_thread.joinable())
            m_thread.join();
        m_daemon.reset();
        if (m_stop[0] >= 0) {
            ::close(m_stop[0]);
            m_stop[0] = -1;
        }
    }
    const String& Credential() const { return m_daemon->ControllerCredential(); }
    OnlineDaemon& Daemon() { return *m_daemon; }
    DaemonAddress Address() const {
        DaemonAddress address;
        EXPECT_TRUE(ParseDaemonHost("127.0.0.1", address.ipv4));
        address.port = m_port;
        return address;
    }
    DaemonClientSettings Client(uint32_t account, const char* persona) const {
        DaemonClientSettings settings;
        settings.address = String("127.0.0.1");
        settings.port = m_port;
        settings.account = account;
        settings.persona = String(persona);
        return settings;
    }

private:
    std::unique_ptr<OnlineDaemon> m_daemon;
    uint16_t m_port = 0;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// Records every report; with acceptSessions, accepts a peer's session when
// it asks (as the session layer does).
struct PeerListener : RecordingListener {
    void OnP2PSessionRequest(uint64_t user) override {
        RecordingListener::OnP2PSessionRequest(user);
        if (acceptSessions)
            client->AcceptP2PSession(user);
    }
    bool acceptSessions = false;
};

// One user of the daemon: a started client and a listener registered with it.
struct DaemonPeer {
    explicit DaemonPeer(const DaemonClientSettings& settings) : client(std::make_unique<DaemonClient>(settings)) {
        listener.client = client.get();
        EXPECT_TRUE(client->Init());
        client->AddListener(&listener);
    }

    uint64_t Id() const { return client->UserId(); }
    // Runs the callbacks until the listener heard count lines (or the
    // deadline passed), and answers them.
    Lines Hear(size_t count) {
        const uint64_t deadline = DaemonClockMs() + kDaemonDeadlineMs;
        client->RunCallbacks();
        while (listener.lines.size() < count && client->IsAvailable()) {
            const uint64_t now = DaemonClockMs();
            if (now >= deadline)
                break;
            client->WaitForInput(uint32_t(deadline - now));
            client->RunCallbacks();
        }
        return listener.Take();
    }

    std::unique_ptr<DaemonClient> client;
    PeerListener listener;
};

}  // namespace Yx::test
