#include "src/lib/orvel_plugin.h"

#include <numbers>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "framework/numeric.h"
#include "quillkit/src/effects/chain/update_chain.h"
#include "quillkit/src/osc_buffer/voice_snapshot.h"
#include "quillkit/src/params/lfo/lfo_params.h"
#include "quillkit/src/params/smoother_set.h"
#include "quillkit/src/params/velocity/velocity_params.h"
#include "quillkit/src/presets/factory.h"
#include "src/dsp/fast_math.h"
#include "src/dsp/modulation.h"
#include "src/dsp/vector_width.h"

namespace orvel {

namespace {

// Flush-to-zero and denormals-are-zero for the duration of a call.
class FlushDenormals {
  public:
    // Written only when it differs: a host that keeps them on costs no write of the register.
    FlushDenormals() : saved_(_mm_getcsr()) {
        if ((saved_ & kFlags) != kFlags) _mm_setcsr(saved_ | kFlags);
    }
    ~FlushDenormals() {
        if ((saved_ & kFlags) != kFlags) _mm_setcsr(saved_);
    }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

  private:
    static constexpr unsigned kFlags = 0x8040u; // FTZ, DAZ
    unsigned saved_;
};

// The voices' sum into the chain: 1 / (2 sqrt 2), -9 dB.
constexpr float kStereoScale = 0.35355338f;
// The output stage's fixed make-up gain after the chain (a tuned level).
constexpr float kOutputScale = 2.645f;
// An output sample is held to +-4 (+12 dBFS), so that no fault reaches the speakers at full force.
constexpr float kOutputLimit = 4.0f;

// The DC blocker's corner, 15 Hz, as an angular frequency: 2 pi x 15 in single precision.
constexpr float kDcCornerOmega = 94.24778f;
static_assert(kDcCornerOmega == float(2.0 * std::numbers::pi * 15.0));

// The steal and choke fades take 3 ms; the expression smoother's time constant is 5 ms.
constexpr float kStealFadeSeconds = 0.003f;
constexpr float kChokeFadeSeconds = 0.003f;
constexpr float kExpressionSeconds = 0.005f;

// The tempo when the host gives none.
constexpr float kDefaultTempo = 120.0f;

// The waiting note of a stolen voice starts now.
void take_over_pending(SynthVoice& v) {
    const VoiceStart start = *v.pending_start;
    const bool released = v.pending_released;
    v.pending_start.reset();
    v.steal_fade_level = 1.0f;
    v.pending_released = false;
    v.start(start);
    if (released) v.key_released = true;
    v.fade_gain = 1.0f;
}

} // namespace

size_t choose_voice_to_steal(const std::array<SynthVoice, kVoiceCount>& voices) {
    // Lexicographic: no pending start first, released first, lower Env 1 level among
    // released (IEEE total order), older stamp, lower index.
    auto total_order_key = [](float x) {
        int32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits < 0 ? bits ^ INT32_MAX : bits; // monotone in the total order
    };
    auto before = [&](const SynthVoice& a, const SynthVoice& b) {
        const bool ap = a.pending_start.has_value(), bp = b.pending_start.has_value();
        if (ap != bp) return !ap;
        if (a.key_released != b.key_released) return a.key_released;
        if (a.key_released) {
            const int32_t ka = total_order_key(a.env1.level), kb = total_order_key(b.env1.level);
            if (ka != kb) return ka < kb;
        }
        return a.note_stamp < b.note_stamp;
    };
    size_t best = 0;
    for (size_t i = 1; i < voices.size(); ++i)
        if (before(voices[i], voices[best])) best = i;
    return best;
}

OrvelPlugin::OrvelPlugin()
    : params_(SynthParams::default_params()), window_(EditorWindowState::create(900.0f, 580.0f)),
      redraw_(std::make_shared<std::atomic<bool>>(true)), note_queue_(std::make_shared<NoteQueue>()),
      scope_(std::make_shared<OscBuffer>()),
      voice_snapshot_(std::make_shared<PublishedValues>(VoiceSnapshot::kCount)),
      source_values_(std::make_shared<PublishedValues>(kModSourceCount)),
      dest_sums_(std::make_shared<PublishedValues>(kModDestCells)), vector_width_(dsp::vector_width()),
      frame_(std::make_unique<SampleFrame>(*params_)), pedal_(44100.0f) {
    voices_.fill(SynthVoice{});
    // Hosts stop calling process when stopped or suspended: what they set or load meanwhile
    // asks the open editor for a frame of its own.
    params_->changes.raise_on_change(redraw_);
}

OrvelPlugin::~OrvelPlugin() = default;

std::unique_ptr<fw::Editor> OrvelPlugin::editor() {
    return create_host_editor(EditorHandles{params_, note_queue_, scope_, voice_snapshot_, source_values_,
                                            dest_sums_, window_, redraw_});
}

bool OrvelPlugin::initialize(float sample_rate, uint32_t) {
    // Nothing downstream (chain, choke step, DC blocker, smoothers) can use such a rate.
    if (!std::isfinite(sample_rate) || !(sample_rate > 0.0f)) return false;
    sample_rate_ = sample_rate;
    rates_ = BlockRates::of(sample_rate);
    chain_ = std::make_unique<FxChain>(sample_rate);
    dc_coefficient_ = std::exp(-kDcCornerOmega / sample_rate);
    pedal_.set_sample_rate(sample_rate);
    fw::prepare_params(params_->param_map(), sample_rate);
    read_changes_ = chain_read_changes_ = kNothingRead; // the smoothers were reset, the chain is new
    return true;
}

void OrvelPlugin::reset() {
    FlushDenormals ftz;
    if (chain_) chain_->reset();
    controllers_.reset();
    pedal_.pedal = 0.0f;
    pedal_.latch = 0.0f;
    controllers_reset_ = true;
}

// ---------------------------------------------------------------- notes

void OrvelPlugin::note_on(uint8_t note, float velocity) {
    velocity = num::clamp(velocity, 0.0f, 1.0f);
    size_t index = kVoiceCount;
    for (size_t i = 0; i < kVoiceCount; ++i) {
        if (!voices_[i].active) {
            index = i;
            break;
        }
    }
    const bool steal = index == kVoiceCount;
    if (steal) index = choose_voice_to_steal(voices_);

    ++note_counter_;
    std::optional<float> glide_from;
    if (params_->glide->value() > 0.0f && last_note_frequency_) glide_from = last_note_frequency_;
    const VoiceStart start{glide_from, note_counter_, velocity, velocity_curve(params_->vel, velocity), note};

    SynthVoice& v = voices_[index];
    if (steal) {
        if (!v.pending_start) v.steal_fade_level = 1.0f;
        v.pending_start = start;
        v.pending_released = false;
    } else {
        v.start(start);
    }
    last_note_frequency_ = dsp::midi_note_hz(note);
    note_queue_->held_notes().set(note);
}

void OrvelPlugin::note_off(uint8_t note) {
    for (SynthVoice& v : voices_) {
        if (v.active && !v.key_released && v.note == note) v.key_released = true;
        if (v.pending_start && v.pending_start->note == note) v.pending_released = true;
    }
    note_queue_->held_notes().clear(note);
}

void OrvelPlugin::choke_note(uint8_t note) {
    for (SynthVoice& v : voices_) {
        const bool matches = v.active && (v.pending_start ? v.pending_start->note == note : v.note == note);
        if (!matches) continue;
        if (!v.choke_fading) {
            v.choke_fading = true;
            v.choke_fade_level = v.fade_gain;
        }
        v.pending_start.reset();
        v.steal_fade_level = 1.0f;
        v.pending_released = false;
        v.key_released = true;
    }
    note_queue_->held_notes().clear(note);
}

void OrvelPlugin::apply_actions(NoteActions actions) {
    NoteAction a;
    while (actions.next(a)) {
        switch (a.kind) {
        case NoteActionKind::NoteOn:
            note_on(a.note, a.velocity);
            break;
        case NoteActionKind::NoteOff:
            note_off(a.note);
            break;
        case NoteActionKind::Choke:
            choke_note(a.note);
            break;
        }
    }
}

void OrvelPlugin::apply_event(const fw::Event& e) {
    if (fw::is_param_event(e)) {
        fw::apply_param_event(e);
        return;
    }
    apply_actions(handle_note_event(controllers_, e));
}

void OrvelPlugin::drain_note_queue() {
    // Never waits: when the editor holds the lock, its notes wait for a later block.
    note_queue_->try_drain([this](const GuiNoteEvent& e) {
        if (e.kind == GuiNoteEvent::kNoteOn)
            note_on(e.note, e.velocity);
        else
            note_off(e.note);
    });
}

void OrvelPlugin::silence_all_voices() {
    for (SynthVoice& v : voices_) {
        v.active = false;
        v.pending_start.reset();
        v.steal_fade_level = 1.0f;
        v.pending_released = false;
    }
}

// ---------------------------------------------------------------- process

// What one sample reads from the parameters and the controllers, the same for every
// voice. It is kept from sample to sample: a refresh reads it all (every smoother one
// sample on, every unsmoothed value), a step moves only the smoothers that are moving and
// what follows from them.
struct OrvelPlugin::SampleFrame {
    explicit SampleFrame(SynthParams& p) {
        VoiceParams::link_smoothed(p, voice, voice_smoothers);
        level_smoothers.add(*p.spread, mod.spread);
        level_smoothers.add(*p.width, width);
        level_smoothers.add(*p.gain, gain);
        link_env_smoothed(p.env1, env1, env_smoothers);
        link_env_smoothed(p.env2, env2, env_smoothers);
        lfo_smoothers.add(*p.lfo1.rate, lfo_rates[0]);
        lfo_smoothers.add(*p.lfo2.rate, lfo_rates[1]);
        ModMatrix::link_amounts(p.mod, routes, route_smoothers);
        FxSampleParams::link_smoothed(p.fx, fx, fx_smoothers);
    }
    SampleFrame(const SampleFrame&) = delete; // the smoothers point into it
    SampleFrame& operator=(const SampleFrame&) = delete;

