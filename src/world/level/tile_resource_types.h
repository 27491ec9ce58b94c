// The resource types that tiles and levels name, gathered from the
// subsystems that own them (the navigation tile, the render, quad and
// ambient tile data, the audio environment).
#pragma once

#include "navigation/path_tile_data.h"
#include "render/terrain/amb_tile_data.h"
#include "render/terrain/quad_tile_data.h"
#include "render/terrain/rnd_tile_data.h"
#include "resources/rs_descriptor.h"
#include "world/climate/audio_environment.h"
