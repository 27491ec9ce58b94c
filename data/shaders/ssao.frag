// Screen-space ambient occlusion in two steps. YX_LINEAR_DEPTH: the scene's
// depth (g_samScreenDepth) as distance from the camera, through the depth
// terms of g_vCameraZPlanes. Otherwise the occlusion, 1 open and 0 closed:
// eight taps of that linear depth (g_samSSAOLinearDepth) on a ring scaled by
// g_vSSAOSampleToTexture; a tap nearer than the centre occludes in
// proportion to how much nearer, up to g_fSSAOSampleDepth, unless it is
// nearer by more than the cut-off (which grows with distance), as the edge
// of a foreground object is not a crease.
in vec2 v_texCoord;
out vec4 o_colour;

#ifdef YX_LINEAR_DEPTH
void main() {
    float d = texture(g_samScreenDepth, v_texCoord).r;
    o_colour = vec4(yx_ViewDistance(d, g_vCameraZPlanes));
}
#else
void main() {
    float centre = texture(g_samSSAOLinearDepth, v_texCoord).r;
    float cutoff = g_fSSAOSampleCutoff + g_fSSAOSampleCutoffDepthSlope * centre;
    float occlusion = 0.0;
    for (int i = 0; i < 8; ++i) {
        // Alternate taps reach half as far, so that thin creases count too.
        vec2 reach = yx_kRing[i] * g_vSSAOSampleToTexture.xy * ((i & 1) == 0 ? 1.0 : 0.5);
        float nearer = centre - texture(g_samSSAOLinearDepth, v_texCoord + reach).r;
        if (nearer > 0.0 && nearer < cutoff)
            occlusion += yx_Saturate(nearer / max(g_fSSAOSampleDepth, 1e-4));
    }
    o_colour = vec4(1.0 - occlusion * 0.125);
}
#endif
