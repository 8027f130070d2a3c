// Coverage and paint of one GPU canvas instance, premultiplied for "over" blending. The including
// backend defines VARYING(n) and TEXTURE(binding, name) (a sampler2D uniform, with a binding for
// the backends that need one): binding 0 is the R8 glyph atlas, 1 the RGBA32F gradient table,
// 2 the R8 path mask texture.

TEXTURE(0, atlas);
TEXTURE(1, gradients);
TEXTURE(2, masks);

VARYING(0) in vec2 v_pos;
VARYING(1) flat in vec4 v_rect;
VARYING(2) flat in vec4 v_radii;
VARYING(3) flat in vec4 v_data;
VARYING(4) flat in vec4 v_color;
VARYING(5) flat in vec4 v_paint;
VARYING(6) flat in vec4 v_extra;
VARYING(7) flat in vec4 v_clip;

layout(location = 0) out vec4 o_color;

// The radius of the corner whose quadrant p (relative to the box centre) lies in.
float corner_radius(vec2 q, vec4 r) {
    return q.x >= 0.0 ? (q.y >= 0.0 ? r.z : r.y) : (q.y >= 0.0 ? r.w : r.x);
}

// Signed distance from a rounded box (negative inside).
float box_distance(vec2 p, vec2 centre, vec2 half_size, vec4 r) {
    vec2 q0 = p - centre;
    float rad = corner_radius(q0, r);
    vec2 q = abs(q0) - half_size + rad;
    return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - rad;
}

// Area of the pixel at p covered by the box within the clip rectangle: exact where the corner is
// square, from the distance where it is rounded (and never more than the square box covers, for
// boxes thinner than a pixel).
float box_coverage(vec2 p, vec4 box, vec4 r) {
    vec2 lo = max(max(box.xy, v_clip.xy), p - 0.5);
    vec2 hi = min(min(box.xy + box.zw, v_clip.zw), p + 0.5);
    vec2 span = clamp(hi - lo, 0.0, 1.0);
    float square = span.x * span.y;
    vec2 half_size = box.zw * 0.5;
    vec2 centre = box.xy + half_size;
    if (corner_radius(p - centre, r) <= 0.0) return square;
    return min(square, clamp(0.5 - box_distance(p, centre, half_size, r), 0.0, 1.0));
}

vec4 gradient_color(vec2 p) {
    int row = int(v_extra.y);
    int n = int(v_extra.z);
    vec2 d = v_paint.zw - v_paint.xy;
    float len2 = dot(d, d);
    float t = len2 > 0.0 ? clamp(dot(p - v_paint.xy, d) / len2, 0.0, 1.0) : 1.0;
    vec4 prev = texelFetch(gradients, ivec2(0, row), 0);
    float prev_offset = texelFetch(gradients, ivec2(1, row), 0).x;
    if (t <= prev_offset) return prev;
    for (int i = 1; i < n; ++i) {
        vec4 c = texelFetch(gradients, ivec2(2 * i, row), 0);
        float o = texelFetch(gradients, ivec2(2 * i + 1, row), 0).x;
        if (t <= o) {
            float f = o > prev_offset ? (t - prev_offset) / (o - prev_offset) : 1.0;
            return mix(prev, c, f);
        }
        prev = c;
        prev_offset = o;
    }
    return prev;
}

void main() {
    int kind = int(v_extra.x);
    vec2 p = v_pos;
    float coverage = 0.0;
    if (kind == 0) {
        coverage = box_coverage(p, v_data, v_radii);
    } else if (kind == 1) {
        float w = v_extra.w;
        vec4 inner = vec4(v_data.xy + w, max(v_data.zw - 2.0 * w, 0.0));
        float m = min(inner.z, inner.w) * 0.5;
        vec4 ir = min(max(v_radii - w, 0.0), vec4(m));
        coverage = box_coverage(p, v_data, v_radii);
        if (inner.z > 0.0 && inner.w > 0.0) coverage -= box_coverage(p, inner, ir);
        coverage = max(coverage, 0.0);
    } else if (kind == 2) {
        // Logical units relative to the box centre; data: box width, height, scale, pad.
        vec2 half_size = v_data.xy * 0.5;
        vec2 q = (p - v_paint.xy) / v_data.z - v_data.w - half_size;
        float d = box_distance(q, vec2(0.0), half_size, v_radii);
        float blur = v_extra.w;
        float t = clamp((d + blur) / (2.0 * blur), 0.0, 1.0);
        coverage = floor((1.0 - t * t * (3.0 - 2.0 * t)) * 255.0 + 0.5) / 255.0;
    } else {
        ivec2 texel = ivec2(v_data.xy + floor(p - v_rect.xy));
        coverage = v_data.z > 0.5 ? texelFetch(masks, texel, 0).r : texelFetch(atlas, texel, 0).r;
    }
    if (kind >= 2) {
        // The clip rectangle's own anti-aliased edges (the scissor holds its whole pixels; boxes
        // meet the clip exactly above).
        vec2 clip_span = clamp(min(v_clip.zw, p + 0.5) - max(v_clip.xy, p - 0.5), 0.0, 1.0);
        coverage *= clip_span.x * clip_span.y;
    }
    vec4 c = v_extra.y >= 0.0 && kind != 2 ? gradient_color(p) : v_color;
    o_color = vec4(c.rgb * c.a, c.a) * coverage;
}
