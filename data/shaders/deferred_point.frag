// A deferred point light: the albedo and normal targets read at this
// pixel; the world position rebuilt from the linear depth target along the
// camera's ray (g_vCameraUnitScreen: the view plane's half extents at unit
// depth).
in vec4 v_clip;
out vec4 o_colour;

void main() {
    vec2 ndc = v_clip.xy / v_clip.w;
    vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    float depth = texture(g_samScreenDepth, uv).r;
    vec3 ray = g_vCameraView.xyz + ndc.x * g_vCameraUnitScreen.x * g_vCameraRight.xyz +
               ndc.y * g_vCameraUnitScreen.y * g_vCameraUp.xyz;
    vec3 world = g_vCameraPosition.xyz + ray * depth;
    vec3 normal = normalize(texture(g_samScreenNormal, uv).xyz * 2.0 - 1.0);
    vec3 albedo = texture(g_samAlbedo, uv).rgb;
    vec3 toLight = g_vPointLightPosA.xyz - world;
    float distance = length(toLight);
    float falloff = yx_Saturate(1.0 - distance / max(g_vPointLightOuterRadius.x, 1e-4));
    float lambert = max(dot(normal, toLight / max(distance, 1e-4)), 0.0);
    o_colour = vec4(albedo * g_vPointLightColorA.rgb * lambert * falloff, 0.0);
}
