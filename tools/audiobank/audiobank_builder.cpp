/*
 * Collects categories, groups, waves, events and reverbs in memory and lays them out as one event
 * project. Waves, sample data, categories and reverbs go straight into m_project, while events and
 * group paths wait in their own lists because their final order depends on the groups. Build works
 * on a copy of that state, so it can run repeatedly and between additions, and Write encodes what
 * Build answers. Indices are handed out in order of adding and nothing is ever removed, so an
 * index once answered stays good.
 */
#include "audiobank/audiobank_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Yx::audiobank {

namespace {
AudioString LastComponent(const AudioString& path) {
    const size_t slash = path.rfind('/');
    return slash == AudioString::npos ? path : path.substr(slash + 1);
}
// A path without a slash has the empty string as parent, which the callers below take to mean top
// level.
AudioString Parent(const AudioString& path) {
    const size_t slash = path.rfind('/');
    return slash == AudioString::npos ? AudioString() : path.substr(0, slash);
}
}  // namespace

// Category 0 is the root. m_categoryPaths and m_project.categories must grow together, since a
// position in one is used as the index in the other.
ProjectBuilder::ProjectBuilder(const char* key) {
    m_project.keyCheck = AudioKeyCheck(key);
    AudioCategoryDef master;
    master.name = "Master";
    m_project.categories.push_back(master);
    m_categoryPaths.push_back("Master");
}

// A parent made on the way gets volume 1 and pitch 0, and a later call for that same path does not
// change them. Callers with values for both "FX" and "FX/Boss" must therefore add "FX" first.
int ProjectBuilder::AddCategory(const char* path, float volume, float pitch) {
    AudioString full = path ? path : "";
    if (full.empty() || full == "Master") {
        return 0;
    }
    for (size_t i = 0; i < m_categoryPaths.size(); ++i) {
        if (m_categoryPaths[i] == full) {
            return int(i);
        }
    }
    const AudioString parentPath = Parent(full);
    // The recursion ends at a top-level name, whose parent is 0. On a fresh builder "FX/Boss"
    // makes FX as index 1 and then Boss as index 2 with parent 1, so a parent's index is below its
    // children's.
    const int parent = parentPath.empty() ? 0 : AddCategory(parentPath.c_str());
    AudioCategoryDef category;
    category.name = LastComponent(full);
    category.parent = parent;
    category.volume = volume;
    category.pitch = pitch;
    m_project.categories.push_back(category);
    m_categoryPaths.push_back(full);
    return int(m_categoryPaths.size() - 1);
}

int ProjectBuilder::GroupFor(const AudioString& path) {
    for (size_t i = 0; i < m_groupPaths.size(); ++i) {
        if (m_groupPaths[i] == path) {
            return int(i);
        }
    }
    // Missing parents are appended first, so a parent stands before its children in m_groupPaths.
    // Build relies on this when it looks for a parent among the earlier groups only.
    const AudioString parentPath = Parent(path);
    if (!parentPath.empty()) {
        GroupFor(parentPath);
    }
    m_groupPaths.push_back(path);
    return int(m_groupPaths.size() - 1);
}

// samples must hold frames * channels values; they are copied, so the caller may drop them
// afterwards.
uint32_t ProjectBuilder::AddWave(const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate,
                                 uint32_t loopStart, uint32_t loopEnd) {
    AudioWaveDef wave;
    wave.rate = rate;
    wave.channels = channels;
    wave.frames = frames;
    wave.loopStart = loopStart;
    wave.loopEnd = loopEnd;
    wave.dataOffset = m_project.data.size();
    // Widened to 64 bits before multiplying so that long waves do not overflow. One second of
    // stereo at 48000 takes 48000 * 2 * 2 = 192000 bytes.
    wave.dataSize = uint64_t(frames) * channels * 2;
    for (uint64_t i = 0; i < uint64_t(frames) * channels; ++i) {
        const uint16_t bits = uint16_t(samples[i]);
        // Low byte first, whatever the byte order of the machine running the tool.
        m_project.data.push_back(uint8_t(bits));
        m_project.data.push_back(uint8_t(bits >> 8));
    }
    m_project.waves.push_back(wave);
    return uint32_t(m_project.waves.size() - 1);
}

uint32_t ProjectBuilder::AddEvent(const EventDesc& desc) {
    // Category and group are registered now, so their indices follow the order in which events
    // first name them. A category not added before gets the default volume and pitch here.
    AddCategory(desc.category.c_str());
    GroupFor(desc.group.empty() ? AudioString("Default") : desc.group);
    m_events.push_back(desc);
    return uint32_t(m_events.size() - 1);
}

AudioResult ProjectBuilder::AddReverb(const char* name, const float* properties, int count) {
    AudioReverbDef reverb;
    reverb.name = name ? name : "";
    reverb.properties.assign(properties, properties + count);
    m_project.reverbs.push_back(reverb);
    return kAudioOk;
}

