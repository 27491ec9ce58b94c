// Run-time terrain sub-tiles: each vertex holds its grid column and row and
// a 16-bit height (high byte, low byte) as four unsigned bytes, then its
// normal. g_vModelScale turns grid steps into world units and the sample
// into the terrain's height; g_vModelTranslate places the sub-tile in
// camera-world space. The blend coordinates come from g_mCamWorldToBlend.
layout(location = YX_LOC_POSITION) in vec4 a_grid;
layout(location = YX_LOC_NORMAL) in vec3 a_normal;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_blend;

void main() {
    float height = (a_grid.z * 256.0 + a_grid.w) / 65535.0;
    vec3 world = vec3(a_grid.x, height, a_grid.y) * g_vModelScale.xyz + g_vModelTranslate.xyz;
    v_world = world;
    v_normal = a_normal;
    v_blend = (g_mCamWorldToBlend * vec4(world, 1.0)).xz;
    yx_Emit(g_mCamWorldToProject * vec4(world, 1.0));
}
