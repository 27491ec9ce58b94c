// Lit meshes: albedo (texture times g_vDiffuseColor), the sky light as
// ambient, and point light A when g_bPointLightA: Lambert with a linear
// fall-off to g_vPointLightOuterRadius.x.
in vec3 v_world;
in vec3 v_normal;
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    vec4 albedo = texture(g_samAlbedo, v_texCoord) * g_vDiffuseColor;
    vec3 normal = normalize(v_normal);
    vec3 light = g_vSkyLightDiffuseColor.rgb;
    if (g_bPointLightA) {
        vec3 toLight = g_vPointLightPosA.xyz - v_world;
        float distance = length(toLight);
        float radius = max(g_vPointLightOuterRadius.x, 1e-4);
        float falloff = yx_Saturate(1.0 - distance / radius);
        float lambert = max(dot(normal, toLight / max(distance, 1e-4)), 0.0);
        light += g_vPointLightColorA.rgb * lambert * falloff;
    }
    o_colour = vec4(albedo.rgb * light, albedo.a);
}