// Resolves the path one prefix at a time, counting at each level the groups with the same parent
// that were added earlier. With groups A, B, B/C and B/D, "B/D" gives {1, 1}. An unknown or empty
// path leaves out empty and answers false.
bool ProjectBuilder::GroupIndexPath(const char* path, AudioVector<int>& out) const {
    out.clear();
    const AudioString full = path ? path : "";
    size_t at = 0;
    while (at <= full.size()) {
        size_t slash = full.find('/', at);
        const AudioString prefix = full.substr(0, slash == AudioString::npos ? full.size() : slash);
        const AudioString parent = Parent(prefix);
        int index = -1;
        int sibling = 0;
        for (const AudioString& group : m_groupPaths) {
            if (Parent(group) == parent) {
                if (group == prefix) {
                    index = sibling;
                    break;
                }
                ++sibling;
            }
        }
        if (index < 0) {
            out.clear();
            return false;
        }
        out.push_back(index);
        if (slash == AudioString::npos) {
            break;
        }
        at = slash + 1;
    }
    return !out.empty();
}

AudioResult ProjectBuilder::Build(AudioProjectData& out) const {
    out = m_project;
    for (size_t g = 0; g < m_groupPaths.size(); ++g) {
        AudioGroupDef group;
        group.name = LastComponent(m_groupPaths[g]);
        const AudioString parent = Parent(m_groupPaths[g]);
        group.parent = -1;
        // Both results come from the earlier groups: the parent's index, and the number of earlier
        // siblings, which matches what GroupIndexPath counts. A top-level group finds no parent
        // path and stays at -1.
        for (size_t p = 0; p < g; ++p) {
            if (m_groupPaths[p] == parent) {
                group.parent = int32_t(p);
            }
            if (Parent(m_groupPaths[p]) == parent) {
                ++group.indexInParent;
            }
        }
        out.groups.push_back(group);
    }
    // One pass over the events per group makes each group's events contiguous. Events 0 in A, 1 in
    // B and 2 in A come out as 0, 2, 1; localId keeps the id AddEvent answered, so it can differ
    // from the position.
    for (uint32_t g = 0; g < out.groups.size(); ++g) {
        AudioGroupDef& group = out.groups[g];
        group.firstEvent = uint32_t(out.events.size());
        // UINT32_MAX stands for "no wave seen yet" and becomes an empty range below.
        uint32_t firstWave = UINT32_MAX;
        uint32_t lastWave = 0;
        for (uint32_t id = 0; id < m_events.size(); ++id) {
            const EventDesc& desc = m_events[id];
            const AudioString groupPath = desc.group.empty() ? AudioString("Default") : desc.group;
            if (groupPath != m_groupPaths[g]) {
                continue;
            }
            AudioEventDef def;
            def.name = desc.name;
            def.localId = id;
            def.group = g;
            // An empty category matches no path and so stays at the root.
            def.category = 0;
            for (size_t c = 0; c < m_categoryPaths.size(); ++c) {
                if (m_categoryPaths[c] == desc.category) {
                    def.category = uint32_t(c);
                }
            }
            def.flags = desc.flags;
            def.minDistance = desc.minDistance;
            def.maxDistance = desc.maxDistance;
            def.rollOff = desc.rollOff;
            def.reverbSend = desc.reverbSend;
            def.volume = desc.volume;
            def.pitch = desc.pitch;
            def.fadeInMs = desc.fadeInMs;
            def.fadeOutMs = desc.fadeOutMs;
            def.maxPlaybacks = desc.maxPlaybacks;
            def.stealMode = desc.stealMode;
            def.parameters = desc.parameters;
            for (const LayerDesc& layerDesc : desc.layers) {
                AudioLayerDef layer;
                layer.waves = layerDesc.waves;
                layer.selection = layerDesc.selection;
                layer.gain = layerDesc.gain;
                layer.parameter = layerDesc.parameter;
                layer.curve = layerDesc.curve;
                // Sustain points become frames at the rate of the layer's first wave: 250 ms at
                // 48000 is frame 12000. A layer without waves has no rate to convert with and
                // keeps its defaults.
                if (!layer.waves.empty() && layer.waves[0] < out.waves.size()) {
                    const uint32_t rate = out.waves[layer.waves[0]].rate;
                    layer.sustainStart = uint32_t(std::lround(double(layerDesc.sustainStartMs) * rate / 1000.0));
                    layer.sustainEnd = uint32_t(std::lround(double(layerDesc.sustainEndMs) * rate / 1000.0));
                }
                for (uint32_t wave : layer.waves) {
                    firstWave = std::min(firstWave, wave);
                    lastWave = std::max(lastWave, wave);
                }
                def.layers.push_back(layer);
            }
            out.events.push_back(def);
        }
        group.eventCount = uint32_t(out.events.size()) - group.firstEvent;
        // The range spans the lowest to the highest wave used by the group's own events. Waves 2
        // and 5 give firstWave 2 and waveCount 4, with 3 and 4 included whoever uses them.
        group.firstWave = firstWave == UINT32_MAX ? 0 : firstWave;
        group.waveCount = firstWave == UINT32_MAX ? 0 : lastWave - firstWave + 1;
    }
    return kAudioOk;
}

AudioResult ProjectBuilder::Write(AudioBytes& out) const {
    AudioProjectData project;
    if (AudioResult result = Build(project)) {
        return result;
    }
    return WriteAudioProject(project, out);
}

}  // namespace Yx::audiobank
