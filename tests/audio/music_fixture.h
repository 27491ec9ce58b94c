// The manager on the offline output with music cues (a 12 s click track
// at 120 BPM with two parameters, a 2 s and a 1 s tone in "music"), a
// resource system holding the music sets a test adds by name, and a music
// player of the test's own in the process's place.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "audio/music_player.h"
#include "audio/sound_instance.h"
#include "audio_manager_fixture.h"
#include "resources/rs_test_support.h"

namespace Yx::test {

class MusicFixture : public AudioManagerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rs_Init());
        m_previous = MusicPlayer::Install(&player);
    }
    void TearDown() override {
        MusicPlayer::Install(m_previous);
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        for (RsFile* file : m_files)
            delete file;
    }
    void AddExtraCues(audiobank::ProjectBuilder& builder) override {
        audiobank::WaveRecipe click;
        click.kind = audiobank::WaveKind::Click;
        click.seconds = 12.0f;
        click.bpm = 120.0f;
        click.amplitude = 0.8f;
        AddCue(builder, "Beat", "Music", "music", click, 0, {"intensity", "layer"});
        AddCue(builder, "Calm", "Music", "music", Tone(2.0f, 300.0f));
        AddCue(builder, "Short", "Music", "music", Tone(1.0f, 400.0f));
    }
    // Sets by name, each "MusicSet { <body> }".
    void AddSets(std::initializer_list<std::pair<const char*, const char*>> sets) {
        std::vector<MemRsFile::Entry> entries;
        for (const auto& [name, body] : sets)
            entries.push_back({name, &MusicSet::StaticRsDescriptor(), MungedText(std::string("MusicSet { ") + body + " }")});
        ASSERT_NE(AddMemRsFile(m_files, "music.pack", std::move(entries)), nullptr);
    }
    MusicSetRef Set(const char* name) {
        const MusicSetRef set = MusicSetRef::Resolve(name);
        EXPECT_TRUE(set.IsValid()) << name;
        return set;
    }
    // Runs 10 ms blocks until done answers true; false after limit seconds.
    bool RunUntil(const std::function<bool()>& done, double limit) {
        for (double t = 0.0; t < limit; t += 0.01) {
            Run(0.01);
            if (done())
                return true;
        }
        return false;
    }
    float Position() const {
        const SoundInstance* music = player.GetMusicInstance();
        return music != nullptr ? music->GetPosition() : -1.0f;
    }
    float Parameter(int index) const {
        AudioEventParameter* parameter = nullptr;
        float value = -1.0f;
        const SoundInstance* music = player.GetMusicInstance();
        if (music != nullptr && music->Event() != nullptr &&
            music->Event()->GetParameterByIndex(index, &parameter) == kAudioOk)
            parameter->GetValue(&value);
        return value;
    }

    MusicPlayer player;
    MusicPlayer* m_previous = nullptr;
    std::vector<RsFile*> m_files;
};

}  // namespace Yx::test
