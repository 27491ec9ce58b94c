// Prebuilt terrain tiles: the baked colour under the sky light and the sun
// (darkened by the shadow overlay where the tile receives shadows), fogged
// as everything in the world is (yx_FogShare). The depth pre-pass
// (g_bDepthAsColor) writes the pixel's depth instead.
in vec3 v_world;
in vec3 v_normal;
in vec2 v_texCoord;
out vec4 o_colour;
layout(location = 1) out vec4 o_surface;

void main() {
    if (g_bDepthAsColor) {
        o_colour = vec4(gl_FragCoord.z);
        return;
    }
    vec3 albedo = texture(g_samBakedAlbedo, v_texCoord).rgb;
    vec3 normal = normalize(v_normal);
    o_surface = yx_PackSurface(normal, albedo);
    float sunShadow = 1.0;
    if (g_bShadowRec)
        sunShadow = mix(1.0, texture(g_samShadowOverlay, gl_FragCoord.xy * g_vScreenSize.zw).r, g_vSunLightDir.w);
    vec3 light = g_vSkyLightDiffuseColor.rgb + g_vSunLightDiffuseColor.rgb * (max(dot(normal, g_vSunLightDir.xyz), 0.0) * sunShadow);
    vec3 lit = albedo * light;
    o_colour = vec4(yx_Fogged(lit, g_vFogColor.rgb, yx_FogShare(v_world, v_world.y + g_vCameraPosition.y, g_vFogRange.xyz, g_vFogDensity, g_vFogHeightFade.xyz)), 1.0);
}
