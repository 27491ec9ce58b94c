// The depth of field shown: the scene's grey with the near blur in red and
// the far blur in blue, each at full strength where its circle of
// confusion reaches its largest (g_vFocalBlurCoC.z).
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    float d = texture(g_samScreenDepth, v_texCoord).r;
    float distance = yx_ViewDistance(d, g_vCameraZPlanes);
    float nearShare = yx_Saturate((g_vFocalPlanes.x - distance) * g_vFocalPlaneRatios.x);
    float farShare = yx_Saturate((distance - g_vFocalPlanes.y) * g_vFocalPlaneRatios.y);
    float grey = dot(texture(g_samSourceAPoint, v_texCoord).rgb, vec3(0.299, 0.587, 0.114)) * 0.5;
    o_colour = vec4(grey + 0.5 * nearShare, grey, grey + 0.5 * farShare, 1.0);
}