    VoiceParams voice;
    float width = 0.0f, gain = 0.0f;
    EnvValues env1, env2;
    std::array<float, 2> lfo_rates{};
    RouteSlots routes;
    RouteSlots compiled_routes; // the routes the program was compiled from
    // LFOs, routes compiled from `routes`, bend, spread; the controllers are set after
    // the pedal's step.
    VoiceModFrame mod;
    FxSampleParams fx;

    SmootherSet voice_smoothers, level_smoothers, env_smoothers, lfo_smoothers, route_smoothers, fx_smoothers;

    bool moving() const {
        return voice_smoothers.moving() || level_smoothers.moving() || env_smoothers.moving() ||
               lfo_smoothers.moving() || route_smoothers.moving() || fx_smoothers.moving();
    }
};

// The newest voice's sources and sums: what the editor is shown and what the effect
// routes read. Until that voice is processed, the block's controller sources.
struct OrvelPlugin::Capture {
    std::optional<uint64_t> newest_stamp;
    ModSourceValues sources{};         // the block's controller sources
    size_t newest_voice = kVoiceCount; // its index once it has been processed in this block
    // Whether the newest voice's step works out all of its sources: in every sample while
    // effect routes read them, else in the block's last (the editor shows them).
    bool every_source = false;

    [[gnu::always_inline]] bool is_newest(const SynthVoice& v) const {
        return newest_stamp && v.note_stamp == *newest_stamp;
    }
    // Whether voice v's step at sample i of a block whose last is `last` works out all of its
    // sources.
    [[gnu::always_inline]] bool wants_sources(const SynthVoice& v, uint32_t i, uint32_t last) const {
        return is_newest(v) && (every_source || i == last);
    }
};

namespace {

// The host's tempo, or the default when it gives none or one that is not finite.
float host_tempo(const fw::Transport& transport) {
    if (!transport.has_tempo) return kDefaultTempo;
    const float t = static_cast<float>(transport.tempo);
    return std::isfinite(t) ? t : kDefaultTempo;
}

// The sources that come from the controllers and the pedal; the voice sources stay 0.
ModSourceValues controller_sources(const ControllerState& c, const PedalSmoother& pedal) {
    ModSourceValues s{};
    s[ModSource::ModWheel] = c.mod_wheel;
    s[ModSource::PitchBend] = c.pitch_bend;
    s[ModSource::Aftertouch] = c.aftertouch;
    s[ModSource::Breath] = c.breath;
    s[ModSource::Pedal] = pedal.pedal;
    s[ModSource::PedalLatch] = pedal.latch;
    return s;
}

// The steal fade: a smoothstep down over 3 ms while a note waits, then the waiting note
// takes over. Sets the voice's fade gain.
[[gnu::always_inline]] inline void advance_steal_fade(SynthVoice& v, float step, float sample_rate) {
    float fade = 1.0f;
    if (v.pending_start) {
        if (std::isfinite(sample_rate)) v.steal_fade_level -= step;
        if (sample_rate > 0.0f && v.steal_fade_level > 0.0f) {
            const float l = v.steal_fade_level;
            fade = (3.0f - 2.0f * l) * l * l;
        } else {
            take_over_pending(v);
            fade = 1.0f;
        }
    }
    v.fade_gain = fade;
}

// The choke fade: a linear ramp down; returns this sample's gain.
[[gnu::always_inline]] inline float advance_choke_fade(SynthVoice& v, float step) {
    if (!v.choke_fading) return 1.0f;
    v.choke_fade_level -= step;
    return v.choke_fade_level > 0.0f ? v.choke_fade_level : 1.0f;
}

// Both envelopes, and the end of the note: a finished choke or a released note whose
// amplitude envelope is done. Returns false when the voice fell silent; a waiting note
// takes over instead.
[[gnu::always_inline]] inline bool advance_envelopes(SynthVoice& v, const EnvValues& env1,
                                                     const EnvValues& env2, float envelope_dt) {
    v.env1.step(v.key_released, env1, envelope_dt);
    const bool ends = (v.choke_fading && v.choke_fade_level <= 0.0f) ||
                      (v.key_released && v.env1.stage == EnvelopeStage::Idle);
    if (ends) {
        if (!v.pending_start) {
            v.active = false;
            return false;
        }
        take_over_pending(v);
        v.fade_gain = 1.0f;
    }
    v.env2.step(v.key_released, env2, envelope_dt);
    return true;
}

// The voices' sum as a mid/side pair of the given width, scaled for the chain.
[[gnu::always_inline]] inline StereoPair stereo_image(StereoPair sum, float width) {
    const float ls = sum.left * kStereoScale, rs = sum.right * kStereoScale;
    const float mid = (ls + rs) * 0.5f;
    const float side = (ls - rs) * 0.5f * width;
    return {mid + side, mid - side};
}

// An output sample: 0 when not finite, else held to the limit (x is no NaN there, so the
// plain min and max hold it).
float bounded_output(float x) {
    return std::isfinite(x) ? std::min(std::max(x, -kOutputLimit), kOutputLimit) : 0.0f;
}

} // namespace

void OrvelPlugin::apply_preset_switch() {
    // Silences everything at once when a sound was applied or the preset changed.
    const int32_t preset = params_->preset->value();
    const uint8_t index = (preset >= 1 && size_t(preset) < presets::kFactoryPresetCount)
                              ? static_cast<uint8_t>(preset)
                              : uint8_t{0};
    // Read first: the exchange is taken only when the editor raised it.
    const bool flag =
        params_->preset_applied.load(std::memory_order_relaxed) && params_->preset_applied.exchange(false);
    const uint8_t previous = last_preset_index_;
    last_preset_index_ = index;
    const bool switched = previous == kNoPresetSeen ? flag : (flag || index != previous);
    if (switched) {
        silence_all_voices();
        chain_->reset();
    }
}

bool OrvelPlugin::any_voice_active() const {
    for (const SynthVoice& v : voices_)
        if (v.active) return true;
    return false;
}

OrvelPlugin::Capture OrvelPlugin::begin_capture() const {
    Capture c;
    for (const SynthVoice& v : voices_)
        if (v.active && (!c.newest_stamp || v.note_stamp > *c.newest_stamp)) c.newest_stamp = v.note_stamp;
    c.sources = controller_sources(controllers_, pedal_);
    return c;
}

OrvelPlugin::BlockRates OrvelPlugin::BlockRates::of(float sr) {
    BlockRates r;
    r.sample_rate = sr;
    r.sample_period = 1.0f / sr;
    r.steal_step = 1.0f / num::fmax(kStealFadeSeconds * sr, 1.0f);
    r.choke_step = 1.0f / (kChokeFadeSeconds * sr);
    r.output_coeff = std::exp(-1.0f / (kExpressionSeconds * sr));
    r.envelope_dt = Envelope::period_of(sr);
    return r;
}

bool OrvelPlugin::values_changed(float tempo) {
    // Taken before the values are read: a set that lands after it counts for the next block.
    const uint64_t changes = params_->changes.get();
    const bool changed = changes != read_changes_ || tempo != read_tempo_;
    read_changes_ = changes;
    read_tempo_ = tempo;
    return changed;
}

void OrvelPlugin::refresh_frame(float tempo) {
    SynthParams& p = *params_;
    SampleFrame& f = *frame_;
    ++f.mod.epoch;
    f.voice_smoothers.step_all();
    f.voice.read_codes(p);
    f.level_smoothers.step_all();
    f.env_smoothers.step_all();
    f.lfo_smoothers.step_all();
    f.mod.lfos = {lfo_frame_at_rate(p.lfo1, f.lfo_rates[0], tempo, sample_rate_),
                  lfo_frame_at_rate(p.lfo2, f.lfo_rates[1], tempo, sample_rate_)};
    ModMatrix::read_slots(p.mod, f.routes);
    f.route_smoothers.step_all();
    f.fx_smoothers.step_all();
    f.fx.read_codes(p.fx);
    f.fx.apply_sync(p.fx, tempo);
    f.mod.sample_period = 1.0f / sample_rate_;
    // The bend range is in semitones.
    const float bend = std::exp2(static_cast<float>(p.bend->value()) * controllers_.pitch_bend / 12.0f);
    // The voices' caches stay while the routes and the bend stay (most blocks).
    if (f.routes != f.compiled_routes || bend != f.mod.bend_ratio) {
        compile_routes();
        f.mod.bend_ratio = bend;
    }
}

void OrvelPlugin::compile_routes() {
    SampleFrame& f = *frame_;
    f.compiled_routes = f.routes;
    f.mod.program = RouteProgram::compile(f.routes);
    f.mod.changed();
}

[[gnu::always_inline]] inline void OrvelPlugin::step_frame(float tempo) {
    SynthParams& p = *params_;
    SampleFrame& f = *frame_;
    bool moved = f.voice_smoothers.step_moving();
    moved |= f.level_smoothers.step_moving();
    moved |= f.env_smoothers.step_moving();
    if (f.lfo_smoothers.step_moving()) {
        moved = true;
        f.mod.lfos = {lfo_frame_at_rate(p.lfo1, f.lfo_rates[0], tempo, sample_rate_),
                      lfo_frame_at_rate(p.lfo2, f.lfo_rates[1], tempo, sample_rate_)};
    }
    if (f.route_smoothers.step_moving()) {
        moved = true;
        compile_routes();
    }
    if (f.fx_smoothers.step_moving()) {
        moved = true;
        f.fx.apply_sync(p.fx, tempo);
    }
    if (moved) ++f.mod.epoch;
}

// A voice's run as rendered, before its gains: its samples and their gains in parts of
// equal gains (a step's own sample, the samples it holds for, and the steps after it that give
// the same gains, to the bit), so that the gains are applied in long vector loops.
struct OrvelPlugin::VoiceRun {
    struct Part {
        uint32_t length;
        std::array<float, 5> gains; // amp, fade, choke, left, right
    };
    std::array<float, kRunLength> x;
    std::array<Part, kRunLength> parts;
    uint32_t count = 0;    // of parts
    uint32_t offset = 0;   // its first sample's in the run's sums
    float velocity = 0.0f; // the voice's curved velocity then

