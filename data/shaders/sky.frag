// The sky: the environment cube where one is bound, blended between the
// horizon and zenith colours by height.
in vec3 v_direction;
out vec4 o_colour;

void main() {
    vec3 direction = normalize(v_direction);
    float height = yx_Saturate(direction.y);
    vec3 gradient = mix(g_vSkyColorHorizon.rgb, g_vSkyColorZenith.rgb, height);
    vec3 cube = texture(g_samEnvironmentCubemap, direction).rgb * g_vEnvironmentMapColor.rgb;
    o_colour = vec4(gradient + cube, 1.0);
}
