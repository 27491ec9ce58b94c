// NetSession: link policing: measuring and reporting this peer's links,
// taking the other players' reports, dropping players nobody reaches, the
// strikes of the analysis, the route estimate and the policing switch.
#include <cmath>

#include "net/net_link_quality.h"
#include "net/net_session.h"
#include "net/net_session_messages.h"
#include "net/net_settings.h"
#include "net/net_socket.h"

namespace Yx {

namespace {

// A connection's link as a report gives it; zeros for the local connection
// and an unknown one.
struct MeasuredLink {
    double ping = 0.0;
    double jitter = 0.0;
    double loss = 0.0;
    double age = 0.0;
};

// Both measuring paths below use this, for a direct link and for the first hop of a relayed one,
// and need no failure branch: zeros go through their arithmetic unharmed.
MeasuredLink Measure(const NetSocket& socket, int32_t connection) {
    MeasuredLink link;
    NetLinkStats stats;
    if (connection == socket.LocalConnection() || !socket.GetLinkStats(connection, stats))
        return link;
    link.ping = stats.meanMs;
    link.jitter = socket.GetPingDeviation(connection);
    link.loss = NetLinkLoss(stats.lost, stats.sent);
    link.age = stats.age;
    return link;
}

}  // namespace

// Fills one entry per player slot. A direct link is read from the socket; a relayed one is put
// together from this peer's link to the host and the values of the host's last stored report.
void NetSession::MeasureLinks(NetMsgPoliceReport& report) const {
    const NetSettings& settings = GetNetSettings();
    const uint32_t size = m_players.Size();
    report.linkKinds.ClearKeepStorage();
    report.linkKinds.Resize(size);
    for (Array<float>* values : {&report.pings, &report.jitters, &report.losses, &report.allowedLosses}) {
        values->ClearKeepStorage();
        values->Resize(size);
    }
    // The loop below skips slots without a player, so the free kind and the zeros of those slots
    // come from here.
    for (uint32_t i = 0; i < size; ++i) {
        report.linkKinds[i] = kLINK_Free;
        for (Array<float>* values : {&report.pings, &report.jitters, &report.losses, &report.allowedLosses})
            (*values)[i] = 0.0f;
    }
    const int32_t local = LocalIndex();
    const NetPeer* host = m_players.Peer(m_hostIndex);
    for (uint32_t i = 0; i < size; ++i) {
        const NetPeer* peer = m_players.Peer(int32_t(i));
        if (peer == nullptr)
            continue;
        if (m_players.InRelayRow(local, int32_t(i))) {
            // Through the host: this peer's link to the host, then the
            // host's reported link onwards.
            report.linkKinds[i] = kLINK_Relayed;
            // Without a host record the entry stays relayed with zero values.
            if (host == nullptr)
                continue;
            const MeasuredLink first = Measure(m_socket, host->connection);
            const double onwardPing = NetReportValue(host->pings, i);
            const double onwardJitter = NetReportValue(host->jitters, i);
            // The hops are pooled as two equally weighted samples. Hops of 40 and 60 ms give a
            // ping of 100, a mean of 50 and a spread of 100 + 100 = 200; jitters of 6 and 8 add 36
            // + 64, so the result is sqrt(300 / 2), about 12.2 ms.
            const double mean = (first.ping + onwardPing) / 2.0;
            const double spread = (first.ping - mean) * (first.ping - mean) + (onwardPing - mean) * (onwardPing - mean);
            report.pings[i] = float(first.ping + onwardPing);
            report.jitters[i] =
                float(std::sqrt((spread + onwardJitter * onwardJitter + first.jitter * first.jitter) / 2.0));
            // A packet must survive both hops: losses of 0.1 and 0.2 give 1 - 0.9 * 0.8 = 0.28.
            report.losses[i] = float(1.0 - (1.0 - first.loss) * (1.0 - double(NetReportValue(host->losses, i))));
            const double allowed = NetAllowedLoss(first.age, settings);
            const double reported = NetReportValue(host->allowedLosses, i);
            // The more lenient hop sets the limit for the whole path.
            report.allowedLosses[i] = float(reported > allowed ? reported : allowed);
            continue;
        }
        report.linkKinds[i] = m_socket.IsUnlinked(peer->connection, m_ownerKey) ? kLINK_None : kLINK_Direct;
        // The report about this peer itself is all zeros.
        if (int32_t(i) == local)
            continue;
        const MeasuredLink link = Measure(m_socket, peer->connection);
        report.pings[i] = float(link.ping);
        report.jitters[i] = float(link.jitter);
        report.losses[i] = float(link.loss);
        report.allowedLosses[i] = float(NetAllowedLoss(link.age, settings));
    }
}

void NetSession::BroadcastPoliceReport() {
    NetMsgPoliceReport report;
    MeasureLinks(report);
    SendMessage(report);
}

// The check runs before anything is stored, so a refused report leaves the sender's previous lists
// in place. An accepted one replaces them whole; MeasureLinks reads the host's values from them,
// CheckReachability and OnPacket the link kinds.
void NetSession::Receive(NetMsgPoliceReport& message) {
    NetPeer* peer = m_players.Peer(message.Sender());
    if (peer == nullptr)
        return;
    if (const char* refusal = NetPoliceReportRefusal(message, m_players.Size())) {
        Refuse(message, refusal);
        return;
    }
    peer->linkKinds.ClearKeepStorage();
    for (uint32_t kind : message.linkKinds)
        peer->linkKinds.PushBack(int32_t(kind));
    peer->pings = message.pings;
    peer->jitters = message.jitters;
    peer->losses = message.losses;
    peer->allowedLosses = message.allowedLosses;
}

// Removes a player this peer has no link to, unless a player it can still hear reports a direct
// link to it.
void NetSession::CheckReachability() {
    const int32_t local = LocalIndex();
    for (uint32_t i = 0; i < m_players.Size(); ++i) {
        const NetPeer* peer = m_players.Peer(int32_t(i));
        if (peer == nullptr || int32_t(i) == local || !m_socket.IsUnlinked(peer->connection, m_ownerKey))
            continue;
        bool reached = false;
        for (uint32_t j = 0; j < m_players.Size() && !reached; ++j) {
            const NetPeer* other = m_players.Peer(int32_t(j));
            // A witness is another player that is this peer itself or still linked to it, since
            // the stored report of an unlinked player may be stale. A relayed link is no evidence,
            // and a list too short to hold entry i counts as no link.
            reached = other != nullptr && j != i &&
                      (int32_t(j) == local || !m_socket.IsUnlinked(other->connection, m_ownerKey)) &&
                      i < other->linkKinds.Count() && other->linkKinds[i] == kLINK_Direct;
        }
        if (!reached)
            RemovePlayer(int32_t(i), kNSR_Unreachable, true);
    }
}

void NetSession::AnalyzePoliceReports() {
    if (!m_policingActive)
        return;
    const NetSettings& settings = GetNetSettings();
    NetPoliceVerdict verdict;
    NetJudgeReports(m_players, settings, verdict);
    if (verdict.worstCount == 0)
        return;
    // A player loses one strike in each analysis that names candidates but not that player. A
    // round with a worst count of 0 has returned above and leaves the strikes as they are.
    for (uint32_t i = 0; i < m_players.Size(); ++i) {
        NetPeer* peer = m_players.Peer(int32_t(i));
        if (peer != nullptr && peer->strikes > 0 && verdict.candidates.Find(int32_t(i)) < 0)
            --peer->strikes;
    }
    NetPeer* culprit = m_players.Peer(verdict.culprit);
    // With the default limit of 3, the first and second strikes return here and the third goes on.
    if (culprit == nullptr || ++culprit->strikes < settings.maxNetworkStrikes)
        return;
    // Each peer running the analysis keeps its own count and restarts it here, but a peer acts on
    // the verdict only when it is the culprit itself.
    culprit->strikes = 0;
    if (verdict.culprit != LocalIndex())
        return;
    OnChannelFailed(kNSR_Policed);
    if (m_owner != nullptr)
        m_owner->OnPoliced(kNSR_Policed);
}

// The three results are written only when a route is found; on false they keep the caller's
// values.
bool NetSession::EstimateRouteQuality(double rttWeight, double deviationWeight, double& rtt, double& deviation,
                                      double& loss) {
    NetRouteQuality route;
    if (!NetEstimateRoute(m_players, rttWeight, deviationWeight, GetNetSettings(), route))
        return false;
    rtt = route.rtt;
    deviation = route.deviation;
    loss = route.loss;
    return true;
}

NetWorstLink NetSession::GetWorstLink() const { return NetFindWorstLink(m_players); }

// Switching off keeps the pings measured at that moment; switching on again hands them back to the
// socket, so what it measured in between does not count against anyone. Without the police flag,
// or when nothing changes, the call has no effect.
void NetSession::SetPolicing(bool on) {
    if ((m_flags & kNSF_Police) == 0 || on == m_policingActive)
        return;
    if (!on) {
        NetMsgPoliceReport measured;
        MeasureLinks(measured);
        m_frozenPings = measured.pings;
        m_policingActive = false;
        return;
    }
    // The frozen list is indexed by player slot. Players without a connection of their own and the
    // local connection have no ping to restore.
    for (uint32_t i = 0; i < m_frozenPings.Count(); ++i) {
        const NetPeer* peer = m_players.Peer(int32_t(i));
        if (peer != nullptr && peer->connection >= 0 && peer->connection != m_socket.LocalConnection())
            m_socket.ResetPing(peer->connection, m_frozenPings[i]);
    }
    m_frozenPings.Clear();
    const NetSettings& settings = GetNetSettings();
    // Both timers restart with a full interval, so no remainder from before the pause carries
    // over.
    m_reportTimer = settings.policeBroadcastInterval;
    m_analyzeTimer = settings.policeAnalyzeInterval;
    m_policingActive = true;
}

}  // namespace Yx
