// The session's messages about the local player carry the local profile:
// its persona name, platform identity, statistics, options and extended
// record. Without a profile a peer still sends the system's user name.
#include "core/stream.h"
#include "net/net_startup.h"
#include "net/net_stat_row.h"
#include "net/session_messages.h"
#include "object/text/text_output_data_stream.h"
#include "profile/data/game_options.h"
#include "profile/extended_oxil_profile_data.h"
#include "profile/game_profile.h"

namespace Yx {

namespace {

void FillFromProfile(LocalPlayerData& data) {
    GameProfile* profile = GameProfile::GetLocal();
    if (profile == nullptr || !profile->GetPersonaName(data.name) || data.name.Length() == 0)
        NetGetLocalUserName(data.name);
    if (profile == nullptr)
        return;
    GameProfile::LockScope lock(*profile);
    data.guid = profile->LocalUserId();
    if (const NetStatRowList* rows = profile->OwnStatRows()) {
        // Serialize moves in the stream's direction, so it needs a copy.
        NetStatRowList copy = *rows;
        ArrayWriter writer;
        if (copy.Serialize(writer))
            data.stats = writer.Bytes();
    }
    if (const GameOptions* options = profile->Options()) {
        TextOutputDataStream text;
        if (options->Write(text))
            data.options = text.Text();
    }
    if (const ExtendedOxilProfileData* extended = profile->Extended()) {
        ArrayWriter writer;
        if (extended->Write(writer))
            data.extended = writer.Bytes();
    }
}

const bool g_fillerInstalled = [] {
    SetLocalPlayerSource(FillFromProfile);
    return true;
}();

}  // namespace

}  // namespace Yx
