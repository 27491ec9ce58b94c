// A manager on the offline output over a small project built in memory:
// its events, their game-side properties in a report, and renders that run
// the manager's update beside the mixer, as a frame loop does.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/data/wavebank_records.h"
#include "platform/audio/audio_test_support.h"

namespace Yx::test {

// The builder in Start and settings.voiceBankKey both take this one constant, so the written
// project and the manager agree on the key.
constexpr const char* kFixtureKey = "fixturekey";

// One event of the fixture project with its properties.
struct FixtureCue {
    const char* name;
    const char* group;
    const char* category;
    // Zero means the event gets no wave: Start then leaves its layer empty and frequency goes
    // unread.
    float seconds;
    float frequency;
    uint32_t flags;  // kAudioEvent*
    // Cues fills is3D, loops and the special limits; id, name and duration stay unset until Start
    // has added the event to the builder.
    SoundProperties properties;
};

// A test calls Start before Run, because Run renders through the low-level system that Init
// creates. Time moves only inside Run, which advances nowMs, the clock the manager reads.
class AudioManagerFixture : public ::testing::Test {
protected:
    // The cues of the fixture project, by name.
    static std::vector<FixtureCue> Cues() {
        std::vector<FixtureCue> cues;
        // The returned reference points into the vector, and the next add may reallocate it.
        // Finish with one cue's properties before adding another, as crowd and ducker do below.
        const auto add = [&cues](const char* name, const char* group, const char* category, float seconds,
                                 float frequency, uint32_t flags) -> SoundProperties& {
            cues.push_back(FixtureCue{name, group, category, seconds, frequency, flags, SoundProperties()});
            SoundProperties& p = cues.back().properties;
            p.is3D = (flags & kAudioEvent3D) != 0;
            p.loops = (flags & kAudioEventLooping) != 0;
            return p;
        };
        add("Tone", "Main", "FX", 2.0f, 1000.0f, 0);
        // The wave ends after 0.2 s but the retrigger time is 0.5 s, which leaves 0.3 s where
        // nothing plays and the time has still not passed.
        add("Cool", "Main", "FX", 0.2f, 1000.0f, 0).minRetriggerTime = 0.5f;
        SoundProperties& crowd = add("Crowd", "Main", "FX/Enemy", 4.0f, 500.0f, kAudioEvent3D);
        crowd.retriggerRadius = 10.0f;
        crowd.maxRetriggerInstances = 2;
        add("Delayed", "Main", "FX", 1.0f, 1000.0f, 0).soundDelayTime = 0.25f;
        SoundProperties& ducker = add("Ducker", "Main", "FX", 4.0f, 3000.0f, 0);
        // The two lists run in step: entry 0 here pairs with volume 0.2 below, so each category
        // pushed needs its own volume.
        ducker.categoriesToDuck.PushBack(Name::Intern("music"));
        ducker.duckingVolumes.PushBack(0.2f);
        ducker.duckingSustainTime = 1.0f;
        ducker.duckingReleaseTime = 2.0f;
        add("Music", "Music", "music", 4.0f, 200.0f, kAudioEventLooping);
        // The cutoff of 50 lies far inside the maxDistance of 1000 that Start gives every shared
        // event, so the two limits can be told apart.
        add("FarLoop", "Main", "FX/Environment", 2.0f, 300.0f, kAudioEvent3D | kAudioEventLooping).cutoffRadius =
            50.0f;
        add("FarShot", "Main", "FX/Environment", 2.0f, 300.0f, kAudioEvent3D).cutoffRadius = 50.0f;
        add("Line", "Lines", "Voice", 0.0f, 0.0f, kAudioEventProgrammer);
        add("Bleep", "Main", "FX", 1.0f, 1000.0f, 0);
        // The only cue in a nested group, so its group path goes through "Once" first. At 0.1 s it
        // also falls silent quickly.
        add("Silent", "Once/Nested", "FX", 0.1f, 1000.0f, 0).unloadOnSilence = true;
        return cues;
    }

