// Ambient meshes, one instance per draw step: the mesh's position, normal and
// texture coordinates, and from the instance stream (kVERTTYPE_AmbMesh_Expand)
// a tint, the place in the cell in units of g_vInstanceScale from
// g_vInstanceOrigin (already in camera-world space), the scale and the turn
// about y (in turns), and the layer (unused here). Past g_vInstanceParams.x
// the instance fades out over 1 / g_vInstanceParams.y.
//
// Wind (g_bWindMotion: a near instance of a mesh that answers to it): each
// vertex leans along the wind by up to a tenth of its height above the
// base, so the base stays put and the tip moves most, swaying about once a
// second (g_fWindMotion is the world time in seconds x 0.006) with a phase
// of the instance's own from its place in the cell.
layout(location = YX_LOC_POSITION) in vec3 a_position;
layout(location = YX_LOC_NORMAL) in vec4 a_normal;
layout(location = YX_LOC_TEXCOORD0) in vec2 a_texCoord;
layout(location = YX_LOC_BINORMAL) in vec4 i_tint;
layout(location = YX_LOC_TEXCOORD1) in vec3 i_cell;
layout(location = 8) in vec2 i_scaleTurn;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_texCoord;
out vec4 v_tint;

void main() {
    float angle = i_scaleTurn.y * 6.2831853;
    float c = cos(angle);
    float s = sin(angle);
    vec3 p = a_position * i_scaleTurn.x;
    p = vec3(c * p.x + s * p.z, p.y, c * p.z - s * p.x);
    if (g_bWindMotion) {
        float phase = fract(dot(i_cell.xz, vec2(3.7, 5.3)));
        float sway = sin(6.2831853 * (g_fWindMotion * 160.0 + phase));
        p.xz += vec2(0.8, 0.6) * (0.1 * max(p.y, 0.0) * sway);
    }
    vec3 n = yx_PackedVector(a_normal);
    v_normal = vec3(c * n.x + s * n.z, n.y, c * n.z - s * n.x);
    vec3 world = g_vInstanceOrigin.xyz + i_cell * g_vInstanceScale.xyz + p;
    v_world = world;
    float fade = 1.0 - clamp((length(world.xz) - g_vInstanceParams.x) * g_vInstanceParams.y, 0.0, 1.0);
    v_texCoord = a_texCoord;
    v_tint = vec4(i_tint.rgb, i_tint.a * fade);
    yx_Emit(g_mCamWorldToProject * vec4(world, 1.0));
}
