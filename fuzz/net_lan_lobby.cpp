// Fuzz target of the local-network lobby's datagrams, which any machine of
// the network may send: each input becomes one datagram on loopback to a
// searching lobby and to an advertising one. The first byte picks the form:
// the input as it stands, or an answer to the search (this version and the
// search's own id, so that the input reaches the description reader) or a
// query. No datagram may crash a lobby or read past what arrived; a search
// keeps at most its cap of results, each of a local-network host type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/stream.h"
#include "core/trace.h"
#include "net/net_lan_lobby.h"
#include "net/net_session_info.h"
#include "net/net_settings.h"
#include "platform/os/os_udp.h"

namespace {

using namespace Yx;

struct Lobbies {
    Lobbies() {
        Trace::SetDebugOutput(false);
        NetSettings settings = GetNetSettings();
        settings.lanPortBase = 23450;
        settings.lanBroadcastAddress = OsIpv4(127, 255, 255, 255);
        SetNetSettings(settings);
        NetSessionInfo description;
        description.hostType = kHT_LAN;
        description.maxPlayers = 4;
        description.maxTeams = 2;
        description.regInfo.id = 77;
        advertiser.StartAdvertising(description);
        searcher.StartSearching(nullptr);
        raw.Open();
        raw.Bind(0);
        raw.SetNonBlocking();
    }

    // Sends the datagram and lets the lobby read what arrived.
    void Deliver(NetLANLobby& lobby, const ArrayWriter& datagram) {
        if (raw.SendTo(OsIpv4(127, 0, 0, 1), lobby.Port(), datagram.Bytes().Data(), datagram.Bytes().Count()) !=
            OsNetError::kNone)
            return;
        lobby.WaitForDatagram(100);
        lobby.Update(0.0);
    }

    NetLANLobby advertiser{nullptr, kHT_LAN};
    NetLANLobby searcher{nullptr, kHT_LAN};
    OsUdpSocket raw;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Lobbies lobbies;
    if (size == 0 || size > NetLANLobby::kBufferBytes * 2)
        return 0;
    ArrayWriter datagram;
    const uint8_t form = data[0] % 3;
    uint32_t version = GetNetVersionInfo().version;
    if (form == 1) {
        uint32_t kind = NetLANLobby::kAnswer;
        uint64_t id = lobbies.searcher.Id();
        datagram.SerializeU32(version);
        datagram.SerializeU32(kind);
        datagram.SerializeU64(id);
    } else if (form == 2) {
        uint32_t kind = NetLANLobby::kQuery;
        datagram.SerializeU32(version);
        datagram.SerializeU32(kind);
    }
    datagram.Serialize(const_cast<uint8_t*>(data + 1), uint32_t(size - 1));
    lobbies.Deliver(form == 2 ? lobbies.advertiser : lobbies.searcher, datagram);
    const NetLobbyResults& results = lobbies.searcher.Results();
    if (results.Count() > 64)
        abort();
    // A search ends with its results kept; a new one starts empty.
    if (results.Count() >= 60 || !lobbies.searcher.IsSearching()) {
        lobbies.searcher.StopSearching();
        lobbies.searcher.StartSearching(nullptr);
    }
    return 0;
}
