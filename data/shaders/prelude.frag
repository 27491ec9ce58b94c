// Pixel prelude: shared by every pixel program, after the register block,
// the samplers and the aliases the packer writes. The device applies the
// alpha test to the first output after the program's own main.

float yx_Saturate(float x) { return clamp(x, 0.0, 1.0); }
vec3 yx_Saturate(vec3 x) { return clamp(x, vec3(0.0), vec3(1.0)); }
