// The ocean: the 80 x 80 grid (column / 79, 0, row fraction) spread over the
// four homogeneous corners the frame found on the sea plane (near pair
// first), interpolated homogeneously so that the rows stay even on screen,
// then lifted by the sum of four travelling waves. The simple form keeps
// the waves (the near rows meet it) but gives the pixels no ripples.
layout(location = YX_LOC_POSITION) in vec3 a_grid;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_plane;

void main() {
    vec4 nearEdge = mix(g_vOceanCorner0, g_vOceanCorner1, a_grid.x);
    vec4 farEdge = mix(g_vOceanCorner2, g_vOceanCorner3, a_grid.x);
    vec4 point = mix(nearEdge, farEdge, a_grid.z);
    // A corner on the horizon has w near 0: kept in front of the eye.
    vec3 world = point.xyz / max(point.w, 1e-5);
    vec2 plane = world.xz - g_vOceanWaveCenter.xz;
    // Wave i: direction (its length the spatial frequency), speed, weight.
    vec2 directions[4] = vec2[4](g_vOceanWaveDir0.xy, g_vOceanWaveDir0.zw, g_vOceanWaveDir1.xy, g_vOceanWaveDir1.zw);
    float height = 0.0;
    vec2 slope = vec2(0.0);
    for (int i = 0; i < 4; ++i) {
        float phase = dot(directions[i], plane) + g_vOceanWaveSpeed[i] * g_fWorldTime;
        height += g_vOceanWaveWeight[i] * sin(phase);
        slope += g_vOceanWaveWeight[i] * cos(phase) * directions[i];
    }
    world.y += height * g_fOceanWaveScale;
    slope *= g_fOceanWaveScale * g_vOceanLightingConstants.y;
    v_normal = vec3(-slope.x, 1.0, -slope.y);
    v_plane = world.xz;
    v_world = world - g_vCameraPosition.xyz;
    yx_Emit(g_mCamWorldToProject * vec4(v_world, 1.0));
}
