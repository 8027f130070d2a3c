#version 450
// Device-pixel triangles with a texture coordinate and a premultiplied colour.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
layout(push_constant) uniform View { vec2 size; } view;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;
void main() {
    v_uv = uv;
    v_color = color;
    gl_Position = vec4(position / view.size * 2.0 - 1.0, 0.0, 1.0);
}
