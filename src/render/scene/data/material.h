// Materials and mesh sets live in the graphics layer
// (render/device/material.h, render/device/mesh_set.h); this header keeps
// code written against their former place building. New code includes them
// directly.
#pragma once

#include "render/device/material.h"
#include "render/device/mesh_set.h"
