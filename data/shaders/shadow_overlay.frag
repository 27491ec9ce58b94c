// The sun's shadow at each pixel of the scene, 1 lit and 0 shadowed: the
// scene's depth as colour (source A) back through g_mViewToProject to the
// view, then into the shadow cascade g_iCurrentShadowMapIndex of the atlas
// (the casters' depth as colour), compared with percentage-closer taps (two
// by two, three by three with YX_WIDE). The far cascade's pass covers every
// pixel; the near one's then redraws those within its own far distance.
// Beyond the far cascade the shadow fades out over g_vShadowFade. The low
// form's program multiplies the result into what the target holds.
in vec2 v_texCoord;
out vec4 o_colour;

float Tap(vec2 uv, float depth) { return depth <= texture(g_samShadowMapAtlas, uv).r ? 1.0 : 0.0; }

void main() {
    float d = texture(g_samSourceAPoint, v_texCoord).r;
    vec4 view = inverse(g_mViewToProject) * vec4(v_texCoord.x * 2.0 - 1.0, 1.0 - v_texCoord.y * 2.0, d, 1.0);
    view /= view.w;
    float distance = abs(view.z);
    bool near = g_iCurrentShadowMapIndex == 0;
    if (near && distance > g_vShadowFarDist.x)
        discard;
    vec4 t = (near ? g_mViewToShadowTexture0 : g_mViewToShadowTexture1) * vec4(view.xyz, 1.0);
    vec3 shadow = t.xyz / t.w;
    vec2 texel = 1.0 / vec2(textureSize(g_samShadowMapAtlas, 0));
    float lit = 0.0;
#ifdef YX_WIDE
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            lit += Tap(shadow.xy + vec2(x, y) * texel, shadow.z);
    lit *= 1.0 / 9.0;
#else
    lit = 0.25 * (Tap(shadow.xy + vec2(-0.5, -0.5) * texel, shadow.z) + Tap(shadow.xy + vec2(0.5, -0.5) * texel, shadow.z) +
                  Tap(shadow.xy + vec2(-0.5, 0.5) * texel, shadow.z) + Tap(shadow.xy + vec2(0.5, 0.5) * texel, shadow.z));
#endif
    if (!near)
        lit = mix(lit, 1.0, yx_Saturate(distance * g_vShadowFade.x - g_vShadowFade.y));
    o_colour = vec4(lit);
}
