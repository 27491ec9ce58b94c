// Decals: the albedo (times g_vDiffuseColor) blended over what lies beneath
// by its alpha times the material's transparency.
in vec3 v_world;
in vec3 v_normal;
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    vec4 albedo = texture(g_samAlbedo, v_texCoord);
    o_colour = vec4(albedo.rgb * g_vDiffuseColor.rgb, albedo.a * g_vTransparencyFloats.x);
}
