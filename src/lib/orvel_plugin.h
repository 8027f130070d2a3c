// The one plug-in type: owns the voices, the effect chain, the controller state and
// the output smoothing, and holds the records it shares with the editor.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "framework/plugin.h"
#include "quillkit/src/effects/chain/fx_chain.h"
#include "quillkit/src/osc_buffer/note_queue.h"
#include "quillkit/src/osc_buffer/osc_buffer.h"
#include "quillkit/src/osc_buffer/published_values.h"
#include "src/dsp/modulation.h"
#include "src/dsp/voice.h"
#include "src/editor/editor_handles.h"
#include "src/lib/controllers.h"
#include "src/params/synth_params.h"

namespace orvel {

inline constexpr size_t kVoiceCount = 8;

// The voice a note-on steals when all eight are busy.
size_t choose_voice_to_steal(const std::array<SynthVoice, kVoiceCount>& voices);

class OrvelPlugin final : public fw::Plugin {
  public:
    OrvelPlugin();
    ~OrvelPlugin() override;

    std::shared_ptr<fw::Params> params() override { return params_; }
    std::unique_ptr<fw::Editor> editor() override;
    // Refuses a sample rate that is not finite or not above 0 (nothing else changes).
    bool initialize(float sample_rate, uint32_t max_block_size) override;
    void reset() override;
    fw::ProcessStatus process(fw::AudioBuffer& buffer, const fw::ProcessContext& context) override;
    // The delay and the flanger feed back up to 0.95 of their output (minutes of echoes at the
    // longest delay times), the reverb rings on, releases last up to 8 s and the pedal holds
    // notes: no finite figure covers what may still sound, so a host must never cut it short.
    uint32_t tail_samples() const override { return fw::kInfiniteTail; }

    // Note operations (audio thread): host note actions and the editor's queued notes.
    void note_on(uint8_t note, float velocity);
    void note_off(uint8_t note);
    void choke_note(uint8_t note);
    void drain_note_queue();

    // Read access for tests and the editor hand-over.
    SynthParams& synth_params() { return *params_; }
    const std::array<SynthVoice, kVoiceCount>& voices() const { return voices_; }
    const ControllerState& controllers() const { return controllers_; }
    const PedalSmoother& pedal() const { return pedal_; }
    const FxChain& chain() const { return *chain_; } // once initialized
    float sample_rate() const { return sample_rate_; }
    float dc_coefficient() const { return dc_coefficient_; }
    const std::shared_ptr<NoteQueue>& note_queue() const { return note_queue_; }
    const std::shared_ptr<OscBuffer>& scope() const { return scope_; }
    const std::shared_ptr<PublishedValues>& voice_snapshot() const { return voice_snapshot_; }
    const std::shared_ptr<PublishedValues>& source_values() const { return source_values_; }
    const std::shared_ptr<PublishedValues>& dest_sums() const { return dest_sums_; }
    const std::shared_ptr<std::atomic<bool>>& redraw() const { return redraw_; }

  private:
    struct SampleFrame;
    struct Capture;
    // The per-sample steps that follow from the sample rate (worked out at activation).
    struct BlockRates {
        float sample_rate = 0.0f;
        float sample_period = 0.0f;
        float steal_step = 0.0f;   // of the steal fade's level, from 1 to 0
        float choke_step = 0.0f;   // of the choke fade's level, from 1 to 0
        float output_coeff = 0.0f; // the expression smoother's pole
        float envelope_dt = 0.0f;  // the envelopes' step in seconds
        static BlockRates of(float sample_rate);
    };
    // No preset index was seen yet: the first block switches only on an applied sound.
    static constexpr uint8_t kNoPresetSeen = 255;

    void apply_actions(NoteActions actions);
    void apply_event(const fw::Event& e);
    void silence_all_voices();
    void publish_lead_voice();

