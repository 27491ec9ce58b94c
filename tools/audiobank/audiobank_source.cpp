/*
 * Turns one parsed text description into the finished output files, held in memory for the caller
 * to write. A Project goes through ProjectBuilder and yields the event project and its programmer
 * report; a VoiceBank is synthesised line by line and yields the bank, its line table and two
 * wave-bank records. Problems are noted in a Reader shared by the functions working on a source,
 * which often read on after an error and test Ok() before the next step that depends on good
 * values. Output files are added only after the last of those tests, so a refused source adds
 * none.
 */
#include "audiobank/audiobank_source.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "audio/data/wavebank_records.h"
#include "audiobank/audiobank_builder.h"
#include "audiobank/audiobank_synth.h"
#include "core/name.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "platform/audio/audio_file_format.h"
#include "platform/audio/audio_wav.h"
#include "textnode/text_node.h"

namespace Yx::audiobank {

namespace {

using textnode::Node;
using textnode::Reader;

// Answers false when the file cannot be opened or decoded. Samples of several channels stay
// interleaved, as ProjectBuilder::AddWave expects them.
bool ReadWaveFile(const std::string& path, AudioVector<int16_t>& samples, uint32_t& channels, uint32_t& rate) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    AudioWavData wav;
    if (ReadAudioWav(reinterpret_cast<const uint8_t*>(data.data()), data.size(), path.c_str(), wav) != kAudioOk) {
        return false;
    }
    samples.resize(wav.samples.size());
    for (size_t i = 0; i < wav.samples.size(); ++i) {
        // Clamping comes before scaling so that the result fits 16 bits: 1.0 gives 32767, -1.0
        // gives -32767, and a float sample of 1.2 is held at 32767 instead of wrapping.
        samples[i] = int16_t(std::lround(std::fmax(-1.0f, std::fmin(1.0f, wav.samples[i])) * 32767.0f));
    }
    channels = wav.channels;
    rate = wav.rate;
    return true;
}

// A wave of a layer: a recipe or a WAVE file. Answers its index in builder.
bool AddWave(Reader& r, const Node& node, const std::string& folder, const Node& event, ProjectBuilder& builder,
             uint32_t& out) {
    if (node.kind != Node::Record) {
        r.Error(node, "a wave must be a record");
        return false;
    }
    r.Only(node, {"Kind", "File", "Seconds", "Frequency", "FrequencyEnd", "Amplitude", "Bpm", "AttackMs", "ReleaseMs",
                  "Seed", "Rate"});
    AudioVector<int16_t> samples;
    uint32_t channels = 1;
    uint32_t rate = 48000;
    // File takes precedence: channels and rate then come from the WAVE file, and the recipe fields
    // are not read. The name is taken relative to the source's folder.
    const std::string file = r.Text(node, "File", "");
    if (!file.empty()) {
        if (!ReadWaveFile(folder + "/" + file, samples, channels, rate)) {
            r.Error(node, file + ": not a readable PCM16 or float WAVE file");
            return false;
        }
    } else {
        static const std::map<std::string, WaveKind> kinds = {
            {"Tone", WaveKind::Tone},   {"Noise", WaveKind::Noise}, {"Chirp", WaveKind::Chirp},
            {"Click", WaveKind::Click}, {"Voice", WaveKind::Voice}, {"Silence", WaveKind::Silence}};
        const std::string kind = r.Text(node, "Kind", "Tone");
        auto found = kinds.find(kind);
        if (found == kinds.end()) {
            r.Error(node, "unknown wave kind " + kind);
            return false;
        }
        WaveRecipe recipe;
        recipe.kind = found->second;
        recipe.rate = r.Unsigned(node, "Rate", 48000, kAudioMaxRate);
        recipe.seconds = r.Float(node, "Seconds", 1.0f, 0.001f, 600.0f);
        recipe.frequency = r.Float(node, "Frequency", 1000.0f, 0.0f, 96000.0f);
        // Defaults to the Frequency just read, so it must be read after it; leaving it out gives
        // equal start and end frequencies.
        recipe.frequencyEnd = r.Float(node, "FrequencyEnd", recipe.frequency, 0.0f, 96000.0f);
        recipe.amplitude = r.Float(node, "Amplitude", 0.5f, 0.0f, 1.0f);
        recipe.bpm = r.Float(node, "Bpm", 120.0f, 1.0f, 1000.0f);
        recipe.attackMs = r.Float(node, "AttackMs", 0.0f, 0.0f, 600000.0f);
        recipe.releaseMs = r.Float(node, "ReleaseMs", 0.0f, 0.0f, 600000.0f);
        recipe.seed = r.Unsigned(node, "Seed", 1, 0xFFFFFF);
        rate = recipe.rate;
        // Ok() is tested first so that a recipe with a refused field is not synthesised.
        if (r.Ok() && !Synthesize(recipe, samples)) {
            r.Error(node, "the wave's rate or length is out of range");
        }
    }
    if (!r.Ok()) {
        return false;
    }
    // A frame is one sample per channel: 96000 stereo samples are 48000 frames.
    const uint32_t frames = uint32_t(samples.size() / channels);
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    // The loop belongs to the event but is applied to each of its waves at that wave's own rate.
    // LoopMs 500 to 1500 is frames 24000 to 72000 at 48000, and 12000 to 36000 at 24000. Every
    // wave of a looped event must be long enough to hold it.
    if (const Node* loop = r.List(event, "LoopMs")) {
        if (loop->items.size() != 2) {
            r.Error(*loop, "LoopMs takes a start and an end");
            return false;
        }
        loopStart = uint32_t(std::lround(std::atof(loop->items[0].text.c_str()) * rate / 1000.0));
        loopEnd = uint32_t(std::lround(std::atof(loop->items[1].text.c_str()) * rate / 1000.0));
        // The builder takes equal points as no loop, so an empty loop is refused here rather than
        // silently dropped. A point that rounds below 0 wraps to a huge unsigned value and fails
        // the same test.
        if (loopStart >= loopEnd || loopEnd > frames) {
            r.Error(*loop, "the loop must lie inside the wave");
            return false;
        }
    }
    out = builder.AddWave(samples.data(), frames, channels, rate, loopStart, loopEnd);
    return true;
}

// firstWaves receives the first wave of each of the event's layers.
bool AddEvent(Reader& r, const Node& node, const std::string& folder, ProjectBuilder& builder,
              AudioProgrammerReport& report, std::vector<uint32_t>& firstWaves) {
    if (node.kind != Node::Record) {
        r.Error(node, "an event must be a record");
        return false;
    }
    r.Only(node, {"Name", "Group", "Category", "Flags", "Volume", "Pitch", "FadeInMs", "FadeOutMs", "MaxPlaybacks",
                  "Steal", "MinDistance", "MaxDistance", "RollOff", "Parameters", "Layers", "LoopMs",
                  // The game-side properties of the programmer report.
                  "MinRetriggerTime", "RetriggerRadius", "MaxRetriggerInstances", "SoundDelayTime", "CutoffRadius",
                  "UnloadOnSilence", "CategoriesToDuck", "DuckingVolumes", "DuckingSustainTime",
                  "DuckingReleaseTime"});
    EventDesc desc;
    // A missing name is noted without returning, so that reading goes on; the Ok() test after the
    // layers stops the event before it reaches the builder.
    desc.name = r.Text(node, "Name", "").c_str();
    if (desc.name.empty()) {
        r.Error(node, "an event needs a Name");
    }
    // The default must be the same group name that ProjectBuilder uses for an empty group and that
    // BuildProject uses when it lists the groups, or the report would look for a group the project
    // does not have.
    desc.group = r.Text(node, "Group", "Default").c_str();
    desc.category = r.Text(node, "Category", "Master").c_str();
    if (const Node* flags = r.List(node, "Flags")) {
        for (const Node& flag : flags->items) {
            static const std::map<std::string, uint32_t> names = {{"3D", kAudioEvent3D},
                                                                  {"HeadRelative", kAudioEventHeadRelative},
                                                                  {"Looping", kAudioEventLooping},
                                                                  {"Programmer", kAudioEventProgrammer}};
            auto found = names.find(flag.text);
            if (found == names.end()) {
                r.Error(flag, "unknown flag " + flag.text);
            } else {
                desc.flags |= found->second;
            }
        }
    }
    desc.volume = r.Float(node, "Volume", 1.0f, 0.0f, 16.0f);
    desc.pitch = r.Float(node, "Pitch", 0.0f, -4.0f, 4.0f);
    desc.fadeInMs = r.Unsigned(node, "FadeInMs", 0, 600000);
    desc.fadeOutMs = r.Unsigned(node, "FadeOutMs", 0, 600000);
    desc.maxPlaybacks = r.Unsigned(node, "MaxPlaybacks", 1, 256);
    // Only the exact text "None" turns stealing off.
    desc.stealMode = r.Text(node, "Steal", "Oldest") == "None" ? kAudioStealNone : kAudioStealOldest;
    desc.minDistance = r.Float(node, "MinDistance", 1.0f, 0.0f, 1e6f);
    desc.maxDistance = r.Float(node, "MaxDistance", 10000.0f, 0.0f, 1e6f);
    desc.rollOff = r.Float(node, "RollOff", 1.0f, 0.0f, 100.0f);
    // Parameters are read before the layers because a layer names its parameter and is stored with
    // that parameter's index.
    if (const Node* parameters = r.List(node, "Parameters")) {
        for (const Node& parameter : parameters->items) {
            r.Only(parameter, {"Name", "Min", "Max", "KeyOff"});
            AudioParameterDef def;
            def.name = r.Text(parameter, "Name", "").c_str();
            def.minimum = r.Float(parameter, "Min", 0.0f, -1e6f, 1e6f);
            // The minimum just read is passed as the lower bound, so Min has to be read first.
            def.maximum = r.Float(parameter, "Max", 1.0f, def.minimum, 1e6f);
            def.keyOff = r.Text(parameter, "KeyOff", "false") == "true" ? 1 : 0;
            desc.parameters.push_back(def);
        }
    }
    const Node* layers = r.List(node, "Layers");
    // Required for Programmer events as well; only the Waves inside a layer may be left out for
    // those.
    if (!layers || layers->items.empty()) {
        r.Error(node, "an event needs Layers");
        return false;
    }
    for (const Node& layerNode : layers->items) {
        r.Only(layerNode, {"Waves", "Random", "Gain", "Parameter", "Curve", "SustainMs"});
        LayerDesc layer;
        layer.selection = r.Text(layerNode, "Random", "false") == "true" ? kAudioSelectRandom : kAudioSelectFirst;
        layer.gain = r.Float(layerNode, "Gain", 1.0f, 0.0f, 16.0f);
        const std::string parameter = r.Text(layerNode, "Parameter", "");
        // Turns the name into an index into desc.parameters. The index stays -1 when the layer
        // names none, and the test below tells that apart from a name that was not found.
        for (size_t p = 0; p < desc.parameters.size(); ++p) {
            if (desc.parameters[p].name == parameter.c_str()) {
                layer.parameter = int32_t(p);
            }
        }
        if (!parameter.empty() && layer.parameter < 0) {
            r.Error(layerNode, "no parameter " + parameter);
        }
        if (const Node* curve = r.List(layerNode, "Curve")) {
            // The curve is a flat list of pairs: 0, 0, 100, 1 gives the points (0, 0) and (100,
            // 1). Comparing i + 1 with the size, not i with size - 1, keeps an empty list from
            // wrapping around.
            for (size_t i = 0; i + 1 < curve->items.size(); i += 2) {
                layer.curve.push_back({float(std::atof(curve->items[i].text.c_str())),
                                       float(std::atof(curve->items[i + 1].text.c_str()))});
            }
        }
        if (const Node* sustain = r.List(layerNode, "SustainMs")) {
            if (sustain->items.size() != 2) {
                r.Error(*sustain, "SustainMs takes a start and an end");
            } else {
                // Kept in milliseconds, because the rate needed to convert them is that of the
                // layer's first wave; Build does it once the waves are known.
                layer.sustainStartMs = float(std::atof(sustain->items[0].text.c_str()));
                layer.sustainEndMs = float(std::atof(sustain->items[1].text.c_str()));
            }
        }
        if (const Node* waves = r.List(layerNode, "Waves")) {
            for (const Node& wave : waves->items) {
                uint32_t index = 0;
                if (!AddWave(r, wave, folder, node, builder, index)) {
                    // Waves already added stay in the builder, which does no harm: the Reader
                    // holds an error by now and BuildProject gives up the whole project.
                    return false;
                }
                layer.waves.push_back(index);
            }
        }
        if (layer.waves.empty() && !(desc.flags & kAudioEventProgrammer)) {
            r.Error(layerNode, "a layer needs Waves unless its event is Programmer");
        }
        desc.layers.push_back(layer);
    }
    // The event enters the builder only past this point, so an event with a refused layer or field
    // never takes an id.
    if (!r.Ok()) {
        return false;
    }
    // The game-side properties the programmer report carries, from the same
    // description the project file is built from.
    SoundProperties properties;
    // The id is the event's position in order of adding. Events enter the report in that same
    // order, so report.events[i] carries id i, which BuildProject uses to pair events with their
    // waves.
    properties.id = int32_t(builder.AddEvent(desc));
    properties.is3D = (desc.flags & kAudioEvent3D) != 0;
    properties.headRelative = (desc.flags & kAudioEventHeadRelative) != 0;
    properties.loops = (desc.flags & kAudioEventLooping) != 0;
    for (size_t p = 0; p < desc.parameters.size(); ++p) {
        // The stored value is the parameter's position in desc.parameters, the same order the
        // project file gets.
        properties.params.Insert(Name::Intern(desc.parameters[p].name.c_str()), int32_t(p));
    }
    properties.name = Name::Intern(desc.name.c_str());
    properties.minRetriggerTime = r.Float(node, "MinRetriggerTime", 0.0f, 0.0f, 3600.0f);
    properties.retriggerRadius = r.Float(node, "RetriggerRadius", -1.0f, -1.0f, 1e6f);
    properties.maxRetriggerInstances = int32_t(r.Unsigned(node, "MaxRetriggerInstances", 1, 100));
    properties.soundDelayTime = r.Float(node, "SoundDelayTime", 0.0f, 0.0f, 3600.0f);
    properties.cutoffRadius = r.Float(node, "CutoffRadius", -1.0f, -1.0f, 1e6f);
    properties.unloadOnSilence = r.Text(node, "UnloadOnSilence", "false") == "true";
    if (const Node* duck = r.List(node, "CategoriesToDuck")) {
        for (const Node& category : duck->items) {
            properties.categoriesToDuck.PushBack(Name::Intern(category.text.c_str()));
        }
    }
    if (const Node* volumes = r.List(node, "DuckingVolumes")) {
        for (const Node& volume : volumes->items) {
            properties.duckingVolumes.PushBack(std::clamp(float(std::atof(volume.text.c_str())), 0.0f, 1.0f));
        }
    }
    // Volumes belong to categories by position, so the counts must match. Leaving out both lists
    // passes, as 0 equals 0.
    if (properties.categoriesToDuck.Count() != properties.duckingVolumes.Count()) {
        r.Error(node, "CategoriesToDuck and DuckingVolumes need one volume per category");
    }
    properties.duckingSustainTime = r.Float(node, "DuckingSustainTime", -1.0f, -1.0f, 3600.0f);
    properties.duckingReleaseTime = r.Float(node, "DuckingReleaseTime", -1.0f, -1.0f, 3600.0f);
    // Tested again because the fields since the last test may have been refused. The builder
    // already holds the event then, but BuildProject stops before writing anything.
    if (!r.Ok()) {
        return false;
    }
    report.events.PushBack(properties);
    // Layers without waves add nothing, so firstWaves can be shorter than the layer list, and
    // empty for an event without any waves.
    for (const LayerDesc& layer : desc.layers) {
        if (!layer.waves.empty()) {
            firstWaves.push_back(layer.waves[0]);
        }
    }
    return true;
}

// A record written as the engine's text data (its resource form).
template <class T>
SourceFile RecordFile(const std::string& path, const T& record) {
    TextOutputDataStream text;
    // T must offer StaticRsDescriptor(), whose writer puts the record into the stream as text.
    T::StaticRsDescriptor().writer(&record, text);
    SourceFile file;
    file.path = path;
    // Copied out because the text belongs to the stream, which ends with this function. The range
    // stops at Length(), so no terminating zero gets into the file.
    file.bytes.assign(text.Text().CStr(), text.Text().CStr() + text.Text().Length());
    return file;
}

// Categories are read before events on purpose: adding an event creates its category with default
// values if it is missing, and an existing path keeps the values it has. Read the other way round,
// the listed Volume and Pitch would have no effect on categories that events use.
bool BuildProject(Reader& r, const Node& root, const std::string& name, const std::string& folder, SourceOutput& out) {
    r.Only(root, {"Key", "Categories", "Events", "Reverbs"});
    // The key is whatever the audio manager's setting holds; sources normally leave it out.
    const std::string key = r.Text(root, "Key", "");
    ProjectBuilder builder(key.empty() ? nullptr : key.c_str());
    if (const Node* categories = r.List(root, "Categories")) {
        for (const Node& category : categories->items) {
            r.Only(category, {"Path", "Volume", "Pitch"});
            const std::string path = r.Text(category, "Path", "");
            if (path.empty()) {
                r.Error(category, "a category needs a Path");
            }
            builder.AddCategory(path.c_str(), r.Float(category, "Volume", 1.0f, 0.0f, 16.0f),
                                r.Float(category, "Pitch", 0.0f, -4.0f, 4.0f));
        }
    }
    if (const Node* reverbs = r.List(root, "Reverbs")) {
        for (const Node& reverb : reverbs->items) {
            r.Only(reverb, {"Name", "Properties"});
            std::vector<float> properties;
            if (const Node* list = r.List(reverb, "Properties")) {
                for (const Node& value : list->items) {
                    properties.push_back(float(std::atof(value.text.c_str())));
                }
            }
            // Reverbs are added in source order, so a reverb's index in the project equals its
            // position in this list; the report's presets below use that position.
            builder.AddReverb(r.Text(reverb, "Name", "").c_str(), properties.data(), int(properties.size()));
        }
    }
    AudioProgrammerReport report;
    std::vector<std::vector<uint32_t>> eventWaves;
    const Node* events = r.List(root, "Events");
    // Each event gets its own entry in eventWaves, empty or not, which keeps the positions in step
    // with report.events. AddEvent's result is not needed: it notes an error in the Reader
    // whenever it fails, and the loop condition ends on that.
    for (size_t i = 0; events && i < events->items.size() && r.Ok(); ++i) {
        eventWaves.emplace_back();
        AddEvent(r, events->items[i], folder, builder, report, eventWaves.back());
    }
    if (!r.Ok()) {
        return false;
    }
    SourceFile file;
    file.path = "Win/Audio/" + name + "/" + name + ".fev";
    builder.Write(file.bytes);
    out.files.push_back(std::move(file));

    // An event lasts as long as its longest layer's first wave (programmer
    // events have none: their sound comes at play time).
    AudioProjectData built;
    // Built a second time only to look up frames and rates. Build does not change the builder, so
    // this matches the file just written, and wave indices are still those AddWave answered.
    builder.Build(built);
    for (uint32_t i = 0; i < report.events.Count() && i < eventWaves.size(); ++i) {
        for (uint32_t wave : eventWaves[i]) {
            if (wave < built.waves.size() && built.waves[wave].rate > 0) {
                // 72000 frames at 48000 last 1.5 seconds; with a second layer of 0.5 seconds the
                // event keeps 1.5.
                const float seconds = float(built.waves[wave].frames) / float(built.waves[wave].rate);
                report.events[i].duration = std::max(report.events[i].duration, seconds);
            }
        }
    }
    // Each group once, under its path, in the order events name them.
    if (events != nullptr) {
        // Only groups that an event names get an entry. For "Weapons/Guns" the builder also makes
        // "Weapons", but the report lists that one only if some event is directly in it.
        for (const Node& node : events->items) {
            const Name group = Name::Intern(r.Text(node, "Group", "Default").c_str());
            bool known = false;
            for (const ProgrammerReportGroup& entry : report.groups) {
                known = known || entry.name == group;
            }
            AudioVector<int> path;
            // The index path comes from the same builder that laid out the project, so the
            // report's ids agree with the group order in the file.
            if (known || !builder.GroupIndexPath(group.CStr(), path)) {
                continue;
            }
            ProgrammerReportGroup entry;
            entry.name = group;
            for (int index : path) {
                entry.ids.PushBack(index);
            }
            report.groups.PushBack(entry);
        }
    }
    if (const Node* reverbs = r.List(root, "Reverbs")) {
        for (size_t i = 0; i < reverbs->items.size(); ++i) {
            report.reverbs.PushBack(
                ReverbPreset(Name::Intern(r.Text(reverbs->items[i], "Name", "").c_str()), int32_t(i)));
        }
    }
    std::string reportName;
    {
        String composed;
        ProgrammerReportName(name.c_str(), composed);
        reportName = composed.CStr();
    }
    out.files.push_back(RecordFile(reportName + ".PrRpt", report));
    return true;
}

// Each line adds one entry to lines, wavNames, wavLengths and cueIndices alike, so a line's
// position is its index in the bank, in the table and in both records. These must stay in step
// when the loop is changed.
bool BuildBank(Reader& r, const Node& root, const std::string& name, SourceOutput& out) {
    r.Only(root, {"Key", "Lines"});
    // The split is at the first underscore: "Boss_EN" gives "EN", and "A_B_EN" gives "B_EN".
    // Without an underscore the suffix is empty and the file names begin with "_Streaming".
    const size_t underscore = name.find('_');
    const std::string suffix = underscore == std::string::npos ? std::string() : name.substr(underscore + 1);
    const std::string key = r.Text(root, "Key", "");
    std::vector<AudioVector<int16_t>> lines;
    std::ostringstream index;
    AudioWavebankData data;
    AudioWavbankMarkers markers;
    const Node* list = r.List(root, "Lines");
    for (size_t i = 0; list && i < list->items.size() && r.Ok(); ++i) {
        const Node& line = list->items[i];
        r.Only(line, {"Name", "Seconds", "Pitch", "Bleeps"});
        WaveRecipe recipe;
        recipe.kind = WaveKind::Voice;
        // Must equal the rate given to the bank's waves further down, or lines would play at the
        // wrong speed and length.
        recipe.rate = 24000;
        recipe.seconds = r.Float(line, "Seconds", 1.0f, 0.05f, 600.0f);
        recipe.frequency = r.Float(line, "Pitch", 150.0f, 50.0f, 1000.0f);
        recipe.amplitude = 0.5f;
        recipe.attackMs = 20.0f;
        recipe.releaseMs = 50.0f;
        // Each line has its own seed, fixed by its position. Inserting a line therefore changes
        // the seeds of those after it.
        recipe.seed = uint32_t(i + 1);
        index << i << ' ' << r.Text(line, "Name", "") << ' ' << uint32_t(std::lround(recipe.seconds * 1000.0f));
        data.wavNames.PushBack(LineCode(r.Text(line, "Name", "").c_str()));
        data.wavLengths.PushBack(recipe.seconds);
        // All lines share one flat list of cue points, so a line is described by where its markers
        // start and how many there are.
        const uint32_t firstMarker = markers.cuePoints.Count();
        uint32_t markerCount = 0;
        if (const Node* bleeps = r.List(line, "Bleeps")) {
            if (bleeps->items.size() % 2 != 0) {
                r.Error(*bleeps, "bleep markers come in pairs");
            }
            for (const Node& marker : bleeps->items) {
                const double ms = std::atof(marker.text.c_str());
                // Written as a negated range test so that a value that is not a number is refused
                // too; comparing for "below 0 or above the end" would let it through.
                if (!(ms >= 0.0 && ms <= recipe.seconds * 1000.0)) {
                    r.Error(marker, "a bleep marker lies outside its line");
                }
                index << ' ' << uint32_t(std::lround(ms));
                // The table above takes whole milliseconds, while the record takes steps of
                // kCuePointUnitMs.
                markers.cuePoints.PushBack(uint16_t(std::lround(ms / kCuePointUnitMs)));
                ++markerCount;
            }
        }
        // Start and count are about to share one 16-bit value, so each must fit its own part; a
        // larger count would spill into the bits of the start.
        if (markerCount > kCueCountMask || firstMarker >= kCueFirstLimit) {
            r.Error(line, "too many bleep markers for one bank");
        }
        // The start goes above the low kCueCountBits bits and the count into them: two markers
        // starting at cue point 4 are stored as 4 << kCueCountBits | 2. A line without markers
        // stores 0 whatever its position.
        markers.cueIndices.PushBack(uint16_t(markerCount == 0 ? 0 : (firstMarker << kCueCountBits | markerCount)));
        index << '\n';
        lines.emplace_back();
        if (r.Ok() && !Synthesize(recipe, lines.back())) {
            r.Error(line, "the line's length is out of range");
        }
    }
    if (!r.Ok()) {
        return false;
    }
    std::vector<AudioBankWave> waves;
    for (const auto& samples : lines) {
        // These entries point into lines instead of copying, so lines must stay unchanged until
        // WriteAudioBank has run. The lines are mono, which is why the sample count serves as the
        // frame count.
        waves.push_back({samples.data(), uint32_t(samples.size()), 24000, 1});
    }
    // Holds the folder and the start of the file name together: "Boss_EN" gives
    // "Win/Audio/SoundBanks/Boss_EN/EN_Streaming", to which the extensions are added.
    const std::string folder = "Win/Audio/SoundBanks/" + name + "/" + suffix + "_Streaming";
    SourceFile bank;
    bank.path = folder + ".fsb";
    WriteAudioBank(waves.data(), uint32_t(waves.size()), AudioKeyCheck(key.empty() ? nullptr : key.c_str()),
                   bank.bytes);
    out.files.push_back(std::move(bank));
    SourceFile table;
    table.path = folder + ".lines";
    const std::string text = index.str();
    table.bytes.assign(text.begin(), text.end());
    out.files.push_back(std::move(table));
    // The wave-bank records, under the bank's resource name.
    const std::string records = "Audio/SoundBanks/" + name + "/" + suffix + "_Streaming_Win";
    out.files.push_back(RecordFile(records + ".WvDta", data));
    out.files.push_back(RecordFile(records + ".WvCue", markers));
    return true;
}

}  // namespace

// what is used for messages, name becomes part of the output paths, and folder is where a
// project's WAVE files are looked up. The document's type name picks the builder; a parse failure
// returns early with the message ParseDocument was given to fill.
bool BuildFromSource(const std::string& what, const std::string& text, const std::string& name,
                     const std::string& folder, SourceOutput& out, std::string& message) {
    std::string typeName;
    Node root;
    if (!textnode::ParseDocument(what, text, typeName, root, message))
        return false;
    // A new Reader for each source, so errors do not carry over from one file to the next.
    Reader r(what);
    bool ok;
    if (typeName == "Project") {
        ok = BuildProject(r, root, name, folder, out);
    } else if (typeName == "VoiceBank") {
        ok = BuildBank(r, root, name, out);
    } else {
        r.Error(root, "expected Project or VoiceBank, not '" + typeName + "'");
        ok = false;
    }
    if (!ok) {
        // The fallback text covers a build that fails without having noted an error, so that the
        // caller does not get a failure with no explanation.
        message = r.Ok() ? what + ": failed" : r.Message();
    }
    return ok;
}

}  // namespace Yx::audiobank
