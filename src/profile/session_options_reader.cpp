// The session layer reads a peer's options text through the options record:
// its defaults for what the text lacks, its range checks for what it holds,
// and the record's own text stored in the player's slot.
#include "net/session_messages.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "profile/data/game_options.h"

namespace Yx {

namespace {

bool ReadPeerOptions(const String& text, String& stored) {
    if (text.Length() > PlayerSetupData::kMaxOptionsBytes)
        return false;
    GameOptions options;
    TextInputDataStream input(text.CStr(), text.Length());
    if (!GameOptions::Read(options, input))
        return false;
    TextOutputDataStream output;
    if (!options.Write(output))
        return false;
    stored = output.Text();
    return true;
}

const bool g_installed = [] {
    SetPlayerOptionsReader(ReadPeerOptions);
    return true;
}();

}  // namespace

}  // namespace Yx
