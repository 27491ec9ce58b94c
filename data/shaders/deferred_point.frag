// A deferred light: the surface the mesh pass left in the normal target
// (g_samScreenNormal: normal and albedo) at this pixel, and its position
// rebuilt along the camera's ray (g_vCameraUnitScreen: the view plane's half
// extents at unit depth, its y counted downwards) at the distance the scene's depth (g_samScreenDepth)
// gives through the depth terms of g_vCameraZPlanes. YX_PROJECTED: the
// projected light (its texture through g_mCamWorldToProjectedLight, faded
// in from the light and out to its far distance by
// g_vProjectedLightAttenuation); otherwise point light A with its linear
// fall-off.
in vec4 v_clip;
out vec4 o_colour;

void main() {
    vec2 ndc = v_clip.xy / v_clip.w;
    vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    float d = texture(g_samScreenDepth, uv).r;
    float depth = yx_ViewDistance(d, g_vCameraZPlanes);
    vec3 ray = g_vCameraView.xyz + ndc.x * g_vCameraUnitScreen.x * g_vCameraRight.xyz +
               ndc.y * -g_vCameraUnitScreen.y * g_vCameraUp.xyz;
    vec3 world = g_vCameraPosition.xyz + ray * depth;
    vec4 surface = texture(g_samScreenNormal, uv);
    vec3 normal = yx_SurfaceNormal(surface);
    vec3 albedo = yx_SurfaceAlbedo(surface);
#ifdef YX_PROJECTED
    vec4 t = g_mCamWorldToProjectedLight * vec4(world, 1.0);
    vec2 st = t.xy / max(t.w, 1e-6);
    if (t.w <= 0.0 || st.x < 0.0 || st.x > 1.0 || st.y < 0.0 || st.y > 1.0)
        discard;
    vec3 toLight = g_vProjectedLightPos.xyz - world;
    float along = max(dot(-toLight, g_vProjectedLightDir.xyz), 0.0);
    float fade = yx_Saturate(1.0 - (along - g_vProjectedLightAttenuation.x) * g_vProjectedLightAttenuation.y) *
                 yx_Saturate(along * g_vProjectedLightAttenuation.z);
    float lambert = max(dot(normal, normalize(toLight)), 0.0);
    vec3 light = texture(g_samProjectedLightWrap, st).rgb * g_vProjectedLightColor.rgb * (lambert * fade);
#else
    vec3 toLight = g_vPointLightPosA.xyz - world;
    float distance = length(toLight);
    float falloff = yx_Saturate(1.0 - distance / max(g_vPointLightOuterRadius.x, 1e-4));
    float lambert = max(dot(normal, toLight / max(distance, 1e-4)), 0.0);
    vec3 light = g_vPointLightColorA.rgb * (lambert * falloff);
#endif
    // Added by the source alpha (the light blend modes weigh by it).
    o_colour = vec4(albedo * light, 1.0);
}
