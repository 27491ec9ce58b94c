// Ribbons: one triangle strip, each particle a pair of vertices that differ
// only in the sign of the width. Position 0: the world position and age;
// texture coordinate 0: the direction along the ribbon and the distance
// run so far; 1: the signed width, incandescence and the user curve; 2:
// the ribbon axis and rotation; colour 0: colour and alpha. Each vertex is
// moved by its width across the direction: on the plane facing the camera
// (g_eRibbonOrientation 1) or along the ribbon axis (0, the emitter's up).
// The distance times g_fInvRibbonLength runs the texture along the strip.
layout(location = YX_LOC_POSITION) in vec4 a_position;
layout(location = YX_LOC_TEXCOORD0) in vec4 a_direction;
layout(location = YX_LOC_TEXCOORD1) in vec4 a_width;
layout(location = 8) in vec4 a_axis;
layout(location = YX_LOC_COLOR0) in vec4 a_colour;
out vec2 v_texCoord;
out vec4 v_colour;
out float v_incandescence;
out float v_distance;

void main() {
    vec3 eye = a_position.xyz - g_vCameraPosition.xyz;
    vec3 across = a_axis.xyz;
    if (g_eRibbonOrientation == 1) {
        vec3 side = cross(a_direction.xyz, eye);
        float length2 = dot(side, side);
        across = length2 > 1e-12 ? side * inversesqrt(length2) : g_vCameraUp.xyz;
    }
    vec3 corner = eye + across * a_width.x;
    v_texCoord = vec2(a_direction.w * g_fInvRibbonLength, a_width.x >= 0.0 ? 0.0 : 1.0);
    vec3 colour = a_colour.rgb * g_vParticleTintColor.rgb * g_vDiffuseColor.rgb;
    v_colour = vec4(colour, a_colour.a * g_vParticleTintColor.a);
    v_incandescence = a_width.y;
    v_distance = length(corner);
    yx_Emit(g_mCamWorldToProject * vec4(corner, 1.0));
}
