// Light volumes (the box model scaled over the light's reach) for the
// deferred lights.
layout(location = YX_LOC_POSITION) in vec3 a_position;
out vec4 v_clip;

void main() {
    vec4 clip = g_mCamWorldToProject * (g_mModelToCamWorld * vec4(a_position, 1.0));
    v_clip = clip;
    yx_Emit(clip);
}
