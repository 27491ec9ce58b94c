// The sky box: the cube's directions turned by the camera (no translation)
// and drawn at the far plane.
layout(location = YX_LOC_POSITION) in vec3 a_position;
out vec3 v_direction;

void main() {
    v_direction = a_position;
    vec4 view = g_mCamWorldToView * vec4(a_position, 0.0);
    vec4 clip = g_mViewToProject * vec4(view.xyz, 1.0);
    yx_Emit(clip.xyww);
}
