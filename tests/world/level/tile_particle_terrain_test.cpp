// The level's tile grid as the particles' terrain: installed while a level
// is loaded, answering the streamed tiles, moving its generation as tiles
// come and go, and particles over a loaded tile bouncing off its ground.
#include "world/level/tile_particle_terrain.h"

#include <gtest/gtest.h>

#include <memory>

#include "render/particles/particle_collision.h"
#include "core/random_generator.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_records.h"
#include "render/particles/particle_test_systems.h"
#include "render/particles/particle_tiles.h"
#include "world/level/streamed_level.h"

namespace Yx {
namespace {

using test::StreamedLevel;

TEST_F(StreamedLevel, TheLoadedLevelIsTheParticlesTerrainUntilItUnloads) {
    ASSERT_TRUE(Generate(worldgen::TiledDescription("Fixed", 8, 64, 0)));
    ParticleTerrainSource* const before = GetParticleTerrainSource();
    ASSERT_TRUE(Load());
    ParticleTerrainSource* const source = GetParticleTerrainSource();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source, before);

    TileManager& tiles = Tiles();
    int32_t column = 99;
    int32_t row = 99;
    ASSERT_TRUE(source->GetCentre(&column, &row));
    EXPECT_EQ(column, tiles.CentreColumn());
    EXPECT_EQ(row, tiles.CentreRow());
    EXPECT_EQ(source->Radius(), tiles.ActiveRadius());
    EXPECT_EQ(source->TileSize(), 64.0f);
    EXPECT_EQ(source->Origin(), tiles.GridOrigin());

    struct Cell {
        int32_t column, row;
        bool loaded;
    };
    const Cell cells[] = {{0, 0, true}, {1, -1, true}, {-1, 1, true}, {2, 0, false}, {0, -5, false}};
    for (const Cell& c : cells) {
        ParticleTerrainTile tile;
        ASSERT_EQ(source->GetTile(c.column, c.row, &tile), c.loaded) << c.column << "," << c.row;
        if (!c.loaded)
            continue;
        const TerrainTile* terrain = tiles.GetTerrainTile(c.column, c.row);
        EXPECT_EQ(tile.shape, terrain->Shape());
        EXPECT_EQ(tile.centre, terrain->Position());
        EXPECT_EQ(tile.extent, 64.0f);
        // One sample per world unit: the tile's side is its samples.
        EXPECT_EQ(tile.sampleSpacing * float(tile.shape->GridWidth()), tile.extent);
    }

