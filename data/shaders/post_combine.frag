// The post chain's combine: the scene plus its bloom (source B, scaled by
// g_fBloomStrength), exposed against the white point and tone mapped by the
// filmic curve, darkened by the vignette and scaled by g_vColorScale (which
// the screen fade takes to black). YX_DOF blurs the scene by its depth of
// field first, YX_GRADE applies the colour controls, YX_NOISE adds the tiled
// film noise, YX_LUMA keeps the luminance in alpha for the edge filter
// after it.
in vec2 v_texCoord;
out vec4 o_colour;

#ifdef YX_DOF
// The circle of confusion in pixels: growing in front of the near focal
// plane and behind the far one (g_vFocalPlanes: near end, far start, far
// end), each up to its blur in g_vFocalBlurCoC.
float Confusion(vec2 uv) {
    float d = texture(g_samScreenDepth, uv).r;
    float distance = yx_ViewDistance(d, g_vCameraZPlanes);
    float nearBlur = yx_Saturate((g_vFocalPlanes.x - distance) * g_vFocalPlaneRatios.x) * g_vFocalBlurCoC.x;
    float farBlur = yx_Saturate((distance - g_vFocalPlanes.y) * g_vFocalPlaneRatios.y) * g_vFocalBlurCoC.y;
    return max(nearBlur, farBlur);
}

vec3 DepthOfField(vec3 sharp) {
    float radius = Confusion(v_texCoord);
    if (radius < 0.5)
        return sharp;
    vec2 reach = g_vSourceAPixelToTexel.xy * radius;
    vec3 sum = sharp;
    for (int i = 0; i < 8; ++i)
        sum += texture(g_samSourceA, v_texCoord + yx_kRing[i] * reach).rgb;
    return sum * (1.0 / 9.0);
}
#endif

vec3 Filmic(vec3 x) {
    vec3 curve = (x * (g_vFilmicParams1.x * x + g_vFilmicParams1.y) + g_vFilmicParams1.z) /
                 (x * (g_vFilmicParams2.x * x + g_vFilmicParams2.y) + g_vFilmicParams2.z);
    return curve * g_vFilmicParams3.x + g_vFilmicParams3.y;
}

void main() {
    vec3 scene = texture(g_samSourceAPoint, v_texCoord).rgb;
#ifdef YX_DOF
    scene = DepthOfField(scene);
#endif
    vec3 bloom = texture(g_samSourceB, v_texCoord).rgb * g_fBloomStrength;
    vec3 c = yx_Saturate(Filmic(max(scene + bloom, vec3(0.0)) * g_fExpOverWhitePoint));
#ifdef YX_GRADE
    c = clamp((g_mColorControls * vec4(c, 1.0)).rgb, vec3(g_vColorControlsRange.x), vec3(g_vColorControlsRange.y));
#endif
    c *= mix(g_vVignetteColor.rgb, vec3(1.0), texture(g_samPostVignette, v_texCoord).r);
    c *= g_vColorScale.rgb;
#ifdef YX_NOISE
    float grain = texture(g_samPostNoise, v_texCoord * g_vPostNoiseTiling.xy + g_vPostNoiseTiling.zw).r - 0.5;
    c = yx_Saturate(c + vec3(grain * g_vColorControls.x));
#endif
#ifdef YX_LUMA
    o_colour = vec4(c, dot(c, vec3(0.299, 0.587, 0.114)));
#else
    o_colour = vec4(c, 1.0);
#endif
}
