// Decals: the albedo (times g_vDiffuseColor), fogged as what lies beneath
// is (yx_FogShare), blended over it by its alpha times the material's
// transparency.
in vec3 v_world;
in vec3 v_normal;
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    vec4 albedo = texture(g_samAlbedo, v_texCoord);
    vec3 colour = albedo.rgb * g_vDiffuseColor.rgb;
    o_colour = vec4(yx_Fogged(colour, g_vFogColor.rgb, yx_FogShare(v_world, v_world.y + g_vCameraPosition.y, g_vFogRange.xyz, g_vFogDensity, g_vFogHeightFade.xyz)), albedo.a * g_vTransparencyFloats.x);
}
