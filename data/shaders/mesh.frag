// Lit meshes: albedo (texture times g_vDiffuseColor, its alpha times the
// material's transparency) under the sky light as
// ambient, the sun (Lambert towards g_vSunLightDir, the frame's sun
// direction, which points at the sun: the way its light travels, negated;
// where the mesh receives shadows the shadow overlay, read at the pixel,
// darkens it by the sun's shadow factor in w), point lights A-D
// (Lambert with a linear fall-off to their outer radius, component k for
// light k) and the projected light (its texture through
// g_mCamWorldToProjectedLight, faded in from the light over
// g_vProjectedLightAttenuation.z's inverse and out from its x to the far
// distance). The surface (normal and albedo) goes to the second target for
// the deferred lights. The weather's fog (yx_FogShare) is blended over the
// lit colour. The depth pre-pass (g_bDepthAsColor) writes the pixel's
// depth instead.
in vec3 v_world;
in vec3 v_normal;
in vec2 v_texCoord;
out vec4 o_colour;
// The normal target of the colour pass: the surface for the deferred lights.
layout(location = 1) out vec4 o_surface;

vec3 PointLight(vec3 normal, vec3 position, vec3 colour, float radius) {
    vec3 toLight = position - v_world;
    float distance = length(toLight);
    float falloff = yx_Saturate(1.0 - distance / max(radius, 1e-4));
    float lambert = max(dot(normal, toLight / max(distance, 1e-4)), 0.0);
    return colour * (lambert * falloff);
}

vec3 ProjectedLight(vec3 normal) {
    vec4 t = g_mCamWorldToProjectedLight * vec4(v_world, 1.0);
    if (t.w <= 0.0)
        return vec3(0.0);
    vec2 uv = t.xy / t.w;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0)
        return vec3(0.0);
    vec3 toLight = g_vProjectedLightPos.xyz - v_world;
    float along = max(dot(-toLight, g_vProjectedLightDir.xyz), 0.0);
    float fadeOut = yx_Saturate(1.0 - (along - g_vProjectedLightAttenuation.x) * g_vProjectedLightAttenuation.y);
    float fadeIn = yx_Saturate(along * g_vProjectedLightAttenuation.z);
    float lambert = max(dot(normal, normalize(toLight)), 0.0);
    return texture(g_samProjectedLight, uv).rgb * g_vProjectedLightColor.rgb * (lambert * fadeOut * fadeIn);
}

void main() {
    if (g_bDepthAsColor) {
        o_colour = vec4(gl_FragCoord.z);
        return;
    }
    vec4 albedo = texture(g_samAlbedo, v_texCoord);
    albedo.rgb *= g_vDiffuseColor.rgb;
    albedo.a *= g_vTransparencyFloats.x;
    vec3 normal = normalize(v_normal);
    o_surface = yx_PackSurface(normal, albedo.rgb);
    vec3 light = g_vSkyLightDiffuseColor.rgb;
    float sunShadow = 1.0;
    if (g_bShadowRec)
        sunShadow = mix(1.0, texture(g_samShadowOverlay, gl_FragCoord.xy * g_vScreenSize.zw).r, g_vSunLightDir.w);
    light += g_vSunLightDiffuseColor.rgb * (max(dot(normal, g_vSunLightDir.xyz), 0.0) * sunShadow);
    if (g_bPointLightA)
        light += PointLight(normal, g_vPointLightPosA.xyz, g_vPointLightColorA.rgb, g_vPointLightOuterRadius.x);
    if (g_bPointLightB)
        light += PointLight(normal, g_vPointLightPosB.xyz, g_vPointLightColorB.rgb, g_vPointLightOuterRadius.y);
    if (g_bPointLightC)
        light += PointLight(normal, g_vPointLightPosC.xyz, g_vPointLightColorC.rgb, g_vPointLightOuterRadius.z);
    if (g_bPointLightD)
        light += PointLight(normal, g_vPointLightPosD.xyz, g_vPointLightColorD.rgb, g_vPointLightOuterRadius.w);
    if (g_bProjectedLight)
        light += ProjectedLight(normal);
    vec3 lit = albedo.rgb * light;
    o_colour = vec4(yx_Fogged(lit, g_vFogColor.rgb, yx_FogShare(v_world, v_world.y + g_vCameraPosition.y, g_vFogRange.xyz, g_vFogDensity, g_vFogHeightFade.xyz)), albedo.a);
}
