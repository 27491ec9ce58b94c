// Video screens: the frame the video drew into its render texture (the
// material's diffuse slot) times g_vDiffuseColor, shown as the screen's own
// light: neither the sun nor the lights change it, and its surface gives
// the deferred lights no albedo to light. The depth pre-pass
// (g_bDepthAsColor) writes the pixel's depth.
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
    vec4 frame = texture(g_samAlbedo, v_texCoord);
    o_surface = yx_PackSurface(normalize(v_normal), vec3(0.0));
    o_colour = vec4(frame.rgb * g_vDiffuseColor.rgb, g_vTransparencyFloats.x);
}
