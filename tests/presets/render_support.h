// Factory sounds rendered offline through the whole plug-in, and the phrase each category
// is heard with.
#pragma once

#include <cstdint>
#include <vector>

#include "quillkit/src/presets/factory.h"
#include "tests/support/audio_measure.h"

namespace orvel::presets {

inline constexpr double kRenderRate = 48000.0;

struct PhraseNote {
    double on_s, off_s;
    int key;
    float velocity = -1.0f; // below 0: the render's velocity
};

struct Phrase {
    std::vector<PhraseNote> notes;
    double seconds;    // the whole render, tail included
    int bend_down = 0; // semitones the pitch wheel holds the notes down (from before the settle)
};

/// Renders a sound (applied as the factory preset `id` would be) playing the phrase. With
/// `settle_s`, that long a silence is rendered and dropped first, so that the phrase starts
/// after the parameters have glided to the sound's values, as when a preset is chosen and
/// then played; without it the phrase starts in the block that applies the sound.
test_support::Stereo render_sound(const PresetRecord& sound, uint8_t id, const Phrase& phrase, float velocity,
                                  double settle_s = 0.0);
test_support::Stereo render_preset(uint8_t id, const Phrase& phrase, float velocity);

/// The phrase played again and again, each time after the last one's tail, until `seconds`
/// have passed.
Phrase repeated(const Phrase& p, double seconds);

/// One held key.
Phrase held(int key, double hold_s, double tail_s);

/// A short phrase typical of the category in its register: chords for pads, keys, strings
/// and brass, a line for leads (around C5) and basses (C2 to C3), single strokes for plucks, bells and
/// percussion, a held note for voices, drones and effects.
Phrase category_phrase(PresetCategory c);

} // namespace orvel::presets