    [[gnu::always_inline]] void add_part(uint32_t length, std::array<float, 5> gains) {
        if (count > 0 && std::bit_cast<std::array<uint32_t, 5>>(gains) ==
                             std::bit_cast<std::array<uint32_t, 5>>(parts[count - 1].gains))
            parts[count - 1].length += length;
        else
            parts[count++] = {length, gains};
    }
    [[gnu::always_inline]] void add_into(float* sums_left, float* sums_right) const {
        float* const out_left = sums_left + offset;
        float* const out_right = sums_right + offset;
        uint32_t j = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const auto [amp, fade, choke, left, right] = parts[k].gains;
            for (const uint32_t part_end = j + parts[k].length; j < part_end; ++j) {
                const float out = amp * x[j] * velocity * fade * choke;
                out_left[j] += out * left;
                out_right[j] += out * right;
            }
        }
    }
};

// What the voices' render over a run of samples shares, and its voice runs.
struct OrvelPlugin::VoiceLoop {
    const SampleFrame& frame;
    const BlockRates& rates;
    Capture& capture;
    uint32_t first, end; // the run's samples of the block
    uint32_t last;       // the block's last sample
    // A voice's run goes into the sums only after the next one (of either voice) rendered: its
    // last samples' stores are done by then (a vector load of stores still under way waits for
    // all of them), and the sums still take the runs in the same order. `pending`: the run
    // waiting to go in.
    std::array<VoiceRun, 2> runs; // (their samples are not cleared: each run writes its own)
    VoiceRun* pending = nullptr;

