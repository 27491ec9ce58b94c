// Prebuilt terrain tiles: each vertex holds its grid column and row and a
// 16-bit height (high byte, low byte) as four unsigned bytes, then its
// normal. g_mModelToCamWorld scales the grid to world units and the height
// to the terrain's height scale and places the tile; g_vModelToBlend maps
// the grid onto the tile's baked colour texture.
layout(location = YX_LOC_POSITION) in vec4 a_grid;
layout(location = YX_LOC_NORMAL) in vec3 a_normal;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_texCoord;

void main() {
    float height = (a_grid.z * 256.0 + a_grid.w) / 65535.0;
    vec4 world = g_mModelToCamWorld * vec4(a_grid.x, height, a_grid.y, 1.0);
    v_world = world.xyz;
    v_normal = a_normal;
    v_texCoord = a_grid.xy * g_vModelToBlend.xy;
    yx_Emit(g_mCamWorldToProject * world);
}
