// CoScopeTrigger: a player trigger that streams one named object scope of
// the level in and out as player index 0 walks into and out of its shape.
// When that player enters, the scope's resources are prefetched; once the
// player is an edge width inside, the scope is built (blocking loads, so
// every peer builds it on the same tick); when the player leaves, it is
// destroyed. The scope is looked up in the level data by name and the
// level's game state, so one trigger loads each state's variant.
//
// Threading: the simulation thread.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "core/vec3.h"
#include "navigation/object_data.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"
#include "world/triggers/co_player_trigger.h"

namespace Yx {

class ObjectScope;
class RsClumpInstance;

class CoScopeTrigger : public CoPlayerTrigger {
    YX_RTTI_DECLARE(CoScopeTrigger)
public:
    static const AttributeList& GetAttributeList();

    CoScopeTrigger();
    ~CoScopeTrigger() override;

    // Makes the prefetch clump instance for the data it resolves to.
    void OnAdded() override;
    void OnRemoved() override;
    void OnActiveChanged() override;
    void Tick(float dt) override;
    void NotifyListeners(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& exited) override;

    // The data this trigger loads now: DebugObjectDataToLoad without a
    // scope name, else the current level's pod scope for its game state
    // (falling back to "Base"); null without a level or entry.
    RsRef<ObjectData> ResolveObjectData() const;
    // Builds the scope (nothing when the data does not resolve or one is
    // loaded already).
    void Load();
    // Forgets the tracked player and destroys the scope.
    void Unload();
    // Reloads the scope when the data it resolves to changed; the tracked
    // player stays.
    void Refresh();
    // A saved game restored the player inside / outside the shape.
    void ForceEnter(const TrackedEntry& entry);
    void ForceExit(const TrackedEntry& entry);

    // How deep the tracked player is inside, over the edge width, in [0, 1].
    float GetTrackedPlayerDepth();

    const Name& GetScopeToLoad() const { return m_scopeToLoad; }
    void SetScopeToLoad(const Name& name) { m_scopeToLoad = name; }
    void SetDebugObjectDataToLoad(RsRef<ObjectData> data) { m_debugData = data; }
    const vec3& GetOffset() const { return m_offset; }
    void SetOffset(const vec3& offset) { m_offset = offset; }
    float GetEdgeWidth() const { return 1.0f / m_inverseEdgeWidth; }
    // Stores 1 / max(width, 0.001).
    void SetEdgeWidth(float width);
    ObjectScope* GetLoadedScope() const { return m_scope; }
    RsClumpInstance* GetClumpInstance() const { return m_clump; }
    Entity* GetTrackedPlayer() const { return m_trackedPlayer.Peek(); }

private:
    // The resource system's clump instance for data, else an empty one
    // named "CoScopeTrigger"; data is a member. No users.
    static RsClumpInstance* MakeClumpInstance(const RsRef<ObjectData>& data);
    void DestroyClumpInstance();

    Name m_scopeToLoad;
    RsRef<ObjectData> m_debugData;
    float m_inverseEdgeWidth = 0.1f;
    ObjectScope* m_scope = nullptr;
    EntityRef m_trackedPlayer;
    RsClumpInstance* m_clump = nullptr;
    vec3 m_offset;
};

// The Game world's scope triggers, in entity order.
void CollectScopeTriggers(Array<CoScopeTrigger*>& out);

}  // namespace Yx