    [[gnu::always_inline]] VoiceLoop(const SampleFrame& f, const BlockRates& r, Capture& c, uint32_t first,
                                     uint32_t end, uint32_t last)
        : frame(f), rates(r), capture(c), first(first), end(end), last(last) {}
    VoiceLoop(const VoiceLoop&) = delete;
    VoiceLoop& operator=(const VoiceLoop&) = delete;
    // The run that is not waiting.
    [[gnu::always_inline]] VoiceRun& next_run() { return pending == &runs[0] ? runs[1] : runs[0]; }
    // `run` rendered: the one waiting goes into the sums, and `run` waits.
    [[gnu::always_inline]] void hand_in(VoiceRun& run, float* sums_left, float* sums_right) {
        if (pending) pending->add_into(sums_left, sums_right);
        pending = &run;
    }
    [[gnu::always_inline]] void finish(float* sums_left, float* sums_right) const {
        if (pending) pending->add_into(sums_left, sums_right);
    }
};

// Inlined into the voice loop's builds for AVX-512, AVX2 and the baseline (the engine runs
// the widest the processor takes), with the voice's render inlined, so that the grain sum's
// vector code takes the build's width; all builds give the same results. A whole run of all
// voices goes through one call (at small blocks a call per voice was a good part of a block's
// cost).
//
// The voice goes run by run: its control steps over the run (step_controls), its render of
// the run in one call, and the run into the sums.
template <int W> [[gnu::always_inline]] inline void OrvelPlugin::render_voice(size_t n, VoiceLoop& loop) {
    SynthVoice& v = voices_[n];
    VoiceModCache& cache = mod_caches_[n];
    static_assert(kRunLength <= GrainBank::kMaxRun);
    for (uint32_t i = loop.first; v.active && i < loop.end;) {
        if (!cache.made_for(v, loop.frame.mod)) make_voice_mod_cache(v, cache, loop.frame.mod);
        VoiceRun& run = loop.next_run();
        const uint32_t from = i;
        i = step_controls(n, loop, run, i);
        if (i == from) break; // silent from its first sample
        v.render_run<W>(loop.frame.voice, cache.step.mod, loop.rates.sample_rate, dc_coefficient_, i - from,
                        run.x.data());
        run.offset = from - loop.first;
        run.velocity = v.curved_velocity;
        loop.hand_in(run, run_left_.data(), run_right_.data());
    }
}

