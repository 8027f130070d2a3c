#version 450
// What the shared GPU canvas shaders leave to the API, for Vulkan: clip space points down,
// parameters are push constants, textures sit in descriptor set 0.
#define VERTEX_ID gl_VertexIndex
#define VARYING(n) layout(location = n)
#define PARAMS_BEGIN layout(push_constant) uniform Params {
#define PARAMS_END } params;
#define TEXTURE(b, name) layout(set = 0, binding = b) uniform sampler2D name
#define Y_SIGN -1.0
#line 1
