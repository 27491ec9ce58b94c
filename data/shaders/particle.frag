// Particle quads and ribbons: the albedo times the particle's colour, its
// incandescence added, fogged toward g_vFogColor by distance
// (g_vFogRange, g_fParticleFogAmt; additive systems get black fog, which
// fades them). With YX_BRANCH_Sft the alpha fades where the particle nears
// the scene behind it (g_samScreenDepth, g_fParticleSoftness); with
// YX_BRANCH_Blm the colour is weighted for the bloom source
// (g_vBufferStrengths.y).
in vec2 v_texCoord;
in vec4 v_colour;
in float v_incandescence;
in float v_distance;
out vec4 o_colour;

void main() {
#ifdef YX_RIBBON
    vec4 albedo = texture(g_samRibbonAlbedo, v_texCoord);
#else
    vec4 albedo = texture(g_samParticleAlbedo, v_texCoord);
#endif
    vec3 colour = albedo.rgb * v_colour.rgb;
    colour += colour * v_incandescence;
    float alpha = albedo.a * v_colour.a;
#ifdef YX_BRANCH_Sft
    vec2 uv = gl_FragCoord.xy * g_vScreenSize.zw;
    float scene = yx_ViewDistance(texture(g_samScreenDepth, uv).r, g_vCameraZPlanes);
    alpha *= yx_Saturate((scene - v_distance) * g_fParticleSoftness);
#endif
    float fog = yx_Saturate((v_distance - g_vFogRange.x) * g_vFogRange.z) * g_fParticleFogAmt;
    colour = mix(colour, g_vFogColor.rgb, fog);
#ifdef YX_BRANCH_Blm
    colour *= g_vBufferStrengths.y;
#endif
    o_colour = vec4(colour, alpha);
}