// While no fade runs and no moving route reaches the renderer's record (only the Amp factor
// and the pan move, as with the envelope into Amp), the record holds still over the run: the
// control steps then go first for the whole run and the voice renders it in one call.
// Otherwise a sample's control step and its render alternate. A step that holds (sustain, no
// LFO read) stands for the samples after it until the frame moves: those take no step of their
// own, in this run or the next (the next block's, at small blocks).
[[gnu::always_inline]] inline uint32_t OrvelPlugin::step_controls(size_t n, VoiceLoop& loop, VoiceRun& run,
                                                                  uint32_t i) {
    SynthVoice& v = voices_[n];
    const VoiceModCache& cache = mod_caches_[n];
    const VoiceModFrame& mod = loop.frame.mod;
    const bool together = !v.pending_start && !v.choke_fading && !cache.render_moves;
    const uint32_t stop = together ? loop.end : i + 1;
    run.count = 0;
    while (i < stop) {
        // A held step stands unless the voice moved on (an editor's note-off between blocks
        // releases it).
        const bool stands = together && cache.held_at == mod.epoch && voice_modulation_holds(v, cache, mod);
        if (!stands) {
            if (!step_voice(n, loop, run, i)) break; // fell silent
            ++i;
        } else {
            run.add_part(0, {cache.step.amp, v.fade_gain, 1.0f, cache.step.pan[0], cache.step.pan[1]});
        }
        if (loop.capture.is_newest(v)) loop.capture.newest_voice = n;
        if (together && cache.held_at == mod.epoch) {
            hold_voice(n, loop, run, i, stop);
            i = stop;
        }
    }
    return i;
}

