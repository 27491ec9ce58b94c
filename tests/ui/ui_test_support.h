// What the user interface's tests share beside the Flash fixture: a string
// table held in memory as the packs hold it, a world with entities that have
// a transform, and the session and input doubles the dialogs ask.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/hash.h"
#include "core/name.h"
#include "dialogue/line_codes/string_table.h"
#include "dialogue/line_codes/string_table_manager.h"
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

// The string table kTestStringTable with the lines given as text data
// ("KTPC081TEXT = \"Press\"; ...").
inline RsMemFile::Entry StringTableEntry(const std::string& lines) {
    return {kTestStringTable, &StringTable::StaticRsDescriptor(),
            MungedRecord("StringTable { Lines = { " + lines + " }; }")};
}

// Makes the string-table manager over kTestStringTable and loads it.
inline void LoadTestStringTable() {
    StringTableManager::Create(kTestStringTable);
    StringTableRef::Resolve(kTestStringTable).Get();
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
