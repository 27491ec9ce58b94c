// What the effect tests share: effect text in the munged record form, a
// resource system with an effect manager, a Game-world entity world and
// domain, and the event log read as one line.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effect_test_kinds.h"
#include "effects/effect.h"
#include "core/array.h"
#include "core/random_generator.h"
#include "effects/effect_manager.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "resources/rs_test_support.h"
#include "sim/lockstep/sync_checksums.h"
#include "sim/sim_world.h"

namespace Yx::test {

// text as a munged text record of a pack.
inline std::string Munged(const std::string& text) {
    const std::string body = "1\n" + text;
    const uint32_t length = uint32_t(body.size() + 1);
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(char((length >> (8 * i)) & 0xFF));
    out += body;
    out.push_back('\0');
    return out;
}

// The log's lines joined by ";", cleared.
inline std::string TakeLines() {
    std::string out;
    for (const std::string& line : Log().lines)
        out += line + ";";
    Log().lines.clear();
    return out;
}

// Entity handles in trace lines depend on what the process ran before (a
// peer starts with fresh tables); runs that share one process drop them.
inline std::string WithoutHandles(std::string lines) {
    const std::string created = "Entity::Create ";
    for (size_t at = lines.find(created); at != std::string::npos; at = lines.find(created, at + 1)) {
        const size_t hex = lines.find(" 0x", at + created.size());
        if (hex != std::string::npos && hex + 11 <= lines.size())
            lines.replace(hex + 1, 10, "#");
    }
    return lines;
}

// FNV-1a of text: a trace's share of a tick's checksums.
inline uint32_t TextHash(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (char c : text)
        hash = (hash ^ uint8_t(c)) * 16777619u;
    return hash;
}

// One tick of a determinism run: the Game world's checksums (its trace
// lines, handles dropped, and the shared generator's next word among them)
// and the lines themselves; the sink's text is taken.
inline std::string TickRecord(SimWorld& game, std::string& traceLines) {
    const std::string lines = WithoutHandles(traceLines);
    Array<uint32_t> sums;
    BuildTickChecksumList(game, TextHash(lines), SimRandom().Peek(), sums);
    std::string line;
    for (uint32_t sum : sums)
        line += std::to_string(sum) + " ";
    traceLines.clear();
    return line + "\n" + lines;
}

template <class Base = RsFixture>
class EffectsTestT : public Base {
protected:
    static constexpr float kDt = 1.0f / 30.0f;

    void SetUp() override {
        Base::SetUp();
        Log().Clear();
        effects = new EffectManager;
        EntityWorld::Register(&world);
    }
    void TearDown() override {
        domain.DestroyEntities();
        world.ProcessDestroyList();
        delete effects;
        EntityWorld::Unregister(&world);
        Base::TearDown();
    }
    // Effects named by their text, in one pack.
    void AddEffects(const char* pack, std::initializer_list<std::pair<const char*, const char*>> texts) {
        std::vector<MemRsFile::Entry> entries;
        for (const auto& [name, text] : texts)
            entries.push_back({name, &Effect::StaticRsDescriptor(), Munged(text)});
        ASSERT_NE(this->AddFile(pack, entries), nullptr);
    }
    Entity* MakeEntity(const char* name) { return Entity::Create(Name::Intern(name), &world, &domain); }

    EffectManager* effects = nullptr;
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("EffectTests")};
};

using EffectsTest = EffectsTestT<>;

}  // namespace Yx::test