// Sample i's whole control step: the fades, the envelopes, the modulation.
[[gnu::always_inline]] inline bool OrvelPlugin::step_voice(size_t n, VoiceLoop& loop, VoiceRun& run,
                                                           uint32_t i) {
    SynthVoice& v = voices_[n];
    VoiceModCache& cache = mod_caches_[n];
    const SampleFrame& f = loop.frame;
    const BlockRates& rates = loop.rates;
    advance_steal_fade(v, rates.steal_step, rates.sample_rate);
    const float choke = advance_choke_fade(v, rates.choke_step);
    if (!advance_envelopes(v, f.env1, f.env2, rates.envelope_dt)) return false;
    // A waiting note that took over is the newest from here on.
    const VoiceModStep& m = modulate_voice(v, cache, f.mod, loop.capture.wants_sources(v, i, loop.last));
    run.add_part(1, {m.amp, v.fade_gain, choke, m.pan[0], m.pan[1]});
    cache.held_at = voice_modulation_holds(v, cache, f.mod) ? f.mod.epoch : VoiceModCache::kNotHeld;
    return true;
}

// While nothing the steps read moves, they give the step at sample i again, to the stretch's
// end. Where the newest voice works out all of its sources (the block's last sample; every
// sample while effect routes read them), the held step gives those alone: the rest of a full
// step would give the same step again.
[[gnu::always_inline]] inline void OrvelPlugin::hold_voice(size_t n, VoiceLoop& loop, VoiceRun& run,
                                                           uint32_t i, uint32_t stop) {
    SynthVoice& v = voices_[n];
    const VoiceModFrame& mod = loop.frame.mod;
    const uint32_t at = loop.capture.every_source ? i : loop.last;
    if (loop.capture.is_newest(v) && at >= i && at < stop) {
        hold_voice_modulation(v, mod, at - i);
        hold_voice_modulation_with_sources(v, mod_caches_[n], mod);
        hold_voice_modulation(v, mod, stop - at - 1);
    } else {
        hold_voice_modulation(v, mod, stop - i);
    }
    run.parts[run.count - 1].length += stop - i;
}

template <int W>
[[gnu::always_inline]] inline bool
OrvelPlugin::render_voices_at(const SampleFrame& f, const BlockRates& rates, Capture& capture, uint32_t first,
                              uint32_t end, uint32_t last) {
    // Voice by voice, each adding into every sample of the run in turn: per sample, the same
    // sum in the same voice order as sample by sample.
    VoiceLoop loop(f, rates, capture, first, end, last);
    for (size_t n = 0; n < kVoiceCount; ++n)
        if (voices_[n].active) render_voice<W>(n, loop);
    loop.finish(run_left_.data(), run_right_.data());
    return any_voice_active();
}

// Every function these reach that takes or returns a vector is always inlined: an out-of-line
// copy would be built for the baseline, which passes a vector wider than its registers another
// way than these builds do. The sanitizer builds, at -O1, where GCC inlines least, crash if one
// is missed.
template <>
[[gnu::target(ORVEL_VECTOR_TARGET_16)]] bool
OrvelPlugin::render_voices_built<16>(const SampleFrame& f, const BlockRates& rates, Capture& capture,
                                     uint32_t first, uint32_t end, uint32_t last) {
    return render_voices_at<16>(f, rates, capture, first, end, last);
}
template <>
[[gnu::target(ORVEL_VECTOR_TARGET_8)]] bool
OrvelPlugin::render_voices_built<8>(const SampleFrame& f, const BlockRates& rates, Capture& capture,
                                    uint32_t first, uint32_t end, uint32_t last) {
    return render_voices_at<8>(f, rates, capture, first, end, last);
}
template <>
bool OrvelPlugin::render_voices_built<4>(const SampleFrame& f, const BlockRates& rates, Capture& capture,
                                         uint32_t first, uint32_t end, uint32_t last) {
    return render_voices_at<4>(f, rates, capture, first, end, last);
}

