// Ambient meshes: albedo times the instance tint under the sky light and the
// sun (Lambert, both faces); pixels faded below a quarter are cut.
in vec3 v_normal;
in vec2 v_texCoord;
in vec4 v_tint;
out vec4 o_colour;

void main() {
    vec4 albedo = texture(g_samAlbedo, v_texCoord) * v_tint;
    albedo.rgb *= g_vDiffuseColor.rgb;
    if (albedo.a < 0.25)
        discard;
    float sun = abs(dot(normalize(v_normal), -g_vSunLightDir.xyz));
    o_colour = vec4(albedo.rgb * (0.45 + 0.55 * sun), 1.0);
}
