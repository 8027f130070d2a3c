// The sound designs of the factory presets: each is Init plus what differs. The model,
// the vowel table and the routes come from the factory table (factory.cpp).
#include "quillkit/src/presets/factory_sounds.h"

#include "quillkit/src/presets/sound_builder.h"

namespace orvel::presets {
namespace {

using B = SoundBuilder;
using L = LfoShape;
using DT = DelayType;
using RT = ReverbType;
using FM = FilterMode;

using Design = void (*)(B&);

// clang-format off
constexpr Design kDesigns[kFactorySoundCount] = {
    /* 0 Init */ [](B&) {},
    /* 1 Tenor Drone */ [](B& s) { s.grain(3, 1.5f, 20).vowel(0.85f, 0.45f).vibrato(4.5f, 6).amp(0.5f, 0.5f, 0.9f, 2.5f).spread(0.4f).reverb(0.7f, 0.5f, 0.35f, RT::Hall).eq(6, 350, 6, -9).gain(-3.7f); },
    /* 2 Bass Choir */ [](B& s) { s.grain(1, 0.7f, 30).vowel(0.88f, 0.2f).vibrato(4.8f, 10).amp(0.6f, 0.5f, 0.85f, 1.8f).spread(0.8f).lfo1(0.2f, L::Sine).chorus(0.4f, 5, 0.35f, 3).reverb(0.75f, 0.5f, 0.4f, RT::Hall).eq(-3, 1500, 9, -9).gain(7.8f); },
    /* 3 Alto Choir */ [](B& s) { s.vowel(0.7f, 0.6f).vibrato(5.2f, 14).amp(0.4f, 0.4f, 0.85f, 1.6f).spread(0.75f).chorus(0.5f, 4, 0.3f, 3).reverb(0.7f, 0.5f, 0.35f, RT::Hall).gain(1.3f); },
    /* 4 Soprano Aah */ [](B& s) { s.grain(1, 1, 20).vowel(0.68f, 0.92f).formant_db(0, -6, -3, -3, -3).vibrato(5.6f, 25).amp(0.25f, 0.4f, 0.85f, 1.2f).reverb(0.65f, 0.4f, 0.3f, RT::Hall).eq(0, 700, 6, -9).gain(-3); },
    /* 5 Cathedral Ooh */ [](B& s) { s.vowel(0.92f, 0.18f).vibrato(4.8f, 8).amp(1.2f, 1, 0.9f, 3.5f).spread(0.6f).lfo1(0.12f, L::Sine).reverb(0.95f, 0.45f, 0.6f, RT::Hall).eq(6, 300, 3, -9); },
    /* 6 Whisper Choir */ [](B& s) { s.vowel(0.86f, 0.25f).breath(0.85f).jitter(0.3f).vibrato(4, 5).amp(0.9f, 0.5f, 0.8f, 2.5f).spread(0.8f).lfo1(0.18f, L::Triangle).reverb(0.8f, 0.5f, 0.55f, RT::Hall).gain(-1.5f); },
    /* 7 Vowel Morph */ [](B& s) { s.grain(1, 1, 20).vowel(0.6f, 0.45f).amp(1, 1, 0.85f, 2.5f).spread(0.6f).lfo1(0.15f, L::Sine).lfo2(0.11f, L::Triangle).chorus(0.3f, 5, 0.35f).reverb(0.7f, 0.5f, 0.45f, RT::Hall).gain(1.2f); },
    /* 8 Talking Lead */ [](B& s) { s.grain(2, 1.2f, 20).vowel(0.9f, 0.15f).amp(0.01f, 0.3f, 0.8f, 0.3f).mod_env(0.01f, 0.35f, 0.2f, 0.3f).glide(0.05f).spread(0.2f).delay(0.3f, 0.3f, 0.15f).eq(-6, 2500, 12, -3).gain(-6.5f); },
    /* 9 Overtone Singer */ [](B& s) { s.grain(3, 0.3f, 30).vowel(0.9f, 0.2f).vibrato(4.5f, 5).amp(0.3f, 0.5f, 0.9f, 1.5f).spread(0.4f).lfo1(0.25f, L::Sine).reverb(0.7f, 0.4f, 0.3f, RT::Hall).eq(-6, 1800, 12, 0).gain(5.4f); },
    /* 10 Monks */ [](B& s) { s.octave(0.3f).vowel(0.9f, 0.25f).vibrato(4, 5).amp(1, 1, 0.9f, 3).spread(0.7f).reverb(0.9f, 0.5f, 0.6f, RT::Hall).gain(4); },
    /* 11 Sub-octave Drone */ [](B& s) { s.octave(1).vowel(0.75f, 0.5f).vibrato(4, 5).amp(0.4f, 0.5f, 0.9f, 2).spread(0.4f).lfo1(0.1f, L::Sine).reverb(0.7f, 0.5f, 0.3f).gain(2.8f); },
    /* 12 Throat Drone */ [](B& s) { s.grain(3, 0.5f, 25).vowel(0.95f, 0.1f).vibrato(3.5f, 4).amp(1.2f, 1, 0.95f, 3).spread(0.4f).dist(2, 0.4f, 0.15f).reverb(0.7f, 0.5f, 0.3f).gain(5.6f); },
    /* 13 FOF Bell */ [](B& s) { s.grain(1, 0.2f, 60).vowel(0.3f, 0.1f).vibrato(5, 0).jitter(0.01f).breath(0).amp(0.002f, 2.5f, 0, 2.5f).spread(0.4f).reverb(0.7f, 0.4f, 0.35f, RT::Plate).gain(5.4f); },
    /* 14 Glass Pluck */ [](B& s) { s.grain(0.8f, 0.3f, 40).vowel(0.25f, 0.08f).formant_db(0, 0, 3, 3, 2).vibrato(5, 0).jitter(0.01f).breath(0).amp(0.001f, 0.4f, 0, 0.4f).spread(0.4f).reverb(0.6f, 0.4f, 0.25f, RT::Plate).eq(-6, 4000, 9, 6).gain(3.4f); },
    /* 15 Wood Grain */ [](B& s) { s.grain(0.5f, 2, 8).vowel(0.9f, 0.2f).vibrato(5, 0).jitter(0.02f).breath(0.02f).amp(0.001f, 0.18f, 0, 0.15f).gain(3.6f); },
    /* 16 Grain Kalimba */ [](B& s) { s.grain(0.6f, 0.4f, 40).vowel(0.88f, 0.25f).vibrato(5, 0).jitter(0.01f).breath(0).amp(0.001f, 0.6f, 0, 0.6f).reverb(0.5f, 0.5f, 0.2f).gain(-0.2f); },
    /* 17 VOSIM Buzz Lead */ [](B& s) { s.grain(0.3f, 1, 10).vowel(0.7f, 0.6f).vibrato(5.5f, 20).jitter(0.02f).breath(0.03f).glide(0.08f).spread(0.2f).amp(0.01f, 0.3f, 0.9f, 0.25f).gain(9.4f).dist(3, 0.5f, 0.2f).delay(0.33f, 0.35f, 0.2f).reverb(0.6f, 0.5f, 0.2f); },
    /* 18 VOSIM Robot */ [](B& s) { s.grain(0.5f, 1, 12).vowel(0.5f, 0.4f).vibrato(5, 0).jitter(0).breath(0).amp(0.01f, 0.3f, 0.9f, 0.3f).lfo2(4, L::Square).dist(2, 0.5f, 0.15f).eq(0, 1500, -9, 6).gain(-0.4f); },
    /* 19 VOSIM Bass */ [](B& s) { s.grain(0.5f, 1.5f, 15).vowel(0.9f, 0.2f).vibrato(5, 0).jitter(0.01f).breath(0).glide(0.03f).spread(0.1f).amp(0.002f, 0.4f, 0.7f, 0.2f).mod_env(0.001f, 0.25f, 0, 0.2f).eq(6, 1000, -9, 9).low_cut(30).gain(8.8f); },
    /* 20 Formant Sweep */ [](B& s) { s.vowel(0.6f, 0.5f).spread(0.75f).amp(0.02f, 0.5f, 0.8f, 0.5f).mod_env(0.3f, 1.2f, 0, 0.5f).delay(0.375f, 0.4f, 0.2f, DT::PingPong).reverb(0.6f, 0.5f, 0.25f).gain(0.5f); },
    /* 21 Ghost Voices */ [](B& s) { s.grain(3, 1.5f, 20).vowel(0.9f, 0.2f).breath(0.6f).jitter(0.4f).vibrato(3, 10).spread(0.9f).amp(1.5f, 1, 0.8f, 4).lfo1(0.1f, L::Sine).flanger(0.1f, 3, 0.5f, 0.2f).reverb(0.9f, 0.4f, 0.7f, RT::Hall).gain(11.4f); },
    /* 22 Tenor Solo */ [](B& s) { s.grain(1, 1, 20).vowel(0.8f, 0.5f).vibrato(5.8f, 25).spread(0.2f).amp(0.08f, 0.3f, 0.85f, 0.8f).reverb(0.6f, 0.5f, 0.25f, RT::Hall).eq(-6, 2800, 12, 3).gain(-11.7f); },
    /* 23 Bass Profundo */ [](B& s) { s.grain(0.5f, 0.6f, 35).vowel(0.92f, 0.2f).formant_db(6, 0, -6, -6, -6).vibrato(4.8f, 12).amp(0.15f, 0.4f, 0.9f, 1.5f).reverb(0.7f, 0.5f, 0.3f, RT::Hall).eq(12, 150, -6, -3).gain(-5.3f); },
    /* 24 Soprano Ee */ [](B& s) { s.vowel(0.18f, 0.04f).vibrato(5.8f, 30).amp(0.2f, 0.4f, 0.85f, 1.4f).reverb(0.7f, 0.4f, 0.35f, RT::Hall).gain(0.6f); },
    /* 25 Gregorian Orvel */ [](B& s) { s.grain(1, 1.5f, 12).vowel(0.87f, 0.25f).formant_hz(-50, -150, 0, 0, 0).vibrato(4.5f, 6).amp(0.3f, 0.5f, 0.9f, 2).spread(0.5f).reverb(0.95f, 0.5f, 0.55f, RT::Hall).eq(6, 600, 9, -12).gain(-6); },
    /* 26 Bulgarian Voices */ [](B& s) { s.grain(2.5f, 0.7f, 20).vowel(0.4f, 0.5f).formant_db(0, 0, 4, 3, 0).vibrato(6.5f, 10).jitter(0.08f).amp(0.1f, 0.3f, 0.9f, 1.2f).spread(0.4f).reverb(0.6f, 0.4f, 0.3f, RT::Hall).gain(3.4f); },
    /* 27 Boys' Choir */ [](B& s) { s.vowel(0.9f, 0.2f).formant_db(0, 0, -6, -6, -6).vibrato(5, 8).amp(0.35f, 0.5f, 0.85f, 1.8f).spread(0.75f).reverb(0.85f, 0.45f, 0.5f, RT::Hall).eq(-12, 3000, 12, 0).gain(1.2f); },
    /* 28 Gospel Ooh-Aah */ [](B& s) { s.grain(2.5f, 0.8f, 25).vowel(0.86f, 0.28f).formant_db(6, -6, 0, 0, 0).vibrato(5.5f, 18).amp(0.15f, 0.4f, 0.9f, 1.3f).spread(0.6f).chorus(0.5f, 4, 0.3f, 3).reverb(0.7f, 0.5f, 0.4f, RT::Hall).eq(-6, 2000, 12, 0).gain(-9.9f); },
    /* 29 Scat Voice */ [](B& s) { s.grain(0.5f, 2, 6).vowel(0.9f, 0.15f).formant_hz(100, 200, 0, 0, 0).vibrato(5.5f, 10).glide(0.04f).amp(0.005f, 0.25f, 0.6f, 0.25f).mod_env(0.005f, 0.15f, 0, 0.1f).reverb(0.5f, 0.5f, 0.15f).eq(6, 700, 9, -3).gain(-3.8f); },
    /* 30 Humming */ [](B& s) { s.grain(0.5f, 1, 20).vowel(0.95f, 0.1f).formant_db(0, -6, -12, -14, -14).vibrato(5, 10).breath(0.08f).amp(0.2f, 0.4f, 0.85f, 1.2f).reverb(0.6f, 0.5f, 0.25f).gain(5.2f); },
    /* 31 Opera Diva */ [](B& s) { s.vowel(0.68f, 0.9f).grain(2, 1, 25).formant_db(6, 6, 4, 3, 2).vibrato(6, 45).amp(0.15f, 0.4f, 0.9f, 1.5f).reverb(0.85f, 0.4f, 0.4f, RT::Hall).eq(-6, 3500, 12, 9).gain(-8.7f); },
    /* 32 Choir Pad */ [](B& s) { s.grain(1, 1, 20).vowel(0.7f, 0.6f).vibrato(4.8f, 10).amp(1, 1, 0.9f, 3).spread(0.85f).chorus(0.4f, 5, 0.3f, 3).reverb(0.8f, 0.5f, 0.5f, RT::Hall).gain(-1.5f); },
    /* 33 Frozen Breath */ [](B& s) { s.grain(1, 1, 20).vowel(0.9f, 0.2f).breath(0.7f).jitter(0.2f).amp(1.5f, 1, 0.85f, 4).spread(0.8f).lfo1(0.08f, L::Sine).reverb(0.9f, 0.3f, 0.7f, RT::Plate).gain(-2.3f); },
    /* 34 Celestial Ee */ [](B& s) { s.vowel(0.18f, 0.05f).vibrato(5, 8).amp(1.5f, 1, 0.9f, 4).spread(0.8f).lfo1(0.15f, L::Sine).chorus(0.3f, 6, 0.35f, 3).reverb(0.9f, 0.3f, 0.65f, RT::Hall).gain(2.8f); },
    /* 35 Vowel Tide */ [](B& s) { s.vowel(0.6f, 0.45f).amp(1.2f, 1, 0.9f, 3).spread(0.8f).lfo1(0.07f, L::Sine).lfo2(0.05f, L::Sine).reverb(0.8f, 0.5f, 0.5f, RT::Hall).eq(3, 500, 6, -6).gain(-4.9f); },
    /* 36 Dusk Choir */ [](B& s) { s.vowel(0.9f, 0.2f).vibrato(4.5f, 8).amp(1.3f, 1, 0.85f, 3.5f).spread(0.75f).filter(FM::Lowpass, 1800, 0.2f, 1).reverb(0.85f, 0.6f, 0.6f, RT::Hall).gain(1.2f); },
    /* 37 Glass Choir */ [](B& s) { s.grain(1, 0.35f, 30).vowel(0.5f, 0.35f).formant_db(0, 0, 3, 2, 0).amp(1, 1, 0.85f, 3).spread(0.8f).chorus(0.3f, 5, 0.3f).reverb(0.8f, 0.3f, 0.6f, RT::Plate).eq(-6, 3000, 6, 6).gain(1.4f); },
    /* 38 Octave Pad */ [](B& s) { s.octave(1).amp(1.2f, 1, 0.9f, 3).spread(0.8f).chorus(0.35f, 5, 0.35f, 3).reverb(0.8f, 0.5f, 0.55f, RT::Hall).gain(3.9f); },
    /* 39 VOSIM Pad */ [](B& s) { s.vowel(0.55f, 0.5f).amp(1.2f, 1, 0.85f, 3).spread(0.8f).lfo1(0.2f, L::Triangle).chorus(0.3f, 6, 0.4f, 3).reverb(0.8f, 0.5f, 0.55f, RT::Hall).gain(4.1f); },
    /* 40 Aurora */ [](B& s) { s.vowel(0.65f, 0.55f).amp(1.5f, 1, 0.9f, 4).spread(0.9f).lfo1(0.09f, L::Sine).lfo2(0.13f, L::Triangle).chorus(0.25f, 6, 0.35f, 4).reverb(0.9f, 0.4f, 0.6f, RT::Hall).gain(4.3f); },
    /* 41 Tibetan Orvel */ [](B& s) { s.grain(3, 0.4f, 25).octave(0.5f).vowel(0.95f, 0.12f).vibrato(3, 3).amp(1.5f, 1, 0.95f, 4).spread(0.6f).reverb(0.9f, 0.5f, 0.55f, RT::Hall).eq(6, 250, 6, -6).gain(6.5f); },
    /* 42 Didgeridoo */ [](B& s) { s.grain(3, 0.6f, 20).vowel(0.95f, 0.05f).vibrato(5, 0).amp(0.05f, 0.3f, 0.9f, 0.5f).spread(0.2f).lfo1(1.5f, L::Sine).eq(3, 700, 9, -6).gain(-3.1f); },
    /* 43 Cave Drone */ [](B& s) { s.grain(0.5f, 0.5f, 30).vowel(0.9f, 0.2f).vibrato(3, 4).amp(2, 1, 0.9f, 4).spread(0.6f).lfo1(0.06f, L::Sine).delay(0.5f, 0.5f, 0.2f).reverb(1, 0.6f, 0.7f, RT::Hall).eq(6, 200, 6, -12).gain(1.2f); },
    /* 44 Harmonic Drone */ [](B& s) { s.grain(1, 0.375f, 30).vowel(0.88f, 0.2f).formant_db(6, 0, -6, -6, -6).vibrato(3, 3).amp(0.8f, 1, 0.95f, 3).spread(0.4f).lfo1(0.05f, L::Triangle).reverb(0.75f, 0.5f, 0.35f, RT::Hall).eq(-6, 2000, 9, 3).gain(-9); },
    /* 45 Shruti Box */ [](B& s) { s.vowel(0.6f, 0.55f).vibrato(5, 0).jitter(0.03f).breath(0.1f).amp(0.6f, 0.5f, 0.9f, 2.5f).spread(0.7f).lfo1(1.2f, L::Sine).reverb(0.7f, 0.5f, 0.4f).gain(6.5f); },
    /* 46 Tubular Bell */ [](B& s) { s.grain(1, 0.15f, 80).vowel(0.6f, 0.4f).vibrato(5, 0).jitter(0.01f).breath(0).amp(0.002f, 3, 0, 3).spread(0.4f).reverb(0.8f, 0.4f, 0.35f, RT::Hall).eq(3, 800, 6, -6).gain(-20.6f); },
    /* 47 Glass Bell */ [](B& s) { s.grain(0.8f, 0.15f, 60).vowel(0.32f, 0.35f).formant_hz(0, 400, 0, 0, 0).vibrato(5, 0).jitter(0.01f).breath(0).amp(0.001f, 2, 0, 2).spread(0.5f).reverb(0.75f, 0.3f, 0.4f, RT::Plate).gain(-2.5f); },
    /* 48 Temple Bowl */ [](B& s) { s.grain(2, 0.12f, 100).vowel(0.95f, 0.1f).vibrato(0.8f, 4).jitter(0.01f).breath(0).amp(0.01f, 4, 0, 5).spread(0.7f).reverb(0.9f, 0.4f, 0.6f, RT::Hall).gain(9.6f); },
    /* 49 Gamelan */ [](B& s) { s.grain(0.5f, 0.2f, 60).vowel(0.55f, 0.4f).formant_hz(0, 120, -200, 0, 0).vibrato(5, 0).jitter(0.01f).breath(0).amp(0.001f, 1.8f, 0, 1.8f).spread(0.5f).reverb(0.7f, 0.4f, 0.3f).eq(-6, 3500, 9, 6).gain(-17.8f); },
    /* 50 Music Box */ [](B& s) { s.grain(0.3f, 0.15f, 60).vowel(0.2f, 0.08f).vibrato(5, 0).jitter(0.01f).breath(0).amp(0.001f, 0.8f, 0, 0.8f).reverb(0.6f, 0.4f, 0.3f, RT::Plate).gain(8.8f); },
    /* 51 Crystal Chime */ [](B& s) { s.grain(0.5f, 0.2f, 50).vowel(0.2f, 0.06f).vibrato(5, 0).jitter(0.01f).breath(0).amp(0.001f, 2.5f, 0, 3).spread(0.8f).reverb(0.85f, 0.3f, 0.55f, RT::Plate).eq(-6, 5000, 6, 6).gain(-3.2f); },
    /* 52 Bell Choir */ [](B& s) { s.grain(1, 0.3f, 50).vowel(0.9f, 0.2f).vibrato(5, 5).amp(0.005f, 2.5f, 0.3f, 2.5f).mod_env(0.01f, 1.5f, 0, 1).spread(0.7f).reverb(0.85f, 0.4f, 0.55f, RT::Hall).gain(-7.5f); },
    /* 53 Koto Grain */ [](B& s) { s.grain(0.6f, 0.5f, 30).vowel(0.6f, 0.45f).vibrato(5, 0).jitter(0.01f).breath(0).amp(0.001f, 0.7f, 0, 0.8f).mod_env(0.001f, 0.3f, 0, 0.3f).reverb(0.5f, 0.5f, 0.2f).gain(-5.9f); },
    /* 54 Harp Vowel */ [](B& s) { s.grain(0.8f, 0.4f, 35).vowel(0.65f, 0.5f).vibrato(5, 0).breath(0).amp(0.001f, 1, 0, 1).spread(0.4f).reverb(0.7f, 0.5f, 0.3f, RT::Hall).gain(-0.2f); },
    /* 55 Vocal Pluck */ [](B& s) { s.vowel(0.71f, 0.6f).vibrato(5, 0).amp(0.001f, 0.35f, 0, 0.35f).delay(0.25f, 0.3f, 0.15f).reverb(0.5f, 0.5f, 0.15f).gain(-4.1f); },
    /* 56 VOSIM Pluck */ [](B& s) { s.vowel(0.5f, 0.4f).vibrato(5, 0).breath(0).amp(0.001f, 0.3f, 0, 0.3f).mod_env(0.001f, 0.2f, 0, 0.2f).delay(0.3f, 0.35f, 0.2f, DT::PingPong).gain(3.4f); },
    /* 57 Rubber Pluck */ [](B& s) { s.vowel(0.7f, 0.5f).vibrato(5, 0).glide(0.02f).spread(0.2f).amp(0.001f, 0.35f, 0, 0.3f).mod_env(0.001f, 0.18f, 0, 0.2f).gain(-5.4f); },
    /* 58 Sung Lead */ [](B& s) { s.grain(4, 0.8f, 40).vowel(0.45f, 0.9f).formant_hz(0, -200, 0, 0, 0).vibrato(5.5f, 20).glide(0.06f).spread(0.2f).amp(0.03f, 0.3f, 0.85f, 0.4f).delay(0.3f, 0.3f, 0.15f).reverb(0.6f, 0.5f, 0.2f).eq(0, 2500, 6, 3).gain(-2.6f); },
    /* 59 Theremin Voice */ [](B& s) { s.vowel(0.95f, 0.15f).vibrato(6.5f, 35).jitter(0.01f).breath(0).glide(0.25f).amp(0.1f, 0.3f, 0.9f, 0.5f).reverb(0.7f, 0.5f, 0.3f, RT::Hall).gain(9.6f); },
    /* 60 Wah Lead */ [](B& s) { s.vowel(0.65f, 0.4f).vibrato(5.5f, 10).spread(0.2f).amp(0.01f, 0.3f, 0.85f, 0.4f).lfo1(3, L::Sine).dist(2.5f, 0.5f, 0.25f).gain(-2.6f); },
    /* 61 Screaming VOSIM */ [](B& s) { s.grain(0.2f, 0.6f, 6).vowel(0.45f, 0.8f).formant_hz(0, 300, 300, 0, 0).vibrato(6, 18).glide(0.05f).amp(0.005f, 0.3f, 0.9f, 0.3f).dist(4, 0.6f, 0.35f).delay(0.3f, 0.35f, 0.15f).eq(3, 1500, 12, 3).gain(-1.7f); },
    /* 62 Overtone Whistle */ [](B& s) { s.grain(3, 0.15f, 30).vowel(0.9f, 0.1f).formant_hz(0, 500, 0, 0, 0).formant_db(0, 6, -12, -14, -14).vibrato(5, 10).breath(0.02f).amp(0.05f, 0.3f, 0.9f, 0.5f).reverb(0.6f, 0.5f, 0.25f).eq(-12, 1800, 12, 3).gain(7.1f); },
    /* 63 Talkbox Lead */ [](B& s) { s.grain(1, 0.7f, 15).vowel(0.6f, 0.25f).formant_db(6, 6, 0, 0, 0).glide(0.04f).amp(0.005f, 0.3f, 0.85f, 0.3f).mod_env(0.01f, 0.4f, 0.2f, 0.3f).dist(2, 0.5f, 0.2f).eq(-9, 900, 12, 6).gain(-12.2f); },
    /* 64 Octave Lead */ [](B& s) { s.grain(3, 0.6f, 25).vowel(0.45f, 0.35f).glide(0.05f).spread(0.2f).amp(0.01f, 0.3f, 0.9f, 0.35f).delay(0.375f, 0.3f, 0.2f).eq(-6, 1000, -12, 9).gain(4.1f); },
    /* 65 Silk Lead */ [](B& s) { s.grain(4, 0.8f, 30).vowel(0.45f, 0.3f).vibrato(5, 12).breath(0.1f).glide(0.1f).amp(0.08f, 0.4f, 0.85f, 0.7f).chorus(0.4f, 4, 0.2f).reverb(0.7f, 0.5f, 0.3f, RT::Hall).eq(6, 500, 6, -12).gain(1.2f); },
    /* 66 Choir Bass */ [](B& s) { s.vowel(0.9f, 0.2f).formant_hz(-200, 0, 0, 0, 0).formant_db(12, 0, 0, 0, 0).low_shelf(12).vibrato(5, 5).spread(0.1f).amp(0.02f, 0.4f, 0.85f, 0.3f).gain(-12.9f); },
    /* 67 Formant Bass */ [](B& s) { s.vowel(0.7f, 0.3f).formant_hz(-250, 0, 0, 0, 0).formant_db(12, 0, 0, 0, 0).vibrato(5, 0).glide(0.02f).spread(0.1f).amp(0.002f, 0.3f, 0.8f, 0.2f).mod_env(0.001f, 0.3f, 0, 0.2f).dist(2, 0.4f, 0.15f).eq(12, 700, 9, -6).gain(-12.6f); },
    /* 68 Wah Bass */ [](B& s) { s.grain(2, 1, 20).vowel(0.9f, 0.15f).vibrato(5, 0).spread(0.1f).amp(0.002f, 0.35f, 0.75f, 0.2f).mod_env(0.005f, 0.25f, 0, 0.2f).eq(0, 1400, 12, -12).gain(1.2f); },
    /* 69 Sub Grain Bass */ [](B& s) { s.grain(0.5f, 1, 20).octave(1).vowel(0.95f, 0.1f).formant_hz(-200, 0, 0, 0, 0).formant_db(12, -6, -12, -14, -14).low_shelf(12).vibrato(5, 0).jitter(0.01f).breath(0).spread(0).amp(0.003f, 0.3f, 0.9f, 0.2f).gain(-12.6f); },
    /* 70 Growl Bass */ [](B& s) { s.vowel(0.7f, 0.45f).vibrato(5, 0).spread(0.1f).amp(0.003f, 0.3f, 0.85f, 0.2f).lfo2(5, L::Triangle).dist(5, 0.5f, 0.4f, DistShape::Hard).eq(9, 250, 9, 6).gain(0.7f); },
    /* 71 Talking Bass */ [](B& s) { s.grain(3, 1.5f, 20).vowel(0.8f, 0.35f).formant_hz(-250, 0, 0, 0, 0).formant_db(18, 3, 3, 3, 2).vibrato(5, 0).spread(0.1f).amp(0.003f, 0.4f, 0.8f, 0.2f).mod_env(0.01f, 0.35f, 0, 0.2f).eq(15, 1500, 6, 3).gain(-12.1f); },
    /* 72 Pluck Bass */ [](B& s) { s.grain(1, 1, 20).vowel(0.9f, 0.2f).formant_hz(-250, 0, 0, 0, 0).formant_db(12, 0, 0, 0, 0).low_shelf(12).vibrato(5, 0).spread(0.1f).amp(0.001f, 0.35f, 0, 0.2f).gain(-12.3f); },
    /* 73 Vowel Piano */ [](B& s) { s.grain(1, 0.9f, 30).vowel(0.65f, 0.5f).vibrato(5, 0).breath(0.02f).amp(0.002f, 1.5f, 0.25f, 0.8f).spread(0.4f).reverb(0.6f, 0.5f, 0.25f).gain(-2.1f); },
    /* 74 Vox Organ */ [](B& s) { s.vowel(0.7f, 0.55f).vibrato(5, 0).jitter(0.01f).breath(0).spread(0.7f).amp(0.005f, 0.1f, 1, 0.15f).lfo2(6, L::Sine).rotary(RotarySpeed::Fast, 0.6f).gain(-1.1f); },
    /* 75 Electric Grain */ [](B& s) { s.grain(1, 0.5f, 30).vowel(0.88f, 0.25f).vibrato(5, 0).breath(0).amp(0.002f, 1.2f, 0.3f, 0.6f).spread(0.4f).lfo2(4.5f, L::Sine).chorus(0.6f, 3, 0.2f).gain(-1.8f); },
    /* 76 Reed Keys */ [](B& s) { s.grain(2, 0.6f, 20).vowel(0.75f, 0.75f).vibrato(5, 0).breath(0.02f).amp(0.005f, 0.5f, 0.7f, 0.3f).eq(-6, 1200, 12, 6).gain(-13.2f); },
    /* 77 Clav Vowel */ [](B& s) { s.grain(0.2f, 1.5f, 5).vowel(0.25f, 0.45f).vibrato(5, 0).breath(0).amp(0.001f, 0.4f, 0.4f, 0.15f).eq(-12, 3000, 6, 12).gain(1); },
    /* 78 Celesta Grain */ [](B& s) { s.grain(0.3f, 0.5f, 20).vowel(0.92f, 0.15f).vibrato(5, 0).jitter(0.01f).breath(0).amp(0.001f, 0.9f, 0, 0.9f).reverb(0.6f, 0.4f, 0.3f, RT::Plate).eq(6, 600, 6, -9).gain(-1); },
    /* 79 Grain Kick */ [](B& s) { s.grain(0.5f, 2, 10).vowel(0.95f, 0.05f).formant_hz(-180, 0, 0, 0, 0).vibrato(5, 0).jitter(0).breath(0).spread(0).amp(0.001f, 0.25f, 0, 0.2f).mod_env(0.001f, 0.06f, 0, 0.05f).gain(-0.1f); },
    /* 80 Vocal Snare */ [](B& s) { s.grain(0.4f, 3, 6).vibrato(5, 0).jitter(0.5f).breath(1).spread(0.2f).amp(0.001f, 0.18f, 0, 0.15f).mod_env(0.001f, 0.05f, 0, 0.05f).reverb(0.4f, 0.5f, 0.15f).gain(-4.4f); },
    /* 81 Tom Grain */ [](B& s) { s.grain(0.5f, 1.5f, 12).vowel(0.9f, 0.2f).vibrato(5, 0).jitter(0).breath(0.1f).amp(0.001f, 0.4f, 0, 0.3f).mod_env(0.001f, 0.15f, 0, 0.1f).reverb(0.5f, 0.5f, 0.2f).gain(-0.2f); },
    /* 82 Beatbox Hat */ [](B& s) { s.grain(0.3f, 4, 3).vowel(0.15f, 0.05f).formant_db(-24, -24, 6, 6, 6).vibrato(5, 0).jitter(1).breath(1).spread(0.3f).amp(0.001f, 0.06f, 0, 0.05f).gain(6.3f); },
    /* 83 Wood Block */ [](B& s) { s.grain(0.2f, 0.5f, 6).vowel(0.9f, 0.25f).formant_hz(300, 500, 0, 0, 0).vibrato(5, 0).jitter(0).breath(0).amp(0.001f, 0.12f, 0, 0.1f).gain(4); },
    /* 84 Cowbell Grain */ [](B& s) { s.grain(0.5f, 0.3f, 30).vowel(0.87f, 0.3f).formant_hz(0, 300, 0, 0, 0).vibrato(5, 0).jitter(0).breath(0).amp(0.001f, 0.35f, 0, 0.3f).gain(-0.7f); },
    /* 85 Vowel Strings */ [](B& s) { s.vowel(0.5f, 0.5f).vibrato(5.2f, 12).jitter(0.08f).amp(0.3f, 0.5f, 0.9f, 1.2f).spread(0.7f).chorus(0.5f, 5, 0.4f, 4).reverb(0.7f, 0.5f, 0.35f, RT::Hall).gain(1.1f); },
    /* 86 Cello Voice */ [](B& s) { s.grain(1, 1.5f, 20).vowel(0.6f, 0.4f).formant_db(0, 3, 4, 3, 2).vibrato(5, 18).amp(0.15f, 0.4f, 0.85f, 0.8f).spread(0.3f).reverb(0.7f, 0.5f, 0.3f, RT::Hall).gain(-3.7f); },
    /* 87 Viola Ensemble */ [](B& s) { s.vowel(0.6f, 0.45f).vibrato(5.3f, 14).jitter(0.08f).amp(0.35f, 0.5f, 0.85f, 1.3f).spread(0.7f).chorus(0.5f, 5, 0.45f, 4).reverb(0.7f, 0.5f, 0.35f, RT::Hall).gain(2.3f); },
    /* 88 Pizzicato Grain */ [](B& s) { s.grain(0.5f, 0.6f, 25).vowel(0.6f, 0.45f).vibrato(5, 0).breath(0).amp(0.001f, 0.3f, 0, 0.4f).spread(0.5f).reverb(0.7f, 0.5f, 0.5f, RT::Hall).gain(7.4f); },
    /* 89 Bowed Glass */ [](B& s) { s.grain(4, 0.2f, 40).vowel(0.5f, 0.3f).vibrato(4.5f, 6).amp(0.9f, 1, 0.85f, 2.5f).spread(0.6f).reverb(0.85f, 0.3f, 0.6f, RT::Plate).gain(4); },
    /* 90 Vowel Brass */ [](B& s) { s.grain(0.5f, 1, 8).vowel(0.5f, 0.9f).vibrato(5, 10).amp(0.03f, 0.3f, 0.85f, 0.3f).mod_env(0.05f, 0.3f, 0.3f, 0.3f).reverb(0.6f, 0.5f, 0.2f).eq(6, 800, 9, -9).gain(-8.7f); },
    /* 91 Muted Trumpet */ [](B& s) { s.grain(2, 0.6f, 25).vowel(0.95f, 0.05f).vibrato(5, 8).amp(0.02f, 0.3f, 0.8f, 0.25f).mod_env(0.04f, 0.25f, 0.2f, 0.2f).reverb(0.5f, 0.5f, 0.2f).eq(-6, 1800, 12, -18).gain(-4.4f); },
    /* 92 French Horn */ [](B& s) { s.vowel(0.88f, 0.28f).vibrato(4.8f, 8).amp(0.08f, 0.4f, 0.85f, 0.6f).mod_env(0.1f, 0.4f, 0.3f, 0.4f).reverb(0.75f, 0.5f, 0.35f, RT::Hall).eq(9, 300, 9, -18).gain(-5.8f); },
    /* 93 Brass Section */ [](B& s) { s.grain(0.6f, 1.5f, 10).vowel(0.2f, 0.3f).vibrato(5, 10).jitter(0.08f).spread(0.8f).amp(0.04f, 0.3f, 0.85f, 0.4f).mod_env(0.05f, 0.3f, 0.3f, 0.3f).chorus(0.4f, 4, 0.3f, 3).reverb(0.6f, 0.5f, 0.25f).eq(9, 400, 6, 0).gain(-3.7f); },
    /* 94 Tuba Grain */ [](B& s) { s.grain(1.5f, 1, 30).vowel(0.86f, 0.3f).vibrato(4.5f, 6).amp(0.03f, 0.3f, 0.85f, 0.3f).mod_env(0.05f, 0.3f, 0.2f, 0.3f).eq(12, 250, 6, -9).gain(-10.7f); },
    /* 95 Babble */ [](B& s) { s.grain(1, 2, 20).vowel(0.6f, 0.45f).jitter(0.3f).amp(0.02f, 0.3f, 0.85f, 0.4f).lfo1(3.1f, L::SampleAndHold).lfo2(4.7f, L::SampleAndHold).reverb(0.5f, 0.5f, 0.2f).gain(0.9f); },
    /* 96 Alien Choir */ [](B& s) { s.vowel(0.6f, 0.5f).amp(0.8f, 1, 0.85f, 2.5f).spread(0.8f).lfo1(0.3f, L::Triangle).flanger(0.2f, 3, 0.6f, 0.3f).reverb(0.85f, 0.4f, 0.6f, RT::Hall).gain(-1.2f); },
    /* 97 Granular Rain */ [](B& s) { s.grain(0.5f, 0.3f, 5).vowel(0.2f, 0.1f).spread(1).amp(0.5f, 1, 0.8f, 3).lfo2(8, L::SampleAndHold).delay(0.35f, 0.5f, 0.3f, DT::PingPong).reverb(0.85f, 0.3f, 0.6f, RT::Plate).gain(9.6f); },
    /* 98 Dalek */ [](B& s) { s.vowel(0.5f, 0.4f).vibrato(5, 0).jitter(0).breath(0).amp(0.01f, 0.2f, 0.9f, 0.2f).lfo2(20, L::Triangle).dist(3, 0.5f, 0.3f).gain(-4.7f); },
    /* 99 Haunted Wind */ [](B& s) { s.vowel(0.8f, 0.3f).formant_db(-24, -24, -24, -24, -24).vibrato(5.5f, 0).jitter(1).breath(1).spread(1).amp(2, 0.3f, 0.8f, 4).lfo1(0.08f, L::Sine).lfo2(0.19f, L::Sine).gain(12).delay(0.7f, 0.6f, 0.25f).reverb(1, 0.3f, 0.7f); },
};
// clang-format on

} // namespace

// Picks one function from kDesigns by position and runs it on a new builder, so a row needs to
// hold only what departs from Init. A row's place in the table is its id: the number in the
// comment beside it is not checked by the compiler. Inserting or swapping rows therefore gives
// sounds other ids and parts them from the id and name lists, which are in id order too. The rows
// are lambdas that capture nothing, which is what lets them convert to the plain function pointers
// of Design.
PresetRecord factory_design(uint8_t id) {
    // A new builder for each call keeps the settings of one design from leaking into the next. Its
    // starting state is the Init sound, because row 0 has an empty body and returns the builder as
    // it was made. A change to the builder's defaults therefore changes Init, and also each design
    // that leaves the changed value alone.
    SoundBuilder b;
    // A uint8_t can reach 255 while the table has 100 rows, so the bound is checked before
    // indexing. Id 99 runs the last row; 100 and 255 both run row 0, which leaves the builder
    // untouched and so yields Init. The array size comes from kFactorySoundCount: a surplus row
    // fails to compile, but a missing one compiles and leaves a null pointer at the end, and
    // calling that is undefined behavior. Change the count and the rows together.
    kDesigns[id < kFactorySoundCount ? id : 0](b);
    // The record goes out by value, so a caller can add to it or alter it without touching the
    // table or the result of a later call with the same id.
    return b.r;
}

} // namespace orvel::presets