bool OrvelPlugin::render_voices(const SampleFrame& f, const BlockRates& rates, Capture& capture,
                                uint32_t first, uint32_t end, uint32_t last) {
    switch (vector_width_) {
    case 16:
        return render_voices_built<16>(f, rates, capture, first, end, last);
    case 8:
        return render_voices_built<8>(f, rates, capture, first, end, last);
    default:
        return render_voices_built<4>(f, rates, capture, first, end, last);
    }
}

void OrvelPlugin::apply_effect_routes(FxSampleParams& fx, const SampleFrame& f, const Capture& capture) {
    // The effect destinations follow the newest voice's latest sources, or the block's
    // controllers while it has not sounded in this block.
    const RouteProgram& p = f.mod.program;
    float effect_sums[kFxTargetCount] = {};
    const auto to_effects = [&](uint8_t d, float sum) { effect_sums[d - kFirstFxDest] = sum; };
    if (capture.newest_voice < kVoiceCount)
        p.evaluate(mod_caches_[capture.newest_voice].cells, p.voice_routes, p.count, to_effects);
    else
        p.evaluate(capture.sources, p.voice_routes, p.count, to_effects);
    fx.apply_modulation(params_->fx, effect_sums);
}

void OrvelPlugin::write_outputs(fw::AudioBuffer& buffer, uint32_t first, uint32_t count, float gain,
                                float output_coeff) {
    std::array<float, kRunLength> mono;
    for (uint32_t j = 0; j < count; ++j) {
        // Once on its target the smoother stands still: the step would add 0.
        if (expression_gain_ != controllers_.expression)
            expression_gain_ += (controllers_.expression - expression_gain_) * (1.0f - output_coeff);
        const float g = gain * expression_gain_ * kOutputScale;
        const float out_l = bounded_output(run_left_[j] * g);
        const float out_r = bounded_output(run_right_[j] * g);
        mono[j] = (out_l + out_r) * 0.5f;
        if (buffer.num_channels >= 1) buffer.channels[0][first + j] = out_l;
        if (buffer.num_channels >= 2) buffer.channels[1][first + j] = out_r;
    }
    scope_->push_run(mono.data(), count);
}

