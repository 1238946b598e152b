#pragma once

// The engine's built-in meshes: the full-screen quad, the sky-box cube and the two unit light
// volumes. Front faces are clockwise as seen from outside (the engine's left-handed convention);
// the sky box and the light passes cull front faces, so they see the inside.

#include "tools/content/ModelWriter.h"

namespace orvo::content {

// Two triangles already in clip space: x, y in [-1, 1], z 0, uv (0, 0) at the top left.
ModelDesc BuildQuad();
// Cube centred at the origin with corners at (±1, ±1, ±1), one flat face per side.
ModelDesc BuildCube();
// Closed sphere around the origin whose every face lies at distance >= 1 from it, so it
// encloses the unit ball.
ModelDesc BuildSphere(uint32_t stacks = 12, uint32_t slices = 24);
// Closed cone with its apex at the origin and axis +Z, flat base at z = 1, enclosing the ideal
// cone { z in [0, 1], sqrt(x^2 + y^2) <= z }.
ModelDesc BuildCone(uint32_t slices = 24);

}  // namespace orvo::content
