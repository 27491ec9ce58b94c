// Vertex prelude: shared by every vertex program, after the register block
// and the aliases the packer writes. Positions are clip space with y up and
// depth 0..1; the device adds the half-pixel offset and the depth remap.

// Attribute locations of the device's vertex declarations.
#define YX_LOC_POSITION 0
#define YX_LOC_BLENDWEIGHT 1
#define YX_LOC_BLENDINDICES 2
#define YX_LOC_NORMAL 3
#define YX_LOC_COLOR0 4
#define YX_LOC_COLOR1 5
#define YX_LOC_TEXCOORD0 6
#define YX_LOC_TEXCOORD1 7
#define YX_LOC_TANGENT 14
#define YX_LOC_BINORMAL 15

// Packed normals and tangents of the "_Console" layouts arrive as signed
// normalised 10-10-10-2 vectors (the device reads them as such): the unused
// two-bit w is dropped here.
vec3 yx_PackedVector(vec4 v) { return v.xyz; }

// Writes the position and the distance to each user clip plane; the device
// enables plane i per bit i of its clip-plane switch.
void yx_Emit(vec4 position) {
    gl_Position = position;
    gl_ClipDistance[0] = dot(g_vClipPlane0, position);
    gl_ClipDistance[1] = dot(g_vClipPlane1, position);
    gl_ClipDistance[2] = dot(g_vClipPlane2, position);
    gl_ClipDistance[3] = dot(g_vClipPlane3, position);
    gl_ClipDistance[4] = dot(g_vClipPlane4, position);
    gl_ClipDistance[5] = dot(g_vClipPlane5, position);
}

// A screen quad's corner (0..1, y down) in clip space.
vec4 yx_ScreenCorner(vec2 corner) { return vec4(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0); }
