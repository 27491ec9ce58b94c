// What the user interface's tests share beside the Flash fixture: a string
// table held in memory as the packs hold it, a world with entities that have
// a transform, and the session and input doubles the dialogs ask.
#pragma once
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/hash.h"
#include "core/name.h"
#include "dialogue/strings/string_table.h"
#include "dialogue/strings/string_table_manager.h"
#include "input/input_manager.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "resources/files/mem_file.h"
#include "sim/world_type.h"
#include "ui/flash/flash_fixture.h"

namespace Yx::test {

inline constexpr const char* kTestStringTable = "StringTable/UiTest";

// The string table kTestStringTable with the texts given as
// "KTPC081TEXT = \"Press\"; ...".
inline RsMemFile::Entry StringTableEntry(const std::string& texts) {
    const std::string lines =
        std::regex_replace(texts, std::regex(R"((\w+) = ("(?:[^"\\]|\\.)*");)"), "$1 = { Text = $2; };");
    return {kTestStringTable, &StringTable::StaticRsDescriptor(),
            MungedRecord("StringTable { LineCodeData = { " + lines + " }; }")};
}

// Makes the string-table manager and copies kTestStringTable's lines.
inline void LoadTestStringTable() {
    StringTableManager* tables = StringTableManager::Create();
    if (const StringTable* table = StringTableRef::Resolve(kTestStringTable).Get())
        tables->CopyLines(*table);
}

// Gives code the text and the voice cue named cue (null: no cue).
inline void SetVoicedLine(const char* code, const char* text, const char* cue) {
    StringTable table;
    LineCodeData line;
    line.SetText(text);
    SoundCue voice;
    if (cue != nullptr)
        voice.name = Name::Intern(cue);
    line.SetSoundCue(voice);
    table.lines.Insert(LineCode(code), line);
    StringTableManager::Create()->CopyLines(table);
}

// Entities with a transform in a world of their own; destroyed with it.
class TestEntities {
public:
    TestEntities() : m_world(WORLD_Game), m_domain(Name::Intern("UiTestDomain")) {}
    ~TestEntities() {
        m_domain.DestroyEntities();
        m_world.ProcessDestroyList();
    }
    Entity* Make(const char* name, const vec3& position = vec3(0.0f, 0.0f, 0.0f)) {
        Entity* entity = Entity::Create(Name::Intern(name), &m_world, &m_domain);
        auto* transform = new CoTransform;
        entity->AddComponent(transform);
        transform->SetAbsPosition(position);
        return entity;
    }
    void DestroyNow(Entity* entity) {
        entity->Destroy();
        m_world.ProcessDestroyList();
    }

private:
    EntityWorld m_world;
    Domain m_domain;
};

// A running game (the current session has game rules) while it lives.
class RunningGame {
public:
    RunningGame() : session(1), m_previous(SetCurrentGameSession(&session)) { session.SetRunsGame(true); }
    ~RunningGame() { SetCurrentGameSession(m_previous); }
    SessionDouble session;

private:
    GameSession* m_previous;
};

// The input manager with one player (pad slot 0) while it lives.
class OnePadPlayer {
public:
    OnePadPlayer() { InputManager::Get().AddPlayer(); }
    ~OnePadPlayer() { InputManager::Get().Shutdown(); }
    int32_t BlockCount() const { return InputManager::Get().Player(0)->blockCount; }
};

// The raw FNV-1a of the engine's name hash, before its final mix (a
// bijection, so texts whose FNV values agree collide in full).
inline uint32_t Fnv(const std::string& text, uint32_t h = kHashBasis) {
    for (unsigned char c : text)
        h = (h ^ c) * 0x01000193u;
    return h;
}

// A text other than target whose hash equals target's: three letters ahead
// of the state, three after it, met in the middle.
inline std::string CollidingText(const std::string& target) {
    constexpr uint32_t kInversePrime = 0x359C449Bu;  // 0x01000193 * this = 1 (mod 2^32)
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const uint32_t goal = Fnv(target);
    std::unordered_map<uint32_t, std::string> forward;
    for (char a : letters)
        for (char b : letters)
            for (char c : letters) {
                const std::string head{'x', a, b, c};
                forward.emplace(Fnv(head), head);
            }
    for (char a : letters)
        for (char b : letters)
            for (char c : letters) {
                const std::string tail{a, b, c};
                uint32_t h = goal;
                for (size_t i = tail.size(); i-- > 0;)
                    h = (h * kInversePrime) ^ static_cast<unsigned char>(tail[i]);
                if (auto found = forward.find(h); found != forward.end() && found->second + tail != target)
                    return found->second + tail;
            }
    return "";
}

}  // namespace Yx::test
