// In-process lock-step peers for tests: N sessions, each with its own
// gateway and a simulation double (tick count and generator), so that
// several peers run in one process although the real simulation's state is
// process-wide; FakePeers joins them by a loopback network. Header-only:
// tests of several folders include it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/hash.h"
#include "net/loopback_session.h"
#include "net/net_message.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/lockstep_simulation.h"
#include "sim/lockstep/sync_manager.h"

namespace Yx::test {

// A Game world stand-in: counts ticks and keeps a generator word that every
// tick's inputs stir.
class FakeSimulation : public LockstepSimulation {
public:
    uint32_t GameTickCount() const override { return ticks; }
    uint32_t SimRandomWord() const override { return word; }
    void SetRunning(bool on) override { running = on; }
    // The state: the tick count and the generator word.
    uint32_t StateChecksum() override { return HashInt2(ticks, word); }

    // A world of two tick lists whose checksum parts (entries 1 to 7) are
    // given; list 0 holds one component hashed as its part, the physics
    // detail is its part and three zero counts.
    static constexpr uint32_t kLists = 2;
    uint32_t TickListCount() const override { return kLists; }
    void BuildChecksumList(uint32_t traceHash, Array<uint32_t>& list) override {
        list.Clear();
        list.PushBack(traceHash);
        for (uint32_t i = 0; i + 1 < listLength && i < parts.size(); ++i)
            list.PushBack(parts[i]);
    }
    void AppendChecksumDetails(uint32_t index, Array<uint32_t>& report) const override {
        if (index >= 1 && index <= kLists + 1) {
            report.PushBack(1);
            report.PushBack(parts[index - 1] * 3);
        } else if (index == kLists + 2) {
            for (uint32_t word : {parts[index - 1], 0u, 0u, 0u})
                report.PushBack(word);
        }
    }

    // Writes both reports' words: "\nA: w w ...\nB: w w ...".
    bool CompareReports(String& out, const Array<uint32_t>& a, const Array<uint32_t>& b, SyncTraceManager*) override {
        for (const Array<uint32_t>* report : {&a, &b}) {
            out.Append(report == &a ? "\nA:" : "\nB:");
            for (uint32_t word : *report)
                out.AppendString(String::Format(" %u", word));
        }
        return true;
    }

    std::array<uint32_t, kLists + 5> parts{};
    uint32_t listLength = kLists + 6;
    uint32_t ticks = 0;
    uint32_t word = 1;
    bool running = false;
};

// Drives N lock-step peers, each a game session with its own gateway and
// simulation double: the gateways are made through the factory slot while
// one is alive, over the simulation of the session's local player. The
// transport is the derived class's.
class LockstepPeers {
public:
    explicit LockstepPeers(int32_t peers) : sims(size_t(peers)), logs(size_t(peers)) {
        s_current = this;
        m_previousFactory = SetGatewayFactory(&LockstepPeers::MakeGateway);
        GatewayHooks hooks{};
        hooks.ignoreButton = [](int32_t player, int32_t button) {
            s_current->Log("cmd p" + std::to_string(player) + " b" + std::to_string(button));
        };
        hooks.removePlayer = [](int32_t player) {
            s_current->Log("remove p" + std::to_string(player));
            return true;
        };
        m_previousHooks = SetGatewayHooks(hooks);
    }
    virtual ~LockstepPeers() {
        SetGatewayHooks(m_previousHooks);
        SetGatewayFactory(m_previousFactory);
        s_current = nullptr;
    }
    LockstepPeers(const LockstepPeers&) = delete;
    LockstepPeers& operator=(const LockstepPeers&) = delete;

    static SetupData MakeSetup(int32_t humans) {
        SetupData setup;
        for (int32_t i = 0; i < humans; ++i) {
            PlayerSetupData player;
            player.guid = uint64_t(1000 + i);
            player.kind = kST_Human;
            setup.AppendPlayer(player);
        }
        return setup;
    }

    virtual DeterministicGateway& Gateway(int32_t peer) = 0;

