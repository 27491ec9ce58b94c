/*
 * Holds one process-wide table of the loaded terrain tiles around a source's grid centre, with the
 * centre and generation it was filled from. IsCurrent compares those two with a source, and
 * Rebuild empties the table and fills it again. The entries keep plain pointers to the tiles'
 * shapes, so the table has to be rebuilt before it is read once IsCurrent answers false.
 */
#include "render/particles/particle_tiles.h"

#include "render/particles/particle_services.h"

namespace Yx {

namespace {
HeightfieldTileEntry g_tileEntries[HeightfieldTileTable::kCapacity];
uint32_t g_tileCount = 0;
int32_t g_tileCentre[2] = {HeightfieldTileTable::kNoCentre, HeightfieldTileTable::kNoCentre};
uint32_t g_tileGeneration = 0;
uint32_t g_tileRebuilds = 0;
}  // namespace

const HeightfieldTileEntry* HeightfieldTileTable::Entries() { return g_tileEntries; }
uint32_t HeightfieldTileTable::Count() { return g_tileCount; }
uint32_t HeightfieldTileTable::RebuildCount() { return g_tileRebuilds; }

bool HeightfieldTileTable::IsCurrent(const ParticleTerrainSource& source) {
    int32_t column = 0;
    int32_t row = 0;
    // A source without a centre matches just the cleared table, which is what Rebuild leaves for
    // such a source.
    if (!source.GetCentre(&column, &row))
        return g_tileCentre[0] == kNoCentre && g_tileCentre[1] == kNoCentre && g_tileCount == 0;
    // A tile replaced in place moves the generation: the table's shape
    // pointers would name freed shapes.
    return column == g_tileCentre[0] && row == g_tileCentre[1] && source.Generation() == g_tileGeneration;
}

void HeightfieldTileTable::Clear() {
    for (HeightfieldTileEntry& entry : g_tileEntries)
        entry = HeightfieldTileEntry();
    g_tileCount = 0;
    g_tileCentre[0] = g_tileCentre[1] = kNoCentre;
    g_tileGeneration = 0;
}

void HeightfieldTileTable::Rebuild(const ParticleTerrainSource& source) {
    // Clearing first leaves null shapes in the slots past the new count.
    Clear();
    ++g_tileRebuilds;
    int32_t centreColumn = 0;
    int32_t centreRow = 0;
    if (!source.GetCentre(&centreColumn, &centreRow))
        return;
    g_tileCentre[0] = centreColumn;
    g_tileCentre[1] = centreRow;
    g_tileGeneration = source.Generation();
    // Only the 3 x 3 neighbourhood: a larger grid radius would overrun the
    // nine entries.
    for (int32_t row = centreRow - 1; row <= centreRow + 1; ++row) {
        for (int32_t column = centreColumn - 1; column <= centreColumn + 1; ++column) {
            ParticleTerrainTile tile;
            // A missing tile leaves no gap: the entries are packed, so an entry's index does not
            // tell its cell; its column and row do.
            if (!source.GetTile(column, row, &tile) || tile.shape == nullptr)
                continue;
            HeightfieldTileEntry& entry = g_tileEntries[g_tileCount++];
            const float half = tile.extent * 0.5f;
            entry.column = column;
            entry.row = row;
            entry.sampleSpacing = tile.sampleSpacing;
            // With centre 0, extent 64 and spacing 2 the first sample lies at -32 + 1 = -31 and
            // the first cell at -32 + 2 = -30.
            entry.firstSampleX = tile.centre.x - half + tile.sampleSpacing * 0.5f;
            entry.firstSampleZ = tile.centre.z - half + tile.sampleSpacing * 0.5f;
            entry.firstCellX = tile.centre.x - half + tile.sampleSpacing;
            entry.firstCellZ = tile.centre.z - half + tile.sampleSpacing;
            entry.centre = tile.centre;
            entry.shape = tile.shape;
        }
    }
}

}  // namespace Yx
