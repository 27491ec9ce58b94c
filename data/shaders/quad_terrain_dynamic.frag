// Run-time terrain sub-tiles: the first g_iQTMaterialCount layers' albedo,
// each projected through its g_mCamWorldToAlbedo and tiled by its
// g_vQTDiffuseTiling component, blended by the blend map's channels (the
// layers' equal mix where the map is blank), lit by the sky light and the
// sun, which the shadow overlay darkens where the tile receives shadows as
// meshes do, and fogged as meshes are (yx_FogShare). The depth pre-pass
// (g_bDepthAsColor) writes the pixel's depth instead.
in vec3 v_world;
in vec3 v_normal;
in vec2 v_blend;
out vec4 o_colour;
layout(location = 1) out vec4 o_surface;

vec3 yx_Layer(sampler2D albedo, mat4 toAlbedo, float tiling, vec3 colour) {
    vec2 uv = (toAlbedo * vec4(v_world, 1.0)).xz * tiling;
    return texture(albedo, uv).rgb * colour;
}

void main() {
    if (g_bDepthAsColor) {
        o_colour = vec4(gl_FragCoord.z);
        return;
    }
    int count = g_iQTMaterialCount;
    vec4 weights = texture(g_samBlend, v_blend);
    weights *= vec4(count > 0 ? 1.0 : 0.0, count > 1 ? 1.0 : 0.0, count > 2 ? 1.0 : 0.0, count > 3 ? 1.0 : 0.0);
    float total = weights.x + weights.y + weights.z + weights.w;
    if (total <= 0.001) {
        weights = vec4(count > 0 ? 1.0 : 0.0, count > 1 ? 1.0 : 0.0, count > 2 ? 1.0 : 0.0, count > 3 ? 1.0 : 0.0);
        total = max(float(min(count, 4)), 1.0);
    }
    vec3 albedo = vec3(0.0);
    if (count > 0)
        albedo += weights.x * yx_Layer(g_samTerrainAlbedo0, g_mCamWorldToAlbedo0, g_vQTDiffuseTiling.x, g_vDiffuseColor0.rgb);
    if (count > 1)
        albedo += weights.y * yx_Layer(g_samTerrainAlbedo1, g_mCamWorldToAlbedo1, g_vQTDiffuseTiling.y, g_vDiffuseColor1.rgb);
    if (count > 2)
        albedo += weights.z * yx_Layer(g_samTerrainAlbedo2, g_mCamWorldToAlbedo2, g_vQTDiffuseTiling.z, g_vDiffuseColor2.rgb);
    if (count > 3)
        albedo += weights.w * yx_Layer(g_samTerrainAlbedo3, g_mCamWorldToAlbedo3, g_vQTDiffuseTiling.w, g_vDiffuseColor3.rgb);
    albedo = count > 0 ? albedo / total : vec3(0.5);
    vec3 normal = normalize(v_normal);
    o_surface = yx_PackSurface(normal, albedo);
    float sunShadow = 1.0;
    if (g_bShadowRec)
        sunShadow = mix(1.0, texture(g_samShadowOverlay, gl_FragCoord.xy * g_vScreenSize.zw).r, g_vSunLightDir.w);
    vec3 light = g_vSkyLightDiffuseColor.rgb + g_vSunLightDiffuseColor.rgb * (max(dot(normal, g_vSunLightDir.xyz), 0.0) * sunShadow);
    vec3 lit = albedo * light;
    o_colour = vec4(yx_Fogged(lit, g_vFogColor.rgb, yx_FogShare(v_world, v_world.y + g_vCameraPosition.y, g_vFogRange.xyz, g_vFogDensity, g_vFogHeightFade.xyz)), 1.0);
}
