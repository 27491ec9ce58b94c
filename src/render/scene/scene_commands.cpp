/*
 * Carries scene changes from the queueing side to the lists that frames are built from, and keeps
 * the decals. The Queue calls wrap what they allocate in a RenderCommand and append it to
 * m_commands under m_queueLock; ProcessCommands takes the whole list, gives the commands to
 * ApplyCommand and puts back those unfinished or out of time. A command owns its entry or cache
 * until it is applied; ownership then moves to a list or a tile's entry, or ends in a release.
 * GatherObjectCaches passes attached caches to a frame, and DestroyRenderContent frees what the
 * queue and lists still hold.
 */
#include "render/scene/scene_commands.h"

#include <cmath>
#include <utility>

#include "core/seam_registry.h"
#include "core/timer.h"
#include "core/trace.h"
#include "platform/os/os_time.h"
#include "render/device/graphics_manager.h"
#include "render/device/texture.h"
#include "render/scene/scene_frame.h"
#include "render/scene/terrain_quad_tree.h"
#include "resources/rs_clump.h"

namespace Yx {

namespace {

// A thirtieth of a second. It is tested between commands and not inside one, so a single slow
// command can overrun it.
constexpr double kCommandBudgetSeconds = 0.033333335;
constexpr float kMinFadeTime = 0.00001f;
constexpr float kMinDecalNormal = 1e-6f;

double CycleSeconds() { return double(OsReadCycleCounter()) * SecondsPerCycle(); }
SceneGraph::CommandClock g_commandClock = &CycleSeconds;

bool SameKey(SceneKey a, SceneKey b) { return a.first == b.first && a.second == b.second; }

// A fade too short to divide by gives -1, which no real reciprocal can be: 0.5 seconds gives 2,
// while 0 or a negative time gives -1.
float InverseFade(float seconds) { return seconds < kMinFadeTime ? -1.0f : 1.0f / seconds; }

bool Finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

SceneGraph::TileEntry::~TileEntry() { HoldCache(nullptr); }

// Takes over the caller's reference to next and adds none of its own, so the caller must hold one
// to give away. Null just drops the held cache.
void SceneGraph::TileEntry::HoldCache(ObjectCache* next) {
    ObjectCache* old = std::exchange(cache, next);
    if (old != nullptr)
        old->Release();
}

// ---- Queueing (main thread).

SceneGraph::CommandClock SceneGraph::SetCommandClock(CommandClock clock) {
    // Null restores the cycle counter clock. The previous clock is returned so that a caller can
    // put it back.
    return std::exchange(g_commandClock, clock != nullptr ? clock : &CycleSeconds);
}
YX_OPTIONAL_SEAM("SceneGraph::SetCommandClock", "render/scene", g_commandClock != &CycleSeconds);

void SceneGraph::Enqueue(const RenderCommand& command) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_commands.push_back(command);
}

// Returns false when nothing was queued, which lets QueueAddTile skip the ambient region that
// would have no entry to read from.
bool SceneGraph::QueueTileEntry(const vec3& position, SceneKey key, const AmbientRegionDesc& region,
                                const TerrainTileRefs& terrain) {
    if (!Finite(position) || !region.FitsTable()) {
        Trace::Printf(TT_Render, TL_Error, "Tile %d,%d: its ambient region does not fit its table; not queued",
                      key.first, key.second);
        return false;
    }
    // The entry belongs to the command from here until ApplyCommand puts it in m_tileEntries or
    // deletes it.
    auto* entry = new (std::nothrow) TileEntry{key, position, region, 0, nullptr, terrain};
    if (entry == nullptr)
        return false;
    RenderCommand command;
    command.kind = RenderCommand::kTileEntry;
    command.key = key;
    command.entry = entry;
    Enqueue(command);
    return true;
}

void SceneGraph::QueueTileObjectCache(const RsRefBase& data, SceneKey key, const vec3& origin) {
    if (!data.IsValid())
        return;
    auto* cache = new (std::nothrow) ObjectCache(key, origin, data);
    if (cache == nullptr)
        return;
    RenderCommand command;
    command.kind = RenderCommand::kTileObjectCache;
    command.key = key;
    command.cache = cache;
    Enqueue(command);
}

// Unlike the tile call, an invalid reference is still queued, with a null cache: applying it
// removes the level caches of the command's group and puts nothing in their place.
void SceneGraph::QueueLevelObjectCache(const RsRefBase& data) {
    ObjectCache* cache = nullptr;
    if (data.IsValid()) {
        cache = new (std::nothrow) ObjectCache({0, 0}, vec3(0.0f, 0.0f, 0.0f), data);
        if (cache == nullptr)
            return;
    }
    RenderCommand command;
    command.kind = RenderCommand::kLevelObjectCache;
    command.cache = cache;
    Enqueue(command);
}

namespace {

SceneGraph::RenderCommand KeyCommand(SceneGraph::RenderCommand::Kind kind, SceneKey key) {
    SceneGraph::RenderCommand command;
    command.kind = kind;
    command.key = key;
    return command;
}

}  // namespace

void SceneGraph::QueueDetachTileObjectCache(SceneKey key) {
    Enqueue(KeyCommand(RenderCommand::kDetachTileObjectCache, key));
}

void SceneGraph::QueueClearTiles() {
    Enqueue(KeyCommand(RenderCommand::kClearTiles, {0, 0}));
}

void SceneGraph::QueueAddAmbientRegion(SceneKey key) {
    Enqueue(KeyCommand(RenderCommand::kAddAmbientRegion, key));
}

void SceneGraph::QueueRemoveAmbientRegion(SceneKey key) {
    Enqueue(KeyCommand(RenderCommand::kRemoveAmbientRegion, key));
}

uint32_t SceneGraph::QueuedCommands() {
    std::lock_guard<std::mutex> lock(m_queueLock);
    return uint32_t(m_commands.size());
}

// ---- The level's calls.

void SceneGraph::PrepareLevel() { CreateTerrain(); }

void SceneGraph::ReleaseLevel() { DestroyTerrain(); }

void SceneGraph::QueueAddObjectData(const RsRefBase& objectData, SceneKey key, const vec3& origin) {
    QueueTileObjectCache(objectData, key, origin);
}

void SceneGraph::QueueAddTile(const vec3& origin, SceneKey key, const AmbientRegionDesc& region,
                              const TerrainTileRefs& terrain) {
    // The entry has to come first, because kAddAmbientRegion looks it up and does nothing if it is
    // missing. Neither kind is ever deferred by ApplyCommand, so the order holds even when the
    // budget runs out between them.
    if (QueueTileEntry(origin, key, region, terrain))
        QueueAddAmbientRegion(key);
}

// Takes away the region and the cache only. The entry stays in m_tileEntries until the tiles are
// cleared or the content is destroyed, so a later add with the same key updates it in place.
void SceneGraph::QueueRemoveTile(SceneKey key) {
    QueueRemoveAmbientRegion(key);
    QueueDetachTileObjectCache(key);
}

void SceneGraph::QueueSetCentreVisuals(const RsRefBase& objectData) { QueueLevelObjectCache(objectData); }

void SceneGraph::QueueDropAllTiles() { QueueClearTiles(); }

// Both hold the device so that the render thread never draws while the
// level's render content changes.
void SceneGraph::CreateTerrain() {
    AcquireDevice();
    // Both null checks let a repeated call keep what already exists.
    if (m_ambientGrid == nullptr)
        m_ambientGrid = std::make_unique<AmbMeshGrid>();
    if (m_terrain == nullptr)
        if (TerrainQuadTreeFactory factory = GetTerrainQuadTreeFactory()) {
            m_terrain.reset(factory(*this));
            if (m_terrain != nullptr)
                m_terrain->SetUp(m_terrainLevel);
        }
    ReleaseDevice();
}

void SceneGraph::DestroyTerrain() {
    AcquireDevice();
    // A frame built before now points at the terrain and the ambient grid
    // freed below: it is dropped, never drawn (the render thread stands
    // aside while the device is held here).
    DropPendingFrame();
    m_terrain.reset();
    // Back to an empty description, so a later CreateTerrain does not set up from the level that
    // has just gone.
    m_terrainLevel = TerrainLevelDesc();
    // Flushed after the terrain is destroyed, so that releases deferred by its destruction are
    // included.
    if (GraphicsManager* graphics = GraphicsManager::Get())
        graphics->FlushDeferredReleases();
    if (m_ambientGrid != nullptr)
        m_ambientGrid->Clear();
    m_ambientGrid.reset();
    ReleaseDevice();
}

// ---- Applying (render thread).

SceneGraph::TileEntry* SceneGraph::FindEntry(SceneKey key, uint32_t id) {
    for (TileEntry* entry : m_tileEntries)
        if (SameKey(entry->key, key) && entry->id == id)
            return entry;
    return nullptr;
}

const SceneGraph::TileEntry* SceneGraph::FindTileEntry(SceneKey key, uint32_t id) const {
    return const_cast<SceneGraph*>(this)->FindEntry(key, id);
}

// The pointer leads into the entry itself and is good only as long as that entry lives; null means
// no such tile.
const TerrainTileRefs* SceneGraph::GetTerrainTile(int32_t x, int32_t z) const {
    const TileEntry* entry = FindTileEntry(SceneKey{x, z});
    return entry != nullptr ? &entry->terrain : nullptr;
}

// Drops whatever the command still owns. A cache can carry two references: the command's own, and
// one taken for an entry that never received it, which entryRefTaken records.
void SceneGraph::ReleaseCommand(RenderCommand& command) {
    delete command.entry;
    command.entry = nullptr;
    if (command.cache != nullptr) {
        if (command.entryRefTaken)
            command.cache->Release();
        command.cache->Release();
        command.cache = nullptr;
    }
}

// Returns true when the command is finished and false when it must be tried again in a later pass.
// carry holds the commands already deferred in this pass, which kClearTiles has to search.
bool SceneGraph::ApplyCommand(RenderCommand& command, std::vector<RenderCommand>& carry) {
    switch (command.kind) {
        case RenderCommand::kTileEntry: {
            // A second command for the same key and id updates the existing entry, so the cache
            // attached to it survives.
            if (TileEntry* same = FindEntry(command.key, command.id)) {
                same->position = command.entry->position;
                same->region = command.entry->region;
                delete command.entry;
            } else if (m_tileEntries.PushBack(command.entry) < 0) {
                delete command.entry;
            }
            command.entry = nullptr;
            return true;
        }
        case RenderCommand::kTileObjectCache: {
            ObjectCache* cache = command.cache;
            if (TileEntry* entry = FindEntry(command.key, command.id)) {
                // The entry's reference is taken once, before the build starts. The flag travels
                // with the command when it is deferred, so later passes do not take another.
                if (!cache->IsBuilding() && !command.entryRefTaken) {
                    cache->AddRef();
                    command.entryRefTaken = true;
                }
                if (cache->Build()) {
                    // A rejected cache is never attached: the entry keeps
                    // what it held and the reference taken for it goes.
                    if (cache->IsRejected())
                        cache->Release();
                    else
                        entry->HoldCache(cache);
                    // The extra reference has now gone to the entry or been released; clearing the
                    // flag makes ReleaseCommand drop the command's own reference alone.
                    command.entryRefTaken = false;
                }
            }
            // A cache still building keeps its command queued, even when its entry was not found.
            // Without an entry, a cache that is not building is released here and never attached.
            if (cache->IsBuilding())
                return false;
            ReleaseCommand(command);
            return true;
        }
        case RenderCommand::kDetachTileObjectCache:
            if (TileEntry* entry = FindEntry(command.key, command.id))
                entry->HoldCache(nullptr);
            return true;
        case RenderCommand::kLevelObjectCache: {
            // While the new cache builds, the old ones of its group stay in the list, so the group
            // is not left empty in the meantime.
            if (command.cache != nullptr && !command.cache->Build())
                return false;
            // A rejected cache changes nothing, as at a tile.
            if (command.cache != nullptr && command.cache->IsRejected()) {
                ReleaseCommand(command);
                return true;
            }
            // Removal moves the last element into slot i, so i advances only when nothing was
            // removed; otherwise the moved cache would be skipped.
            for (uint32_t i = 0; i < m_levelCaches.Count();)
                if (m_levelCaches[i]->group == command.id) {
                    m_levelCaches[i]->Release();
                    m_levelCaches.RemoveAtSwap(i);
                } else {
                    ++i;
                }
            if (command.cache != nullptr && m_levelCaches.PushBack(command.cache) < 0)
                command.cache->Release();
            // The command's reference has passed to the list or been released, so the pointer is
            // cleared to keep it from being released twice.
            command.cache = nullptr;
            return true;
        }
        case RenderCommand::kClearTiles: {
            // Cache commands waiting for the entries that go now would wait
            // for ever: they are dropped with their caches.
            for (size_t i = 0; i < carry.size();)
                if (carry[i].kind == RenderCommand::kTileObjectCache) {
                    ReleaseCommand(carry[i]);
                    carry.erase(carry.begin() + ptrdiff_t(i));
                    ++m_droppedCacheCommands;
                } else {
                    ++i;
                }
            for (TileEntry* entry : m_tileEntries) {
                if (m_ambientGrid != nullptr)
                    m_ambientGrid->RemoveRegion(entry->key);
                delete entry;
            }
            m_tileEntries.Clear();
            return true;
        }
        case RenderCommand::kAddAmbientRegion:
            if (TileEntry* entry = FindEntry(command.key, command.id); entry != nullptr && m_ambientGrid != nullptr)
                m_ambientGrid->AddRegion(entry->region, entry->key, entry->position);
            return true;
        case RenderCommand::kRemoveAmbientRegion:
            if (m_ambientGrid != nullptr)
                m_ambientGrid->RemoveRegion(command.key);
            return true;
    }
    return true;
}

// Works on a swapped-out list so that other threads can go on queueing while commands run. With
// unlimited set, the time budget is ignored, but a cache still building is put back all the same.
void SceneGraph::ProcessCommands(bool unlimited) {
    std::vector<RenderCommand> work;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        work.swap(m_commands);
    }
    if (work.empty())
        return;
    // Read once, so that a clock changed during the pass cannot mix two time bases in one
    // difference.
    const CommandClock clock = g_commandClock;
    const double start = clock();
    std::vector<RenderCommand> carry;
    size_t next = 0;
    for (; next < work.size(); ++next) {
        if (!unlimited && clock() - start >= kCommandBudgetSeconds)
            break;
        // Copied only after ApplyCommand has run, so that the copy keeps the entryRefTaken it may
        // have set. Later commands still run in this pass and can therefore overtake a deferred
        // one.
        if (!ApplyCommand(work[next], carry))
            carry.push_back(work[next]);
    }
    carry.insert(carry.end(), work.begin() + ptrdiff_t(next), work.end());
    if (carry.empty())
        return;
    std::lock_guard<std::mutex> lock(m_queueLock);
    // Older work goes ahead of what was queued during the pass. From A, B, C, D with B still
    // building and time up before D, and E queued meanwhile, the new queue is B, D, E.
    carry.insert(carry.end(), m_commands.begin(), m_commands.end());
    m_commands.swap(carry);
}