    // The steps of process(), in their order.
    void apply_preset_switch();
    Capture begin_capture() const;
    // Whether a parameter or the tempo changed since the block that last read them.
    bool values_changed(float tempo);
    // Every value of the frame read again (and every smoother one step on).
    void refresh_frame(float tempo);
    // Only the moving smoothers one step on, and what follows from them.
    void step_frame(float tempo);
    // The frame's routes compiled anew; the voices' caches are then remade.
    void compile_routes();
    bool any_voice_active() const;
    // The voices over the block's samples [first, end), their sums added into run_left_ and
    // run_right_ from index 0; `last` is the block's last sample. Returns whether some voice
    // is still active afterwards. Runs the loop's build for `vector_width_`.
    bool render_voices(const SampleFrame& frame, const BlockRates& rates, Capture& capture, uint32_t first,
                       uint32_t end, uint32_t last);
    // That loop for registers of W floats (dsp/vector_width.h): `render_voices_at` inlined
    // into a function built for them (`render_voices_built<W>`).
    template <int W>
    [[gnu::always_inline]] bool render_voices_at(const SampleFrame& frame, const BlockRates& rates,
                                                 Capture& capture, uint32_t first, uint32_t end,
                                                 uint32_t last);
    template <int W>
    bool render_voices_built(const SampleFrame& frame, const BlockRates& rates, Capture& capture,
                             uint32_t first, uint32_t end, uint32_t last);
    struct VoiceRun;
    struct VoiceLoop;
    // Voice n, active, over the loop's run, added into the run's sums.
    template <int W> [[gnu::always_inline]] void render_voice(size_t n, VoiceLoop& loop);
    // The steps of render_voice. Voice n's control steps from sample i on into `run`: to the
    // loop's end where they may all go first, else one; returns the sample after the last one
    // stepped (i when the voice fell silent there).
    uint32_t step_controls(size_t n, VoiceLoop& loop, VoiceRun& run, uint32_t i);
    // Sample i's whole step; false when the voice fell silent.
    bool step_voice(size_t n, VoiceLoop& loop, VoiceRun& run, uint32_t i);
    // The held step at sample i given again to `stop`.
    void hold_voice(size_t n, VoiceLoop& loop, VoiceRun& run, uint32_t i, uint32_t stop);
    void apply_effect_routes(FxSampleParams& fx, const SampleFrame& frame, const Capture& capture);
    // The output stage over the run's samples in run_left_ and run_right_, written from
    // sample `first` of the buffer on, and into the scope.
    void write_outputs(fw::AudioBuffer& buffer, uint32_t first, uint32_t count, float gain,
                       float output_coeff);

    std::shared_ptr<SynthParams> params_;
    std::shared_ptr<EditorWindowState> window_;
    std::shared_ptr<std::atomic<bool>> redraw_;
    std::shared_ptr<NoteQueue> note_queue_;
    std::shared_ptr<OscBuffer> scope_;
    std::shared_ptr<PublishedValues> voice_snapshot_;
    std::shared_ptr<PublishedValues> source_values_;
    std::shared_ptr<PublishedValues> dest_sums_;
    int vector_width_; // of the voice loop's build that runs
    std::array<SynthVoice, kVoiceCount> voices_;
    std::array<VoiceModCache, kVoiceCount> mod_caches_; // voice n's in cell n
    // The voices' sums over a run of samples, left and right.
    static constexpr uint32_t kRunLength = 256;
    std::array<float, kRunLength> run_left_{}, run_right_{};
    // Built at every activation (none before the first, so that create and activate zero
    // its delay lines once); kept behind a pointer so a rebuild replaces it whole.
    std::unique_ptr<FxChain> chain_;
    std::unique_ptr<SampleFrame> frame_;
    ControllerState controllers_;
    PedalSmoother pedal_;
    // The controllers were reset (or never read): the next sample reads their sources again.
    bool controllers_reset_ = true;
    std::optional<float> last_note_frequency_;
    uint64_t note_counter_ = 0;
    float sample_rate_ = 44100.0f;
    BlockRates rates_ = BlockRates::of(44100.0f);
    float dc_coefficient_ = 0.99786514f; // exp(-2 pi 15 / 44100), until initialize()
    float expression_gain_ = 1.0f;
    uint8_t last_preset_index_ = kNoPresetSeen;
    // The change count and the tempo that the frame was last read at.
    static constexpr uint64_t kNothingRead = ~uint64_t(0);
    uint64_t read_changes_ = kNothingRead, chain_read_changes_ = kNothingRead;
    // The cells of dest_sums_ written at the last block's end (a bit per ModDest).
    uint64_t published_sums_ = 0;
    static_assert(kModDestCells <= 64);
    float read_tempo_ = 0.0f;
};

} // namespace orvel
