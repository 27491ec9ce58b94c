// The ocean's surface: the water's colour from shallow to deep by how much
// water lies over the scene behind it (the scene's depth as colour), the
// sky reflected by a Fresnel share, the sun's highlight, foam along the
// shore, then the weather's fog. The full form adds two scrolling ripple
// layers to the waves' normal; the simple one (far rows) does without.
in vec3 v_world;
in vec3 v_normal;
in vec2 v_plane;
out vec4 o_colour;
layout(location = 1) out vec4 o_surface;

// A ripple layer's slope: crossed sines at the layer's tile, scrolled.
vec2 Ripples(vec2 plane, float tile, float scroll, float intensity) {
    vec2 p = plane * tile + vec2(scroll * g_fWorldTime);
    return intensity * vec2(cos(p.x + 0.7 * sin(p.y)), cos(p.y * 1.3 + 0.5 * sin(p.x * 0.8)));
}

void main() {
    vec3 normal = v_normal;
#ifndef YX_SIMPLE
    normal.xz -= Ripples(v_plane, g_vOceanNormalMapTile.x, g_vOceanNormalMapScroll.x, g_vOceanNormalMapIntensity.x);
    normal.xz -= Ripples(v_plane.yx, g_vOceanNormalMapTile.y, g_vOceanNormalMapScroll.y, g_vOceanNormalMapIntensity.y);
#endif
    normal = normalize(normal);
    vec3 toEye = normalize(-v_world);

    // Water over the scene behind: the scene's distance less the sea's.
    float sceneDepth = texture(g_samOceanDepth, gl_FragCoord.xy * g_vScreenSize.zw).r;
    float behind = yx_ViewDistance(sceneDepth, g_vCameraZPlanes);
    float seaDistance = yx_ViewDistance(gl_FragCoord.z, g_vCameraZPlanes);
    float water = max(behind - seaDistance, 0.0);
    float deep = yx_Saturate(water / max(g_vOceanAttenuationConstants.x, 1e-3));
    vec3 body = mix(g_vOceanShallowColor.rgb, g_vOceanDeepColor.rgb, deep);
    vec3 light = g_vSkyLightDiffuseColor.rgb + g_vSunLightDiffuseColor.rgb * max(dot(normal, g_vSunLightDir.xyz), 0.0);
    body *= light;

    vec3 mirrored = reflect(-toEye, normal);
    vec3 sky = mix(g_vSkyColorHorizon.rgb, g_vSkyColorZenith.rgb, yx_Saturate(mirrored.y));
    float facing = 1.0 - max(dot(normal, toEye), 0.0);
    float fresnel = yx_Saturate(g_vOceanConstants.z + (1.0 - g_vOceanConstants.z) * facing * facing * facing * facing * facing);
    vec3 colour = mix(body, sky * g_vOceanConstants.x, fresnel);
    float highlight = pow(max(dot(mirrored, g_vSunLightDir.xyz), 0.0), 64.0);
    colour += g_vSunLightDiffuseColor.rgb * (highlight * g_vOceanLightingConstants.x);
#ifndef YX_SIMPLE
    float shore = 1.0 - yx_Saturate(water * g_vOceanSoftnessConstants.x);
    colour = mix(colour, light, yx_Saturate(shore * g_vOceanWaveConstants.z));
#endif
    o_surface = yx_PackSurface(normal, body);
    vec3 world = v_world + g_vCameraPosition.xyz;
    float fog = yx_FogShare(v_world, world.y, g_vFogRange.xyz, g_vFogDensity, g_vFogHeightFade.xyz);
    o_colour = vec4(yx_Fogged(colour, g_vFogColor.rgb, fog), 1.0);
}