void SceneGraph::FlushCommands() {
    // The frame being built must not see the lists change under it.
    while (RenderThreadRunning() && !PreviousFrameTaken())
        OsSleep(1);
    AcquireDevice();
    {
        std::lock_guard<std::mutex> lock(m_commandLock);
        ProcessCommands(true);
    }
    ReleaseDevice();
}

void SceneGraph::GatherObjectCaches(SceneFrame& frame) {
    const uint8_t* groups = frame.settings.options.groups;
    const auto gather = [&](ObjectCache* cache) {
        // The group is checked against the count before it indexes the option table.
        if (cache != nullptr && cache->group < RenderOptions::kGroupCount && groups[cache->group] != 0) {
            // The frame gets a reference of its own, so a later command that detaches the cache
            // does not free it under the frame.
            cache->AddRef();
            frame.AttachSceneTask(cache);
        }
    };
    for (ObjectCache* cache : m_levelCaches)
        gather(cache);
    for (TileEntry* entry : m_tileEntries)
        gather(entry->cache);
}

void SceneGraph::DestroyRenderContent() {
    std::vector<RenderCommand> left;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Swapped out so that the releases below run without the queue lock.
        left.swap(m_commands);
    }
    for (RenderCommand& command : left)
        ReleaseCommand(command);
    for (TileEntry* entry : m_tileEntries)
        delete entry;
    m_tileEntries.Clear();
    for (ObjectCache* cache : m_levelCaches)
        cache->Release();
    m_levelCaches.Clear();
    m_ambientGrid.reset();
    m_terrain.reset();
    for (Decal* decal : m_decals)
        delete decal;
    m_decals.Clear();
}

