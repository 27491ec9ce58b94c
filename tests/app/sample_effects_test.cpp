// What the sample data names for the eye and the ear is there in the build's
// data root: every effect, effect table and particle system the prototypes
// and the packed records name loads from the packs, with the particle
// systems, textures, materials and nested effects it plays; every sound cue,
// sound group and reverb preset they name is in the built sound projects.
//
// A name that no pack holds reads as a null reference and plays nothing,
// silently, so the names are taken from the source text itself: the values
// of the keys that name effects or sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/test_sample_data_root.h"
#include "audio/data/wavebank_records.h"
#include "effects/data/effect_table.h"
#include "effects/effect.h"
#include "effects/events/decal_event.h"
#include "effects/events/effect_event.h"
#include "effects/events/particle_event.h"
#include "object/text/text_input_data_stream.h"
#include "render/particles/data/particle_system_data.h"
#include "resources/rs_pack_mount.h"
#include "support/test_support.h"

namespace Yx {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text without its whole-line comments ("//", "#" and "--" lines).
std::string WithoutCommentLines(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos &&
            (line.compare(first, 2, "//") == 0 || line[first] == '#' || line.compare(first, 2, "--") == 0))
            continue;
        out += line + "\n";
    }
    return out;
}

// One named value: the file, the key and the name.
struct Named {
    std::string file;
    std::string key;
    std::string name;
};