    // One frame of a peer: the gateway's update, the local heartbeat (the
    // pending delay change worked off as the input stream does), then every
    // tick that is ready. Answers the ticks run.
    uint32_t Frame(int32_t peer, uint8_t padByte = 0) {
        DeterministicGateway& gateway = Gateway(peer);
        m_peer = peer;
        gateway.Update();
        if (!gateway.IsRunning())
            return 0;
        if (gateway.pendingDelayChange < 0) {
            ++gateway.pendingDelayChange;
        } else {
            const int copies = gateway.pendingDelayChange > 0 ? 2 : 1;
            if (gateway.pendingDelayChange > 0)
                --gateway.pendingDelayChange;
            for (int i = 0; i < copies; ++i)
                gateway.SendInputMessage(Heartbeat(padByte));
        }
        uint32_t ticks = 0;
        while (gateway.IsTickReady() && ticks < kMaxTicksPerFrame) {
            Tick(peer);
            ++ticks;
        }
        return ticks;
    }

    void Tick(int32_t peer) {
        DeterministicGateway& gateway = Gateway(peer);
        FakeSimulation& sim = sims[size_t(peer)];
        m_peer = peer;
        Array<InputMessage*> pads;
        gateway.TakeTickInputs(pads);
        gateway.AdjustInputDelay();
        gateway.TickInput();
        std::string line = "tick " + std::to_string(sim.ticks) + ":";
        for (uint32_t p = 0; p < pads.Count(); ++p) {
            if (pads[p] == nullptr) {
                line += " -";
                continue;
            }
            const auto* beat = static_cast<const InputMessage_Heartbeat*>(pads[p]);
            line += " " + std::to_string(beat->Packed()[0]);
            sim.word = HashBlock(sim.word * 31 + p, beat->Packed(), InputMessage_Heartbeat::kPackedSize);
        }
        Log(line);
        ++sim.ticks;
        if (onTick)
            onTick(peer);
        gateway.Sync().SendTickChecksums();
    }

    // A heartbeat whose first packed byte (stick 0's x) is padByte's low
    // seven bits.
    static InputMessage* Heartbeat(uint8_t padByte) {
        InputState pad;
        pad.stick[0][0] = int8_t(padByte & 0x7F);
        auto* beat = new InputMessage_Heartbeat();
        beat->Pack(pad);
        return beat;
    }

    void Log(const std::string& line) { logs[size_t(m_peer)].push_back(line); }

    static constexpr uint32_t kMaxTicksPerFrame = 8;

    // Runs at the end of every tick of a peer (the peer's world's tick).
    std::function<void(int32_t peer)> onTick;
    std::vector<FakeSimulation> sims;
    // Per peer: each tick's heartbeats and each applied command, in order.
    std::vector<std::vector<std::string>> logs;

private:
    static SessionGateway* MakeGateway(GameSession& session) {
        return new DeterministicGateway(&session, &s_current->sims[size_t(session.LocalPlayerIndex())]);
    }

    static inline LockstepPeers* s_current = nullptr;
    GatewayFactory m_previousFactory = nullptr;
    GatewayHooks m_previousHooks{};
    int32_t m_peer = 0;
};

// Lock-step peers over the loopback network.
class FakePeers : public LockstepPeers {
public:
    // peers human players, one per peer; delay is the initial input delay.
    FakePeers(int32_t peers, uint32_t delay, bool delayBySync = false)
        : LockstepPeers(peers), network(peers, MakeSetup(peers)) {
        for (int32_t i = 0; i < peers; ++i)
            network.Peer(i).CreateGateway(delay, delayBySync);
    }
    ~FakePeers() override {
        for (int32_t i = 0; i < network.PeerCount(); ++i)
            network.Peer(i).DeleteGateway();
    }

    // Every peer's first update, then the start traffic delivered.
    void StartAll() {
        for (int32_t i = 0; i < network.PeerCount(); ++i)
            Gateway(i).Update();
        network.DeliverAll();
    }

    DeterministicGateway& Gateway(int32_t peer) override {
        return *static_cast<DeterministicGateway*>(network.Peer(peer).Gateway());
    }

    LoopbackNetwork network;
};

}  // namespace Yx::test