// ---- Decals (main thread).

namespace {

bool LoadedWithTexture(const MaterialRef& material) {
    if (!material.IsValid() || !material.IsLoaded())
        return false;
    const Material* resident = material.GetIfResident();
    if (resident == nullptr)
        return false;
    const TextureRef& texture = resident->textures[0];
    return texture.IsValid() && texture.IsLoaded();
}

// The unit square onto the decal's rectangle, centred on position and
// turned from +Y onto normal.
Matrix44 DecalPlacement(const vec3& position, const vec3& normal, float width, float height, float rotation) {
    // Row vectors: the square turns about its own Z first, then lies down
    // (X by 90 degrees), then tilts from +Y onto the normal.
    Matrix44 tilt;
    // Within about 2.6 degrees of +Y the normal counts as upright, and tilt is left at its
    // default.
    if (normal.y <= 0.999f) {
        // A horizontal axis at right angles to both +Y and the normal: for normal (1, 0, 0) it is
        // (0, 0, 1), and the angle comes to 90 degrees.
        vec3 axis(-normal.z, 0.0f, normal.x);
        const float length = axis.Length();
        if (length >= 0.00001f)
            axis = axis * (1.0f / length);
        // Rounding can leave a unit normal's y just outside -1 to 1, where acos would give NaN.
        const float cosine = normal.y < -1.0f ? -1.0f : (normal.y > 1.0f ? 1.0f : normal.y);
        const float degrees = std::acos(cosine) * 57.29578f;
        tilt = Matrix44::FromAxisAngle(axis, -degrees);
    }
    Matrix44 placement = Matrix44::RotationX(90.0f) * tilt;
    if (rotation != 0.0f)
        placement = Matrix44::RotationZ(rotation) * placement;
    const vec3 first = placement.GetRow3(0) * width;
    const vec3 second = placement.GetRow3(1) * height;
    placement.SetRow(0, first, 0.0f);
    placement.SetRow(1, second, 0.0f);
    // Moves the corner back by half of each scaled edge, so that the square's middle lands on
    // position: a 2 by 4 decal starts 1 back along its first edge and 2 along its second.
    placement.SetTranslation(position - first * 0.5f - second * 0.5f);
    return placement;
}

}  // namespace

