// One instance of the GPU canvas per unit quad (a 4-vertex triangle strip), positions in device
// pixels. The including backend defines before this source: VERTEX_ID (gl_VertexID or
// gl_VertexIndex), VARYING(n) (a location qualifier or nothing), PARAMS_BEGIN / PARAMS_END (a
// uniform struct or a push-constant block named `params`) and Y_SIGN (1.0 when clip space points
// up, -1.0 when it points down).

PARAMS_BEGIN
    vec2 viewport; // device pixels of the target
PARAMS_END

layout(location = 0) in vec4 i_rect;
layout(location = 1) in vec4 i_radii;
layout(location = 2) in vec4 i_data;
layout(location = 3) in vec4 i_color;
layout(location = 4) in vec4 i_paint;
layout(location = 5) in vec4 i_extra;
layout(location = 6) in vec4 i_clip;

VARYING(0) out vec2 v_pos;
VARYING(1) flat out vec4 v_rect;
VARYING(2) flat out vec4 v_radii;
VARYING(3) flat out vec4 v_data;
VARYING(4) flat out vec4 v_color;
VARYING(5) flat out vec4 v_paint;
VARYING(6) flat out vec4 v_extra;
VARYING(7) flat out vec4 v_clip;

void main() {
    vec2 corner = vec2(float(VERTEX_ID & 1), float(VERTEX_ID >> 1));
    vec2 pos = i_rect.xy + corner * i_rect.zw;
    v_pos = pos;
    v_rect = i_rect;
    v_radii = i_radii;
    v_data = i_data;
    v_color = i_color;
    v_paint = i_paint;
    v_extra = i_extra;
    v_clip = i_clip;
    gl_Position = vec4(pos.x / params.viewport.x * 2.0 - 1.0, Y_SIGN * (1.0 - pos.y / params.viewport.y * 2.0), 0.0, 1.0);
}
