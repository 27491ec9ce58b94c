// The edge filter after the combine: where the luminance the combine left
// in alpha changes across a pixel by more than the edge threshold, taps
// along the edge replace the pixel; flat areas keep it.
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    vec2 t = g_vSourceAPixelToTexel.xy;
    vec4 centre = texture(g_samSourceAPoint, v_texCoord);
    float nw = texture(g_samSourceA, v_texCoord + vec2(-0.5, -0.5) * t).a;
    float ne = texture(g_samSourceA, v_texCoord + vec2(0.5, -0.5) * t).a;
    float sw = texture(g_samSourceA, v_texCoord + vec2(-0.5, 0.5) * t).a;
    float se = texture(g_samSourceA, v_texCoord + vec2(0.5, 0.5) * t).a;
    float lumaMin = min(centre.a, min(min(nw, ne), min(sw, se)));
    float lumaMax = max(centre.a, max(max(nw, ne), max(sw, se)));
    if (lumaMax - lumaMin < max(g_fFXAAQualityEdgeThresholdMin, lumaMax * g_fFXAAQualityEdgeThreshold)) {
        o_colour = vec4(centre.rgb, 1.0);
        return;
    }
    vec2 along = vec2((sw + se) - (nw + ne), (nw + sw) - (ne + se));
    float reduce = max((nw + ne + sw + se) * (0.25 / 8.0), 1.0 / 128.0);
    along *= 1.0 / (min(abs(along.x), abs(along.y)) + reduce);
    along = clamp(along, vec2(-g_fFXAAConsoleEdgeSharpness), vec2(g_fFXAAConsoleEdgeSharpness)) * t;
    vec3 inner = 0.5 * (texture(g_samSourceA, v_texCoord - along * (1.0 / 6.0)).rgb +
                        texture(g_samSourceA, v_texCoord + along * (1.0 / 6.0)).rgb);
    vec3 outer = 0.5 * inner + 0.25 * (texture(g_samSourceA, v_texCoord - along * 0.5).rgb +
                                       texture(g_samSourceA, v_texCoord + along * 0.5).rgb);
    float lumaOuter = dot(outer, vec3(0.299, 0.587, 0.114));
    o_colour = vec4(lumaOuter < lumaMin || lumaOuter > lumaMax ? inner : outer, 1.0);
}