    // The source goes with the level; a later level never repeats a
    // generation the table may still hold.
    const uint32_t generation = source->Generation();
    level.Unload();
    EXPECT_EQ(GetParticleTerrainSource(), before);
    ASSERT_TRUE(Load());
    ASSERT_NE(GetParticleTerrainSource(), nullptr);
    EXPECT_NE(GetParticleTerrainSource()->Generation(), generation);
}

TEST_F(StreamedLevel, TheGenerationMovesWhenTilesStreamInOrOut) {
    ASSERT_TRUE(Generate(worldgen::TiledDescription("Walk", 8, 64, 0)));
    rules.worldBuilder = true;
    ASSERT_TRUE(Load());
    TileManager& tiles = Tiles();
    const ParticleTerrainSource& source = *GetParticleTerrainSource();
    HeightfieldTileTable::Rebuild(source);
    uint32_t generation = source.Generation();

    // A move that streams nothing keeps the table.
    tiles.UpdateCenter(vec3(38, 0, 0));
    EXPECT_EQ(source.Generation(), generation);
    EXPECT_TRUE(HeightfieldTileTable::IsCurrent(source));

    // Column 2 streams in and column -1 out.
    tiles.UpdateCenter(vec3(39, 0, 0));
    ASSERT_EQ(tiles.CentreColumn(), 1);
    EXPECT_NE(source.Generation(), generation);
    EXPECT_FALSE(HeightfieldTileTable::IsCurrent(source));
    ParticleTerrainTile tile;
    EXPECT_TRUE(source.GetTile(2, 0, &tile));
    EXPECT_FALSE(source.GetTile(-1, 0, &tile));
    HeightfieldTileTable::Rebuild(source);
    EXPECT_TRUE(HeightfieldTileTable::IsCurrent(source));
    EXPECT_EQ(HeightfieldTileTable::Count(), 9u);

    // A tile unloaded and loaded again in place: each moves it, and the
    // tile comes back with a shape of its own.
    TileManager::TileRecord* record = const_cast<TileManager::TileRecord*>(tiles.FindRecord(1, 1));
    ASSERT_NE(record, nullptr);
    generation = source.Generation();
    tiles.DeactivateTile(*record);
    EXPECT_NE(source.Generation(), generation);
    EXPECT_FALSE(source.GetTile(1, 1, &tile));
    generation = source.Generation();
    tiles.ActivateTile(*record);
    EXPECT_NE(source.Generation(), generation);
    ASSERT_TRUE(source.GetTile(1, 1, &tile));
    EXPECT_EQ(tile.shape, ShapeAt(1, 1));
    HeightfieldTileTable::Clear();
}

TEST_F(StreamedLevel, ParticlesOverALoadedTileBounceOffItsGround) {
    worldgen::LevelDescription plan = worldgen::TiledDescription("Sparks", 8, 64, 0);
    plan.hillHeight = 0.02f;  // slopes gentle enough that a fall always turns upward
    ASSERT_TRUE(Generate(plan));
    ASSERT_TRUE(Load());
    // The manager builds its tile table from the installed source.
    RandomGenerator generator{3};
    ParticleManager particles{generator};
    particles.UpdateHeightfieldTiles();
    EXPECT_EQ(HeightfieldTileTable::Count(), 9u);
    auto system = test::MakeSystem(kDURATION_Infinite, 10.0f, 1.0f, 100.0f);
    system->heightfieldCollision = true;

    // An emitter at a sample in the middle of a collision cell of three
    // tiles, one particle a little below its ground (falling: turned upward)
    // and one a little above it (untouched).
    struct Spot {
        int32_t column, row, i, j;
    };
    const Spot spots[] = {{0, 0, 33, 33}, {1, -1, 21, 15}, {-1, 0, 33, 53}};
    const vec3 falling(0.5f, -5.0f, 0.0f);
    for (const Spot& s : spots) {
        const TerrainTile* tile = Tiles().GetTerrainTile(s.column, s.row);
        ASSERT_NE(tile, nullptr);
        const vec3 at = tile->Position() + vec3(-31.5f + float(s.i), 0.0f, -31.5f + float(s.j));
        float ground = 0.0f;
        ASSERT_TRUE(tile->GetHeightAt(at, &ground));
        ParticleEmitter* emitter =
            particles.Resolve(particles.CreateEmitter(system.get(), at, quat::Identity(), 1.0f, 0, kNoEntity));
        ASSERT_NE(emitter, nullptr);
        emitter->Start(quat::Identity(), at);
        // The emitter takes the grid from the source.
        ASSERT_TRUE(emitter->Prepare(at, 0.0f));
        ASSERT_EQ(emitter->CollisionTiles(), HeightfieldTileTable::Entries());
        EXPECT_EQ(emitter->CollisionTileSize(), 64u);

        const float heights[2] = {ground - 0.3f, ground + 0.3f};
        ASSERT_TRUE(emitter->AllocateParticles(4));
        for (uint32_t k = 0; k < 2; ++k) {
            ParticleRecord& record = emitter->Particles()[k];
            record.position = vec3(at.x, heights[k], at.z) - emitter->Position();
            record.velocity = falling;
            record.sizeX = record.sizeY = 1.0f;
        }
        emitter->SetLiveCount(2);
        emitter->SetBounds(vec4(at.x, heights[0], at.z, 0.0f), vec4(at.x, heights[1], at.z, 0.0f));
        CollideParticlesWithHeightfield(*emitter, *system, 0.0f);
        EXPECT_GT(emitter->Particles()[0].velocity.y, 0.0f) << "below the ground at " << at.x << "," << at.z;
        EXPECT_EQ(emitter->Particles()[1].velocity, falling) << "above the ground at " << at.x << "," << at.z;
    }
    particles.RemoveAllEmitters();
}

}  // namespace
}  // namespace Yx
