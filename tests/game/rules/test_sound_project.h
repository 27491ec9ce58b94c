// SoundProject: brings an audio manager (the runner's recording one, or any)
// up on the offline output over a small project built in memory, so that
// the sounds gameplay code starts are live instances: they duck, follow and
// stop as in the game. The reader and loader live here; the manager must be
// shut down or gone before this object is.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/data/wavebank_records.h"
#include "platform/audio/audio_test_support.h"

namespace Yx::test {

class SoundProject {
public:
    struct Cue {
        const char* name;
        const char* category;
        uint32_t flags;  // kAudioEvent*
        SoundProperties properties;
    };

    // A cue of seconds of tone; flags kAudioEvent3D and kAudioEventLooping
    // are mirrored into its properties.
    static Cue MakeCue(const char* name, const char* category, uint32_t flags, float seconds = 1.0f) {
        Cue cue{name, category, flags, SoundProperties()};
        cue.properties.is3D = (flags & kAudioEvent3D) != 0;
        cue.properties.loops = (flags & kAudioEventLooping) != 0;
        cue.properties.duration = seconds;
        return cue;
    }

    // Starts audio over cues in the project "Game" (group "Main", the
    // categories "music", "FX" and "Voice"); false with a test failure when
    // it does not come up.
    bool Start(AudioManager& audio, const std::vector<Cue>& cues) {
        audiobank::ProjectBuilder builder(kKey);
        for (const char* category : {"music", "FX", "Voice"})
            builder.AddCategory(category);
        AudioProgrammerReport report;
        for (const Cue& cue : cues) {
            audiobank::EventDesc desc = OneWaveEvent(
                cue.name, cue.category, AddWave(builder, test::Tone(cue.properties.duration, 440.0f)), cue.flags);
            desc.maxPlaybacks = 8;
            SoundProperties properties = cue.properties;
            properties.id = int32_t(builder.AddEvent(desc));
            properties.name = Name::Intern(cue.name);
            report.events.PushBack(properties);
        }
        AudioVector<int> path;
        EXPECT_TRUE(builder.GroupIndexPath("Main", path));
        ProgrammerReportGroup group;
        group.name = Name::Intern("Main");
        for (int index : path)
            group.ids.PushBack(index);
        report.groups.PushBack(group);
        // The manager reads under the read root, which an earlier test of
        // the program may have set.
        String folder;
        AudioManager::GetAudioFolder(folder, true);
        EXPECT_EQ(builder.Write(reader.files[std::string(folder.CStr()) + "Game/Game.fev"]), kAudioOk);

        AudioStartSettings settings;
        settings.output = AudioOutputKind::Offline;
        settings.reader = &reader;
        settings.loader = &loader;
        settings.voiceBankKey = kKey;
        if (!audio.Init(settings) || !audio.LoadSoundProject("Game")) {
            ADD_FAILURE() << "the sound project does not start";
            return false;
        }
        audio.RegisterProjectReport(report, audio.ProjectIndex("Game"));
        return true;
    }

    static constexpr const char* kKey = "gamekey";
    MemoryReader reader;
    ManualLoader loader;
};

}  // namespace Yx::test
