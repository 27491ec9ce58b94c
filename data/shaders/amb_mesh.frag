// Ambient meshes: albedo times the instance tint under the sky light and the
// sun (Lambert, both faces), fogged as everything in the world is
// (yx_FogShare); pixels faded below a quarter are cut. The depth pre-pass
// (g_bDepthAsColor) writes the depth of what is left instead, as the
// meshes' and the terrain's programs do, so that the shadow overlay and the
// occlusion read the plants where they stand.
in vec3 v_world;
in vec3 v_normal;
in vec2 v_texCoord;
in vec4 v_tint;
out vec4 o_colour;

void main() {
    vec4 albedo = texture(g_samAlbedo, v_texCoord) * v_tint;
    albedo.rgb *= g_vDiffuseColor.rgb;
    if (albedo.a < 0.25)
        discard;
    if (g_bDepthAsColor) {
        o_colour = vec4(gl_FragCoord.z);
        return;
    }
    float sun = abs(dot(normalize(v_normal), g_vSunLightDir.xyz));
    vec3 lit = albedo.rgb * (0.45 + 0.55 * sun);
    o_colour = vec4(yx_Fogged(lit, g_vFogColor.rgb, yx_FogShare(v_world, v_world.y + g_vCameraPosition.y, g_vFogRange.xyz, g_vFogDensity, g_vFogHeightFade.xyz)), 1.0);
}
