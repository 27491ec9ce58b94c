// A scene graph that records the level calls it receives, in order, for
// the level and object-scope tests.
#pragma once
#include <string>
#include <vector>

#include "render/scene/scene_graph.h"

namespace Yx::test {

class RecordingSceneGraph : public SceneGraph {
public:
    // Appends its lines to log (its own when null), so that a test can
    // interleave them with other doubles' lines.
    explicit RecordingSceneGraph(std::vector<std::string>* log = nullptr)
        : SceneGraph(RenderSettings()), calls(log != nullptr ? *log : m_own) {}

    void PrepareLevel() override { calls.push_back("PrepareLevel"); }
    void ReleaseLevel() override { calls.push_back("ReleaseLevel"); }
    void QueueAddObjectData(const RsRefBase& data, SceneKey key, const vec3& origin) override {
        if (data.IsValid())
            calls.push_back("QueueAddObjectData " + Key(key));
    }
    void QueueAddTile(const vec3& origin, SceneKey key, const AmbientRegionDesc& region,
                      const TerrainTileRefs& terrain) override {
        calls.push_back("QueueAddTile " + Key(key));
    }
    void QueueRemoveTile(SceneKey key) override { calls.push_back("QueueRemoveTile " + Key(key)); }
    void QueueAddNearTile(SceneKey key) override { calls.push_back("QueueAddNearTile " + Key(key)); }
    void QueueWithdrawNearTile(SceneKey key) override { calls.push_back("QueueWithdrawNearTile " + Key(key)); }
    void QueueSetCentreVisuals(const RsRefBase& data) override {
        calls.push_back(data.IsValid() ? "QueueSetCentreVisuals" : "QueueSetCentreVisuals none");
    }
    void QueueDropAllTiles() override { calls.push_back("QueueDropAllTiles"); }

    static std::string Key(SceneKey key) { return std::to_string(key.first) + "," + std::to_string(key.second); }

    std::vector<std::string>& calls;

private:
    std::vector<std::string> m_own;
};

}  // namespace Yx::test
