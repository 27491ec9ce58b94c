// Fuzz target of the profile's records inside their containers: the
// options, the chapters of the saved games, the extended record (text and
// its binary form from the network), achievement progress, unlocks, the
// achievement requirements and screen.dat. The first byte picks the
// reader; a record that reads is written again. No read may crash, read
// past the input or leak. (The containers themselves: profile_saves.)
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "fuzz_records.h"
#include "object/text/text_output_data_stream.h"
#include "profile/achievement_tracker.h"
#include "profile/data/game_options.h"
#include "profile/data/save_game_data.h"
#include "profile/extended_oxil_profile_data.h"
#include "profile/screen_settings.h"
#include "world/progress/data/game_unlocks.h"

namespace {

using namespace Yx;

enum Reader : size_t { kOptions, kChapters, kExtendedText, kExtendedBinary, kAchievements, kUnlocks,
                       kRequirements, kScreen, kReaderCount };

// Writes what a read produced: the writers see every value a reader lets
// through.
template <class Write>
void WriteBack(Write&& write) {
    TextOutputDataStream out;
    write(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietRecords();
    const size_t chosen = fuzz::Pick(data, size, kReaderCount);
    const char* text = reinterpret_cast<const char*>(data);
    TextInputDataStream stream(text, size);
    switch (chosen) {
        case kOptions: {
            GameOptions options;
            if (GameOptions::Read(options, stream))
                WriteBack([&](TextOutputDataStream& out) { options.Write(out); });
            break;
        }
        case kChapters: {
            Array<CheckpointData> chapters;
            GameCheckpoints::ReadChapters(stream, chapters);
            break;
        }
        case kExtendedText: {
            ExtendedOxilProfileData record;
            if (record.ReadText(stream))
                WriteBack([&](TextOutputDataStream& out) { record.WriteText(out); });
            break;
        }
        case kExtendedBinary: {
            ExtendedOxilProfileData record;
            MemReader reader(data, size);
            if (record.Read(reader))
                WriteBack([&](TextOutputDataStream& out) { record.WriteText(out); });
            break;
        }
        case kAchievements: {
            OxilAchievementTracker tracker;
            if (tracker.ReadSaveText(stream))
                WriteBack([&](TextOutputDataStream& out) { tracker.WriteSaveText(out); });
            break;
        }
        case kUnlocks: {
            UnlockProgress unlocks;
            if (unlocks.Read(stream))
                WriteBack([&](TextOutputDataStream& out) { unlocks.Write(out); });
            break;
        }
        case kRequirements:
            fuzz::ReadRecord(AchievementRequirementData::StaticRsDescriptor(), data, size);
            break;
        case kScreen: {
            ScreenSettings screen;
            ScreenSettings::Decode(data, uint32_t(size), screen);
            break;
        }
        default:
            break;
    }
    return 0;
}