    // Starts the manager over the fixture project ("Test"), its report
    // registered; settings may be changed by adjust first.
    void Start(void (*adjust)(AudioStartSettings&) = nullptr) {
        audiobank::ProjectBuilder builder(kFixtureKey);
        for (const char* category : {"music", "FX", "FX/Environment", "Voice", "Voice_3D"})
            builder.AddCategory(category);
        builder.AddCategory("FX/Enemy", 0.8f);  // a designer volume
        for (const FixtureCue& cue : Cues()) {
            audiobank::EventDesc desc;
            desc.name = cue.name;
            desc.group = cue.group;
            desc.category = cue.category;
            desc.flags = cue.flags;
            // Above Crowd's own limit of 2 instances, so that limit is reached before the event's.
            desc.maxPlaybacks = 8;
            desc.minDistance = 1.0f;
            desc.maxDistance = 1000.0f;
            audiobank::LayerDesc layer;
            if (cue.seconds > 0.0f)
                layer.waves.push_back(AddWave(builder, Tone(cue.seconds, cue.frequency)));
            desc.layers.push_back(layer);
            SoundProperties properties = cue.properties;
            // The id exists only once the builder has taken the event, which is why the properties
            // are completed on a copy here and not in Cues.
            properties.id = int32_t(builder.AddEvent(desc));
            properties.name = Name::Intern(cue.name);
            properties.duration = cue.seconds;
            report.events.PushBack(properties);
        }
        // Runs before Write, so that what an override adds lands in the bank. The group list below
        // is fixed: a group outside it gets no report entry from this loop.
        AddExtraCues(builder);
        for (const char* group : {"Main", "Music", "Lines", "Once", "Once/Nested"}) {
            AudioVector<int> path;
            ASSERT_TRUE(builder.GroupIndexPath(group, path)) << group;
            ProgrammerReportGroup entry;
            entry.name = Name::Intern(group);
            for (int index : path)
                entry.ids.PushBack(index);
            report.groups.PushBack(entry);
        }
        // The project is written into the reader's file map, where the manager finds it through
        // settings.reader, so this must come before LoadSoundProject. A failed ASSERT leaves Start
        // only; the calling test carries on.
        ASSERT_EQ(builder.Write(reader.files["Win/Audio/Test/Test.fev"]), kAudioOk);

        AudioStartSettings settings;
        settings.output = AudioOutputKind::Offline;
        settings.reader = &reader;
        settings.loader = &loader;
        settings.voiceBankKey = kFixtureKey;
        settings.clock.milliseconds = &ClockMs;
        // The clock gets the address of nowMs, so each later change to it is seen without another
        // call.
        settings.clock.user = &nowMs;
        settings.core.voiceLRUMaxMB = 4;
        // Comes last so that it can override any setting above. Being a plain function pointer, it
        // accepts a lambda only without captures.
        if (adjust != nullptr)
            adjust(settings);
        ASSERT_TRUE(audio.Init(settings));
        audio.SetSleep(&CountSleep);
        ASSERT_TRUE(audio.LoadSoundProject("Test"));
        audio.RegisterProjectReport(report, audio.ProjectIndex("Test"));
    }

    // A fixture's own cues, categories and reverbs on top of the shared
    // ones (their properties go into report).
    virtual void AddExtraCues(audiobank::ProjectBuilder&) {}
    // Adds an event of one wave with its properties (parameters by name,
    // indexed in order).
    void AddCue(audiobank::ProjectBuilder& builder, const char* name, const char* group, const char* category,
                const audiobank::WaveRecipe& wave, uint32_t flags = 0,
                std::initializer_list<const char*> parameters = {}) {
        audiobank::EventDesc desc = OneWaveEvent(name, category, AddWave(builder, wave), flags);
        // Set after OneWaveEvent, which is not given the group.
        desc.group = group;
        desc.maxPlaybacks = 8;
        SoundProperties properties;
        int32_t index = 0;
        for (const char* parameter : parameters) {
            AudioParameterDef def;
            def.name = parameter;
            desc.parameters.push_back(def);
            // The index follows the order of desc.parameters: {"a", "b"} gives a = 0 and b = 1.
            // Both lists must grow together.
            properties.params.Set(Name::Intern(parameter), index++);
        }
        properties.id = int32_t(builder.AddEvent(desc));
        properties.name = Name::Intern(name);
        properties.duration = wave.seconds;
        properties.loops = (flags & kAudioEventLooping) != 0;
        report.events.PushBack(properties);
    }

    static SoundCue Cue(const char* name) { return SoundCue{Name::Intern(name)}; }

    // Renders seconds of stereo, updating the manager after every 10 ms.
    std::vector<float> Run(double seconds) {
        constexpr uint32_t kStep = kAudioOutputRate / 100;
        // Rounded, since a product such as 0.45 times the rate can fall just under a whole number
        // and would lose a frame if truncated.
        const uint32_t frames = uint32_t(std::lround(seconds * kAudioOutputRate));
        std::vector<float> out(size_t(frames) * 2);
        for (uint32_t at = 0; at < frames; at += kStep) {
            const uint32_t n = std::min(kStep, frames - at);
            // EXPECT is used because ASSERT cannot return from a function with a result.
            EXPECT_EQ(audio.LowLevelSystem()->Render(out.data() + 2 * size_t(at), n), kAudioOk);
            // The clock moves before Update, so the manager sees the time at the end of the
            // rendered block. A last step shorter than 10 ms is cut to whole milliseconds.
            nowMs += n * 1000 / kAudioOutputRate;
            audio.Update(float(n) / float(kAudioOutputRate));
        }
        return out;
    }
    // The layer's volume of a category.
    float LayerVolume(const char* category) {
        AudioEventCategory* layer = nullptr;
        // Returned when the category is not found, a value no real volume takes.
        float volume = -1.0f;
        if (audio.EventSystem()->GetCategory(category, &layer) == kAudioOk)
            layer->GetVolume(&volume);
        return volume;
    }

    static uint32_t ClockMs(void* user) { return *static_cast<uint32_t*>(user); }
    static void CountSleep(uint32_t) { ++s_sleeps; }

    // Static, so the count carries over between tests in one process; compare it with a value
    // taken beforehand.
    static inline int s_sleeps = 0;
    uint32_t nowMs = 1000;
    AudioProgrammerReport report;
    MemoryReader reader;
    ManualLoader loader;
    // Declared last and so destroyed first, while the reader, loader and clock value it was given
    // pointers to still exist.
    AudioManager audio;
};

}  // namespace Yx::test