// Every "key = value" of the text with its value's names: a quoted or bare
// word, each item of a flat [list], each value of a flat { map } (a brace
// list without keys counts as a list). A value holding records is not one:
// the keys inside it are read one by one.
std::vector<Named> NamedValues(const fs::path& file) {
    static const std::regex assignment(R"re((\w+)\s*=\s*(\[[^\[\]{}=;]*\]|\{[^{}]*\}|"[^"]*"|[A-Za-z_][\w/.]*))re");
    static const std::regex word(R"re("([^"]*)"|([A-Za-z_][\w/.]*))re");
    const std::string text = WithoutCommentLines(ReadText(file));
    std::vector<Named> out;
    for (std::sregex_iterator it(text.begin(), text.end(), assignment), end; it != end; ++it) {
        const std::string key = (*it)[1];
        std::string value = (*it)[2];
        if (value.front() == '{' && value.find('=') != std::string::npos) {
            // A map's keys are not names: keep what follows each "=".
            std::string values;
            for (size_t at = value.find('='); at != std::string::npos; at = value.find('=', at + 1))
                values += value.substr(at + 1, value.find(';', at) - at - 1) + " ";
            value = values;
        }
        for (std::sregex_iterator w(value.begin(), value.end(), word); w != std::sregex_iterator(); ++w) {
            const std::string name = (*w)[1].matched ? std::string((*w)[1]) : std::string((*w)[2]);
            if (!name.empty() && name != "true" && name != "false")
                out.push_back({file.filename().string(), key, name});
        }
    }
    return out;
}

bool EndsWith(const std::string& text, const char* tail) {
    const std::string t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

// The sample sources: the prototype files, every record the game's packs
// are made from and the gameplay records beside them (an outfit read on its
// own), the dialog sources, the clips' event lists and the data root's
// configuration. Each file once.
std::vector<fs::path> SampleSources() {
    const fs::path root(YX_SAMPLE_DATA_DIR);
    std::vector<fs::path> files{root / "Data/All.proto", root / "packs/TarvinDefault.cfg"};
    for (const auto& entry : fs::directory_iterator(root / "Data/Prototypes"))
        files.push_back(entry.path());
    for (const auto& entry : fs::recursive_directory_iterator(root / "Gameplay"))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    for (const auto& entry : fs::directory_iterator(root / "packs")) {
        if (entry.path().extension() != ".manifest")
            continue;
        std::istringstream rows(ReadText(entry.path()));
        std::string row;
        while (std::getline(rows, row)) {
            const size_t at = row.find(" record:");
            if (!row.empty() && row[0] != '#' && at != std::string::npos)
                files.push_back(root / "packs" / row.substr(at + 8));
        }
    }
    for (const auto& entry : fs::directory_iterator(root / "Audio/Dialog"))
        files.push_back(entry.path());
    for (const auto& entry : fs::recursive_directory_iterator(root / "art"))
        if (EndsWith(entry.path().string(), ".Anim.art"))
            files.push_back(entry.path());
    for (fs::path& file : files)
        file = fs::weakly_canonical(file);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

enum class Kind { kEffect, kTable, kParticles };

// What an effect key names: a table for the impact tables and an outfit's
// impact effects, particles for a particle event, else an effect.
Kind KindOf(const Named& named) {
    if (named.key.find("EffectTable") != std::string::npos || (named.key == "Effects" && EndsWith(named.file, ".Outft")))
        return Kind::kTable;
    if (named.key == "ParticleSystem" || named.name.rfind("Effects/Particles/", 0) == 0)
        return Kind::kParticles;
    return Kind::kEffect;
}

class SampleEffects : public test::SampleDataRoot {
protected:
    void SetUp() override {
        test::SampleDataRoot::SetUp();
        // Particle textures and decal materials resolve in the art pack.
        ASSERT_NE(Rs_MountPack("Win/Packs/Art.~p", false), nullptr);
    }
};

// What a particle system needs: its record and its texture.
std::string ParticleProblem(const ParticleSystemDataRef& ref, const std::string& name) {
    const ParticleSystemData* system = ref.Get();
    if (system == nullptr)
        return "particle system " + name + " does not load";
    if (!system->albedo.IsValid())
        return "particle system " + name + " names a texture the art pack does not hold";
    return {};
}

// What an effect needs: its record, and what its events name.
std::string EffectProblem(const RsRef<Effect>& ref, const std::string& name) {
    const Effect* effect = ref.Get();
    if (effect == nullptr)
        return "effect " + name + " is in no pack or does not load";
    for (uint32_t i = 0; i < effect->EventCount(); ++i) {
        const Event* event = effect->EventAt(int32_t(i));
        if (const auto* particles = RTTICast<ParticleEvent>(event)) {
            const std::string problem = ParticleProblem(particles->particleSystem, name + "'s particle event");
            if (!problem.empty())
                return problem;
        } else if (const auto* decal = RTTICast<DecalEvent>(event)) {
            if (!decal->material.IsValid())
                return name + "'s decal names a material the art pack does not hold";
        } else if (const auto* nested = RTTICast<EffectEvent>(event)) {
            for (const RsRef<Effect>& child : nested->effects)
                if (child.Get() == nullptr)
                    return name + " nests an effect that does not load";
        }
    }
    return {};
}

TEST_F(SampleEffects, EveryEffectTheSamplesNameIsPackedAndLoads) {
    test::TraceCapture quiet;
    std::map<std::string, Named> named;  // by name: one line per missing name
    for (const fs::path& file : SampleSources())
        for (const Named& value : NamedValues(file))
            if ((value.key.find("Effect") != std::string::npos || value.key == "ParticleSystem" ||
                 value.key.rfind("kPMT_", 0) == 0) &&
                value.name.find('/') != std::string::npos)
                named.emplace(value.name, value);
    EXPECT_GE(named.size(), 50u);
    int tables = 0;
    for (const auto& [name, where] : named) {
        std::string problem;
        switch (KindOf(where)) {
        case Kind::kTable: {
            const EffectTable* table = RsRef<EffectTable>::Resolve(name.c_str()).Get();
            if (table == nullptr) {
                problem = "effect table " + name + " is in no pack or does not load";
                break;
            }
            ++tables;
            for (const EffectRef& entry : table->materialMap)
                if (!entry.IsEmpty() && problem.empty())
                    problem = EffectProblem(RsRef<Effect>(entry.Value()), entry.GetName().CStr());
            break;
        }
        case Kind::kParticles:
            problem = ParticleProblem(ParticleSystemDataRef::Resolve(name.c_str()), name);
            break;
        case Kind::kEffect:
            problem = EffectProblem(RsRef<Effect>::Resolve(name.c_str()), name);
            break;
        }
        EXPECT_EQ(problem, "") << "named by " << where.file << " (" << where.key << ")";
    }
    EXPECT_GE(tables, 2);
}

// The built projects' programmer reports, as the game registers them.
struct BuiltProjects {
    BuiltProjects() {
        for (const char* project : {"Samples", "Voice"}) {
            String name;
            ProgrammerReportName(project, name);
            const std::string text = ReadText(fs::path(YX_TEST_WORLD_DATA) / (std::string(name.CStr()) + ".PrRpt"));
            EXPECT_FALSE(text.empty()) << project;
            void* holder = nullptr;
            TextInputDataStream in(text.c_str(), text.size());
            EXPECT_TRUE(AudioProgrammerReport::StaticRsDescriptor().reader(&holder, in)) << project;
            auto* report = static_cast<AudioProgrammerReport*>(holder);
            if (report == nullptr)
                continue;
            for (const SoundProperties& event : report->events)
                cues.insert(event.name.CStr());
            for (const ProgrammerReportGroup& group : report->groups)
                groups.insert(group.name.CStr());
            for (const ReverbPreset& reverb : report->reverbs)
                reverbs.insert(reverb.Get<0>().CStr());
            AudioProgrammerReport::StaticRsDescriptor().manager->DestroyObject(
                AudioProgrammerReport::StaticRsDescriptor(), report);
        }
    }
    std::set<std::string> cues, groups, reverbs;
};

// Keys whose values are cues: the sounds, the cues, a gas attack's looping
// warning and an audio environment's backgrounds.
bool NamesACue(const std::string& key) {
    for (const char* tail : {"Sound", "Sounds", "Cue", "CueName"})
        if (EndsWith(key, tail))
            return true;
    return key == "LoopingWarning" || key == "PersistantBackground" || key == "Backgrounds";
}

TEST_F(SampleEffects, EveryCueGroupAndReverbTheSamplesNameIsInTheBuiltProjects) {
    const BuiltProjects built;
    int cues = 0;
    for (const fs::path& file : SampleSources()) {
        for (const Named& value : NamedValues(file)) {
            if (NamesACue(value.key)) {
                ++cues;
                EXPECT_EQ(built.cues.count(value.name), 1u)
                    << "cue " << value.name << " named by " << value.file << " (" << value.key << ")";
            } else if (EndsWith(value.key, "SoundGroups")) {
                EXPECT_EQ(built.groups.count(value.name), 1u)
                    << "sound group " << value.name << " named by " << value.file;
            } else if (value.key == "ReverbPreset") {
                EXPECT_EQ(built.reverbs.count(value.name), 1u)
                    << "reverb preset " << value.name << " named by " << value.file;
            }
        }
    }
    EXPECT_GE(cues, 60);
}

}  // namespace
}  // namespace Yx