fw::ProcessStatus OrvelPlugin::process(fw::AudioBuffer& buffer, const fw::ProcessContext& ctx) {
    if (!chain_) { // never initialized: silence
        for (uint32_t c = 0; c < buffer.num_channels; ++c)
            std::fill_n(buffer.channels[c], buffer.num_samples, 0.0f);
        return fw::ProcessStatus::KeepAlive;
    }
    FlushDenormals ftz;
    const float tempo = host_tempo(ctx.transport);

    // The chain's settings follow the parameters: read again only after one changed.
    const uint64_t changes = params_->changes.get();
    if (changes != chain_read_changes_ || chain_->order_fading()) {
        apply_chain_settings(params_->fx, *chain_);
        chain_read_changes_ = changes;
    }
    publish_rotor_phases(params_->fx, *chain_);
    if (ctx.latency && ctx.latency->exchange(chain_->latency_samples()) && ctx.latency_changed)
        ctx.latency_changed(ctx.user);

    apply_preset_switch();
    Capture capture = begin_capture();
    drain_note_queue();

    const std::span<const fw::Event> events = ctx.events;
    size_t next_event = 0;
    const uint32_t n = buffer.num_samples;
    if (n == 0) {
        // No sample to place them at: apply now, so no note or pedal gets stuck.
        while (next_event < events.size())
            apply_event(events[next_event++]);
    } else {
        const BlockRates& rates = rates_;
        SampleFrame& frame = *frame_;
        // Effects switch on only between blocks: a chain idle now stays idle all block.
        const bool chain_idle = chain_->idle();
        bool sounding = false; // some voice is active
        // Values change between blocks and at events: everything is read again at the
        // first sample after something was set, and at every event.
        const bool reread = values_changed(tempo);
        for (uint32_t i = 0; i < n; ++i) {
            // Events fall due at their offset; late ones (offset past the block) at its last sample.
            bool applied = false;
            for (; next_event < events.size() && (events[next_event].offset <= i || i + 1 == n);
                 applied = true)
                apply_event(events[next_event++]);
            const bool changed = i == 0 || applied;
            if (applied || (i == 0 && reread))
                refresh_frame(tempo);
            else
                step_frame(tempo);
            // The controller sources change at events, at a reset and while the pedal moves
            // (a settled pedal's step gives it again).
            if (applied || controllers_reset_ ||
                !pedal_.settled(controllers_.pedal_down, controllers_.latch)) {
                controllers_reset_ = false;
                pedal_.step(controllers_.pedal_down, controllers_.latch);
                const ModSourceValues sources = controller_sources(controllers_, pedal_);
                if (sources != frame.mod.controllers) {
                    frame.mod.controllers = sources;
                    frame.mod.changed();
                }
            }

            // Voices start only at events and between blocks.
            if (changed) sounding = any_voice_active();
            const bool effect_routes = !chain_idle && frame.mod.program.has_effect_routes();
            capture.every_source = effect_routes;
            // While no smoother, no pedal and no effect route moves, nothing but the voices
            // changes until the next event: they then run over that whole stretch, a voice
            // at a time (effect routes read the newest voice's sources in every sample).
            uint32_t end = i + 1;
            if (!effect_routes && !frame.moving() &&
                pedal_.settled(controllers_.pedal_down, controllers_.latch)) {
                const uint32_t until =
                    next_event < events.size() ? std::min(events[next_event].offset, n - 1) : n;
                end = std::min(std::max(until, i + 1), i + kRunLength);
            }
            const uint32_t count = end - i;
            std::fill_n(run_left_.begin(), count, 0.0f);
            std::fill_n(run_right_.begin(), count, 0.0f);
            if (sounding) sounding = render_voices(frame, rates, capture, i, end, n - 1);
            for (uint32_t j = 0; j < count; ++j) {
                const StereoPair in = stereo_image({run_left_[j], run_right_[j]}, frame.width);
                run_left_[j] = in.left;
                run_right_[j] = in.right;
            }
            // An idle chain passes its input; effect routes come with a stretch of one sample.
            if (effect_routes) {
                FxSampleParams fx = frame.fx;
                apply_effect_routes(fx, frame, capture);
                chain_->process_run(fx, run_left_.data(), run_right_.data(), count);
            } else if (!chain_idle) {
                chain_->process_run(frame.fx, run_left_.data(), run_right_.data(), count);
            }
            write_outputs(buffer, i, count, frame.gain, rates.output_coeff);
            i = end - 1;
        }
    }

    // The editor shows the newest voice's latest sources and sums in this block, or the
    // controllers and no sums while it has not sounded.
    // Only the program's destinations can hold a sum: those cells are written, and the
    // cells written before that are no longer among them become 0 (the rest stay 0).
    uint64_t summed = 0;
    if (capture.newest_voice < kVoiceCount) {
        capture.sources = mod_caches_[capture.newest_voice].sources();
        const RouteProgram& p = frame_->mod.program;
        p.evaluate(capture.sources, 0, p.count, [&](uint8_t d, float sum) {
            dest_sums_->set(d, sum);
            summed |= uint64_t{1} << d;
        });
    }
    for (uint64_t gone = published_sums_ & ~summed; gone != 0; gone &= gone - 1)
        dest_sums_->set(size_t(std::countr_zero(gone)), 0.0f);
    published_sums_ = summed;
    source_values_->write(capture.sources.data(), capture.sources.size());
    publish_lead_voice();
    redraw_->store(true, std::memory_order_release);
    return fw::ProcessStatus::KeepAlive;
}

void OrvelPlugin::publish_lead_voice() {
    std::array<float, VoiceSnapshot::kCount> values{};
    const SynthVoice* lead = nullptr;
    for (const SynthVoice& v : voices_)
        if (v.active && v.period.present && (!lead || v.note_stamp >= lead->note_stamp)) lead = &v;

    FormantSet set;
    if (lead) {
        values[VoiceSnapshot::kF0] = lead->fundamental;
        values[VoiceSnapshot::kSounding] = 1.0f;
        values[VoiceSnapshot::kRise] = lead->period.rise;
        values[VoiceSnapshot::kLength] = lead->period.length;
        values[VoiceSnapshot::kOctave] = lead->period.octave;
        set = lead->period.formants;
    } else {
        SynthParams& p = *params_;
        values[VoiceSnapshot::kF0] = last_note_frequency_.value_or(VoiceSnapshot::kIdleF0Hz);
        values[VoiceSnapshot::kSounding] = 0.0f;
        values[VoiceSnapshot::kRise] =
            num::clamp(p.rise->value() * 0.001f, VoiceSnapshot::kMinRise, VoiceSnapshot::kMaxRise);
        values[VoiceSnapshot::kLength] =
            num::clamp(p.len->value() * 0.001f, VoiceSnapshot::kMinLength, VoiceSnapshot::kMaxLength);
        values[VoiceSnapshot::kOctave] = num::fmin(p.oct->value(), 3.0f);
        set = dsp::compute_formants(VoiceParams::from_params(p), VoiceModulation{});
    }
    values[VoiceSnapshot::kVowelX] = set.vowel_x;
    values[VoiceSnapshot::kVowelY] = set.vowel_y;
    for (size_t k = 0; k < VoiceSnapshot::kFormants; ++k) {
        values[VoiceSnapshot::formant_freq(k)] = set.formants[k].freq;
        values[VoiceSnapshot::formant_bandwidth(k)] = set.formants[k].bandwidth;
        values[VoiceSnapshot::formant_level(k)] = set.formants[k].level;
    }
    voice_snapshot_->write(values.data(), values.size());
}

} // namespace orvel
