// A small builder over PresetRecord for writing sounds as Init plus what differs.
#pragma once

#include "quillkit/src/presets/preset_record.h"

namespace orvel::presets {

// Collects one sound by writing each call straight into the record r and returning the builder, so
// calls can be chained. There is no final build step: r is the result at every point of the chain.
// Values are stored as given, without a range check, and enumerations are narrowed to uint8_t.
// When two calls write the same field, the later one wins, which matters for eq and low_shelf
// because they share the low gain and the mix.
struct SoundBuilder {
    // Starts with PresetRecord's own defaults, so a field that no call touches keeps them.
    PresetRecord r;

    // Grain shape: rise (ms), decay factor (bandwidth scale), length (ms).
    SoundBuilder& grain(float rise, float decay, float length) {
        r.rise = rise, r.grain_decay = decay, r.length = length;
        return *this;
    }
    // The comma operator runs the assignment first and then yields *this, so the return type stays
    // a builder reference rather than the assigned float.
    SoundBuilder& octave(float o) { return r.octave = o, *this; }
    SoundBuilder& vowel(float x, float y) { return r.vowel_x = x, r.vowel_y = y, *this; }
    SoundBuilder& formant_db(float a, float b, float c, float d, float e) {
        r.formant_db = {a, b, c, d, e};
        return *this;
    }
    SoundBuilder& formant_hz(float a, float b, float c, float d, float e) {
        r.formant_freq = {a, b, c, d, e};
        return *this;
    }
    SoundBuilder& vibrato(float rate, float depth) { return r.vib_rate = rate, r.vib_depth = depth, *this; }
    SoundBuilder& jitter(float j) { return r.jitter = j, *this; }
    SoundBuilder& breath(float b) { return r.breath = b, *this; }
    SoundBuilder& glide(float g) { return r.glide = g, *this; }
    SoundBuilder& spread(float s) { return r.spread = s, *this; }
    // The release argument is rel because a parameter called r would hide the record.
    SoundBuilder& amp(float a, float d, float s, float rel) {
        r.attack = a, r.decay = d, r.sustain = s, r.release = rel;
        return *this;
    }
    SoundBuilder& mod_env(float a, float d, float s, float rel) {
        r.mod_env_attack = a, r.mod_env_decay = d, r.mod_env_sustain = s, r.mod_env_release = rel;
        return *this;
    }
    // Index 0 is the first LFO. Its sync and delay are left as they were.
    SoundBuilder& lfo1(float rate, LfoShape shape) {
        r.lfo_rate[0] = rate, r.lfo_shape[0] = static_cast<uint8_t>(shape);
        return *this;
    }
    SoundBuilder& lfo2(float rate, LfoShape shape) {
        r.lfo_rate[1] = rate, r.lfo_shape[1] = static_cast<uint8_t>(shape);
        return *this;
    }
    SoundBuilder& width(float w) { return r.width = w, *this; }
    // Takes decibels, not a linear factor: a linear gain of 0.5 is about -6.02 here.
    SoundBuilder& gain(float db) { return r.gain_db = db, *this; }

    // Effects (the rest of each effect keeps its built-in default).
    SoundBuilder& dist(float drive, float tone, float mix, DistShape shape = DistShape::Soft) {
        auto& e = r.effects;
        e.dist_drive = drive, e.dist_tone = tone, e.dist_mix = mix,
        e.dist_shape = static_cast<uint8_t>(shape);
        return *this;
    }
    SoundBuilder& chorus(float rate, float depth, float mix, uint8_t voices = 2) {
        auto& e = r.effects;
        e.chorus_rate = rate, e.chorus_depth = depth, e.chorus_mix = mix, e.chorus_voices = voices;
        return *this;
    }
    SoundBuilder& flanger(float rate, float depth, float feedback, float mix) {
        auto& e = r.effects;
        e.flanger_rate = rate, e.flanger_depth = depth, e.flanger_feedback = feedback, e.flanger_mix = mix;
        return *this;
    }
    SoundBuilder& delay(float time, float feedback, float mix, DelayType type = DelayType::Digital) {
        auto& e = r.effects;
        e.delay_time = time, e.delay_feedback = feedback, e.delay_mix = mix;
        e.delay_type = static_cast<uint8_t>(type);
        return *this;
    }
    SoundBuilder& reverb(float size, float damp, float mix, ReverbType type = ReverbType::Room) {
        auto& e = r.effects;
        e.reverb_size = size, e.reverb_damp = damp, e.reverb_mix = mix,
        e.reverb_type = static_cast<uint8_t>(type);
        return *this;
    }
    SoundBuilder& filter(FilterMode mode, float cutoff, float res, float mix) {
        auto& e = r.effects;
        e.fxfilter_mode = static_cast<uint8_t>(mode), e.fxfilter_cutoff = cutoff, e.fxfilter_res = res;
        e.fxfilter_mix = mix;
        return *this;
    }
    // Leaves eq_low_cut alone. After low_shelf(3), a call with low_gain 0 puts the low gain back
    // to 0, so the order of the two calls matters.
    SoundBuilder& eq(float low_gain, float mid_freq, float mid_gain, float high_gain, float mix = 1.0f) {
        auto& e = r.effects;
        e.eq_low_gain = low_gain, e.eq_mid_freq = mid_freq, e.eq_mid_gain = mid_gain,
        e.eq_high_gain = high_gain;
        e.eq_mix = mix;
        return *this;
    }
    // A low shelf at the built-in corner: the low end of the basses.
    SoundBuilder& low_shelf(float gain) {
        // The mix is raised too, so the shelf applies in full whatever mix was set before. Mid and
        // high gains from an earlier eq call stay and are then heard at full mix as well.
        r.effects.eq_low_gain = gain, r.effects.eq_mix = 1.0f;
        return *this;
    }
    // The EQ's low cut, under the lowest notes: what a note-on leaves below them.
    SoundBuilder& low_cut(float hz) { return r.effects.eq_low_cut = hz, *this; }
    SoundBuilder& rotary(RotarySpeed speed, float mix) {
        r.effects.rotary_speed = static_cast<uint8_t>(speed), r.effects.rotary_mix = mix;
        return *this;
    }
};

} // namespace orvel::presets
