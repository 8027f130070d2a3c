#include "src/lib/orvel_plugin.h"

#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "framework/numeric.h"
#include "quillkit/src/effects/chain/update_chain.h"
#include "quillkit/src/osc_buffer/voice_snapshot.h"
#include "quillkit/src/params/lfo/lfo_params.h"
#include "quillkit/src/presets/factory.h"
#include "src/dsp/modulation.h"
#include "src/dsp/vector_width.h"
#include "src/lib/sample_frame.h"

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

} // namespace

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