bool SceneGraph::AddDecal(const MaterialRef& material, const vec3& position, const vec3& normal, float lifetime,
                          float fadeIn, float fadeOut, float width, float height, float rotationDegrees,
                          float opacity) {
    if (!LoadedWithTexture(material))
        return false;
    bool finite = Finite(position) && Finite(normal);
    for (float value : {lifetime, fadeIn, fadeOut, width, height, rotationDegrees, opacity})
        finite = finite && std::isfinite(value);
    // Any value that is not finite makes the length 0, so the one test below refuses both bad
    // numbers and a normal too short to normalise.
    const float length = finite ? normal.Length() : 0.0f;
    if (!(length >= kMinDecalNormal)) {
        ++m_refusedDecals;
        return false;
    }
    auto* decal = new (std::nothrow) Decal;
    if (decal == nullptr)
        return false;
    // New decals are appended and AgeDecals keeps their order, so index 0 is the oldest and goes
    // first when the list is full.
    while (m_decals.Count() >= kMaxDecals) {
        delete m_decals[0];
        m_decals.RemoveAt(0);
    }
    decal->placement = DecalPlacement(position, normal * (1.0f / length), width, height, rotationDegrees);
    decal->material = material;
    decal->lifetime = lifetime;
    decal->inverseFadeIn = InverseFade(fadeIn);
    decal->inverseFadeOut = InverseFade(fadeOut);
    decal->opacity = opacity;
    if (m_decals.PushBack(decal) < 0) {
        delete decal;
        return false;
    }
    return true;
}

// Frees expired decals and closes the gaps in one pass, keeping the order. kept never passes i, so
// no unread slot is overwritten: if the second of three expires, the third moves to slot 1 and the
// list shrinks to 2.
void SceneGraph::AgeDecals(float step) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_decals.Count(); ++i) {
        Decal* decal = m_decals[i];
        decal->age += step;
        if (decal->age >= decal->lifetime)
            delete decal;
        else
            m_decals[kept++] = decal;
    }
    m_decals.Resize(kept);
}

}  // namespace Yx
