// Light volumes (the faceted sphere of point lights, the box of projected
// lights) for the deferred lights. The corners of the box's far face carry
// w = 1: with a cone (a reach in g_vProjectedLightAttenuation.w) they widen
// to its half-width there, the box's unit half-width times the reach.
layout(location = YX_LOC_POSITION) in vec4 a_position;
out vec4 v_clip;

void main() {
    vec3 p = a_position.xyz;
    if (a_position.w > 0.5 && g_vProjectedLightAttenuation.w > 0.0)
        p.xy *= g_vProjectedLightAttenuation.w;
    vec4 clip = g_mCamWorldToProject * (g_mModelToCamWorld * vec4(p, 1.0));
    v_clip = clip;
    yx_Emit(clip);
}
