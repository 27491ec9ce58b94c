// Prebuilt terrain tiles: the baked colour under the sky light and the sun,
// blended towards the fog colour by the distance to the camera over the far
// plane, so that tiles fade into the fog at the end of the view. The depth
// pre-pass (g_bDepthAsColor) writes the pixel's depth instead.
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
    vec3 light = g_vSkyLightDiffuseColor.rgb + g_vSunLightDiffuseColor.rgb * max(dot(normal, -g_vSunLightDir.xyz), 0.0);
    float fog = yx_Saturate(length(v_world) / max(g_vCameraZPlanes.y, 1.0));
    o_colour = vec4(mix(albedo * light, g_vFogColor.rgb, fog * fog), 1.0);
}
