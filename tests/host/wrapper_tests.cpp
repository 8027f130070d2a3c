// The wrappers' behaviour shown through FakeSynth (same wrappers, parameters of every kind, an
// output that shows per sample what was delivered): parameter table and flags, sample-accurate
// events, tempo, controllers, latency reports, state and text.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "framework/clap/clap_abi.h"

#include "framework/vst3/vst3_wrapper.h"
#include "framework/wrapper/wrapper.h"
#include "tests/host/host.h"

namespace {

using host::Api;
using K = host::NoteEvent::Kind;

// Each test in this fixture gets its own freshly created and activated instance, and runs once per
// API through the suite instantiation. Values set in one test are therefore not seen by the next.
class FakeTest : public ::testing::TestWithParam<Api> {
  protected:
    void SetUp() override {
        std::string error;
        lib_ = host::Library::open(GetParam(), host::fake_plugin_path(GetParam()), &error);
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use lib_ and
        // inst_ without checking them again.
        ASSERT_TRUE(lib_) << error;
        inst_ = lib_->create();
        ASSERT_TRUE(inst_);
        // 4096 is the block size promised to the plug-in. The tests that send 4096 frames use it
        // in full, and LongBlocksAreSplitWithoutMovingEvents activates again with a smaller one.
        ASSERT_TRUE(inst_->activate(48000.0, 4096));
        for (const auto& p : inst_->params())
            by_name_[p.name] = p;
    }
    // at() throws for a name that is not in the table. operator[] would insert an empty entry, and
    // the test would go on with an id that belongs to no parameter.
    const host::ParamInfo& param(const std::string& name) { return by_name_.at(name); }
    // Host units for a normalised value.
    double units(const std::string& name, double normalized) {
        const auto& p = param(name);
        // The CLAP side takes a stepped parameter as a whole step number, so Mode with 2 steps
        // turns 0.5 into 1 and 1.0 into 2. VST3 keeps the normalised number, as both do for a
        // parameter without steps.
        return GetParam() == Api::Clap && p.steps ? normalized * p.steps : normalized;
    }
    // The two channels are a read-out, not sound. By the decoders below, c0 is the gain plus twice
    // the last controller value, and c1 is the number of held notes plus the tempo divided by
    // 1000.
    struct Out {
        std::vector<float> c0, c1;
    };
    Out run(const host::Block& b) {
        // Both channels start at -1, which the plug-in's read-out does not produce: a sample left
        // unwritten decodes to a controller value of -1 and a held count of -1.
        Out o{std::vector<float>(b.frames, -1.0f), std::vector<float>(b.frames, -1.0f)};
        float* out[2] = {o.c0.data(), o.c1.data()};
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failure
        // the caller still gets the buffers and goes on to compare them.
        EXPECT_TRUE(inst_->process(b, out));
        return o;
    }
    // With c0 = 200.25, half of it is 100.125, the floor is 100 and the gain left over is 0.25.
    // The 1e-4 keeps a sum that rounding put just below a whole number from losing a controller
    // step. The packing holds while the gain stays clearly below 2.
    static float gain_of(float c0) { return c0 - 2.0f * std::floor(c0 / 2.0f + 1e-4f); }
    static int ctrl_of(float c0) { return static_cast<int>(std::floor(c0 / 2.0f + 1e-4f)); }
    static int held_of(float c1) { return static_cast<int>(std::floor(c1 + 1e-4f)); }
    // With c1 = 2.12 two notes are held and the tempo is 120. The tempo must stay below 1000 to
    // fit in the fraction. A float has less precision left for the fraction as the held count
    // grows, so the tempo test runs with no notes held.
    static double tempo_of(float c1) { return (c1 - std::floor(c1 + 1e-4f)) * 1000.0; }

    // The order of these members matters: they are destroyed in reverse, so the instance goes
    // before the library that holds its code.
    std::unique_ptr<host::Library> lib_;
    std::unique_ptr<host::Instance> inst_;
    std::map<std::string, host::ParamInfo> by_name_;
};

TEST_P(FakeTest, ParameterTableFromTheMap) {
    const auto params = inst_->params();
    ASSERT_EQ(params.size(), GetParam() == Api::Clap ? 9u : 17u); // VST3 adds 8 MIDI proxies
    const char* const ids[] = {"gain",   "cutoff", "steps",   "on",  "mode",
                               "secret", "locked", "latency", "boom"};
    // The expected id is computed from the parameter's text id alone, so a host's saved automation
    // does not depend on the position in the table. Staying under kReservedIdBase keeps these ids
    // apart from the reserved range.
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(params[i].id, fw::host_param_id(ids[i])) << ids[i];
        EXPECT_LT(params[i].id, fw::kReservedIdBase);
    }
    // steps counts the intervals and not the values: 15 means sixteen positions, 1 is a switch, 2
    // is a choice of three, and 0 marks a continuous parameter.
    EXPECT_EQ(param("Gain").steps, 0u);
    EXPECT_EQ(param("Steps").steps, 15u);
    EXPECT_EQ(param("On").steps, 1u);
    EXPECT_EQ(param("Mode").steps, 2u);
    // Hidden and automatable are checked apart, because Locked is visible but not automatable
    // while Secret is neither.
    EXPECT_TRUE(param("Secret").hidden);
    EXPECT_FALSE(param("Secret").automatable);
    EXPECT_FALSE(param("Locked").hidden);
    EXPECT_FALSE(param("Locked").automatable);
    EXPECT_TRUE(param("Gain").automatable);
    EXPECT_DOUBLE_EQ(param("Gain").def, 0.5);
    // The same default of step 8 shows up in two scales: 8 itself for CLAP, and 8 / 15, about
    // 0.533, for VST3.
    if (GetParam() == Api::Clap)
        EXPECT_EQ(param("Steps").def, 8.0) << "stepped values are whole";
    else
        EXPECT_NEAR(param("Steps").def, 8.0 / 15.0, 1e-6);
    // CLAP gives the group as a path with slashes. For VST3 the module field holds the unit number
    // as text, so the nesting itself is checked in UnitsFromGroupPaths.
    if (GetParam() == Api::Clap) {
        EXPECT_EQ(param("Gain").module, "");
        EXPECT_EQ(param("Cutoff").module, "Group A");
        EXPECT_EQ(param("Steps").module, "Group A/Sub");
        EXPECT_EQ(param("Mode").module, "Group B");
        EXPECT_DOUBLE_EQ(param("Steps").max, 15.0);
    } else {
        // Units: root 0, then "Group A" 1, "Sub" 2 (in Group A), "Group B" 3.
        EXPECT_EQ(param("Gain").module, "0");
        EXPECT_EQ(param("Cutoff").module, "1");
        EXPECT_EQ(param("Steps").module, "2");
        EXPECT_EQ(param("Mode").module, "3");
        // The proxies follow the plug-in's own nine entries, at indexes 9 to 16, and have to be
        // hidden so that they do not show among the real parameters.
        for (int k = 9; k < 17; ++k)
            EXPECT_TRUE(params[k].hidden);
    }
}

TEST_P(FakeTest, ParameterChangesActAtTheirSample) {
    host::Block b;
    b.frames = 300;
    // The points at 100 and 101 are neighbours on purpose: 0.25 has to last exactly one sample. A
    // wrapper that ramped between points, or rounded offsets to a coarser grid, would fail here.
    b.params = {{100, param("Gain").id, 0.25}, {101, param("Gain").id, 0.125}, {250, param("Gain").id, 1.0}};
    const Out o = run(b);
    for (uint32_t i = 0; i < 300; ++i) {
        // Before the first point the default 0.5 holds, and a new value counts from its own sample
        // on, so sample 100 already reads 0.25 and sample 250 already reads 1.0.
        const float want = i < 100 ? 0.5f : i < 101 ? 0.25f : i < 250 ? 0.125f : 1.0f;
        ASSERT_NEAR(gain_of(o.c0[i]), want, 1e-5f) << i;
    }
    // After the call, the value the host reads back is that of the last point in time.
    EXPECT_NEAR(*inst_->value(param("Gain").id), 1.0, 1e-6);
}

// A hostile host: thousands of parameter points handed over in reverse time order still act
// at their own samples.
TEST_P(FakeTest, EventsInReverseOrderActInTimeOrder) {
    host::Block b;
    b.frames = 4096;
    // The points sit on the odd samples 4095, 4093 down to 1, and each value encodes its own
    // offset, so a point acting at the wrong sample shows at once.
    for (int k = 4095; k >= 0; k -= 2)
        b.params.push_back({static_cast<uint32_t>(k), param("Gain").id, k / 4096.0});
    // An even sample still has the value of the odd one before it: sample 6 expects 5 / 4096.
    // Sample 0 is left out because no point has acted yet and the default still holds there.
    const Out o = run(b);
    for (uint32_t i = 1; i < 4096; ++i)
        ASSERT_NEAR(gain_of(o.c0[i]), (i % 2 ? i : i - 1) / 4096.0f, 1e-5f) << i;
}

// More events than the buffer holds: parameter points give way, every note-on and note-off stays.
TEST_P(FakeTest, AFullBufferKeepsEveryNoteOff) {
    host::Block b;
    b.frames = 4096;
    // Five points per sample cover samples 0 to 3999. The values rise to exactly 1.0 at the last
    // point, which makes the end of the automation recognisable after thinning.
    for (int k = 0; k < 20000; ++k)
        b.params.push_back({static_cast<uint32_t>(k / 5), param("Gain").id, (k + 1) / 20000.0});
    // Keys 40 to 103 make 64 notes, on at sample 10 and off at 4000. The held count must read 64
    // just before the releases and 0 after them, so one lost event of either kind is enough to
    // fail.
    for (int key = 40; key < 104; ++key) {
        b.notes.push_back({10, K::On, key, 0, 1.0});
        b.notes.push_back({4000, K::Off, key, 0, 0.0});
    }
    const Out o = run(b);
    EXPECT_EQ(held_of(o.c1[3999]), 64);
    EXPECT_EQ(held_of(o.c1[4095]), 0) << "a note-off was dropped: notes hang";
    EXPECT_NEAR(gain_of(o.c0[4095]), 1.0f, 1e-6f) << "the last parameter point was dropped";
}

// A flood of one key's releases fills the buffer; the release of the key held, sent last, still
// ends it (the flood's repeats fold into one).
TEST_P(FakeTest, ARefusedFloodOfOneKeysReleasesNeverTakesAnotherKeysNoteOff) {
    // All three kinds end a note, a note-on with velocity 0 included, so the flood has to be
    // folded whichever form it takes.
    for (const K flood : {K::Off, K::Choke, K::On /* velocity 0 */}) {
        SCOPED_TRACE(static_cast<int>(flood));
        // Both keys are started in a call of their own, so the flood cannot compete with their
        // note-ons. Each round ends with both released, and the next one starts from a count of
        // zero.
        host::Block hold;
        hold.frames = 16;
        hold.notes = {{0, K::On, 60, 0, 1.0}, {0, K::On, 61, 0, 1.0}};
        ASSERT_EQ(held_of(run(hold).c1[15]), 2);
        host::Block b;
        // The 20000 releases of key 61 lie at samples 0 to 2499, eight per sample. Key 60 is
        // released at 3000, after all of them both in time and in arrival.
        b.frames = 4096;
        for (int k = 0; k < 20000; ++k)
            b.notes.push_back({static_cast<uint32_t>(k / 8), flood, 61, 0, 0.0});
        b.notes.push_back({3000, K::Off, 60, 0, 0.0});
        const Out o = run(b);
        EXPECT_EQ(held_of(o.c1[0]), 1) << "the flood's earliest release acts at its sample";
        EXPECT_EQ(held_of(o.c1[2999]), 1);
        EXPECT_EQ(held_of(o.c1[3000]), 0) << "the held key's note-off was refused: the note hangs";
    }
}

// Hosts send calls of no samples (at a transport stop, for instance): their parameter values
// apply at once, their notes and controllers act at the first sample of the next call.
TEST_P(FakeTest, ACallWithoutSamplesHandsItsNotesAndControllersToTheNextCall) {
    host::Block hold;
    hold.frames = 16;
    hold.notes = {{0, K::On, 60, 0, 1.0}, {0, K::On, 62, 0, 1.0}};
    ASSERT_EQ(held_of(run(hold).c1[15]), 2);
    host::Block empty;
    // The offsets 1, 2 and 4 point past the end of a call that has no samples. They have to end up
    // at the first sample of the next call, in their order here.
    empty.notes = {{1, K::On, 64, 0, 1.0}, {2, K::Cc, 0, 0, 100.0 / 127.0, 1}, {4, K::Off, 60, 0, 0.0}};
    empty.params = {{0, param("Gain").id, 0.25}};
    ASSERT_TRUE(inst_->process(empty, {}));
    EXPECT_NEAR(*inst_->value(param("Gain").id), 0.25, 1e-6);
    // The notes of the first empty call are replaced here, so what the next block shows of them
    // can only come from what the wrapper kept.
    empty.notes = {{0, K::Choke, 62, 0, 0.0}};
    empty.params.clear();
    ASSERT_TRUE(inst_->process(empty, {})); // a second one adds its own
    host::Block next;
    next.frames = 16;
    // This controller sits at sample 8, which leaves samples 0 to 7 to show the one carried over.
    // The held count starts at 2, gains key 64 and loses 60 and 62, which leaves 1.
    next.notes = {{8, K::Cc, 0, 0, 7.0 / 127.0, 1}};
    const Out o = run(next);
    EXPECT_EQ(held_of(o.c1[0]), 1) << "64 on, 60 released, 62 choked";
    EXPECT_EQ(ctrl_of(o.c0[0]), 100);
    EXPECT_NEAR(gain_of(o.c0[0]), 0.25f, 1e-5f);
    EXPECT_EQ(ctrl_of(o.c0[8]), 7) << "the next call's own events keep their samples";
    // The block before ended on controller value 7. If the carried 100 were delivered again, the
    // first sample would read 100 instead.
    EXPECT_EQ(ctrl_of(run(next).c0[0]), 7) << "nothing is handed on twice";
}

TEST_P(FakeTest, LongBlocksAreSplitWithoutMovingEvents) {
    // The smaller maximum forces the 300 frames to be processed in pieces. With cuts at multiples
    // of 64, sample 130 is offset 2 of the third piece, and the notes at 65 and 200 are offset 1
    // of the second and offset 8 of the fourth.
    ASSERT_TRUE(inst_->activate(48000.0, 64)); // the host then sends 300 frames anyway
    host::Block b;
    b.frames = 300;
    b.params = {{130, param("Gain").id, 0.75}};
    b.notes = {{65, K::On, 60, 0, 1.0}, {200, K::On, 62, 0, 1.0}};
    const Out o = run(b);
    for (uint32_t i = 0; i < 300; ++i) {
        // Samples are checked one by one and not just around the events, because a wrong offset at
        // a cut would move an event or repeat it in a later piece.
        ASSERT_NEAR(gain_of(o.c0[i]), i < 130 ? 0.5f : 0.75f, 1e-5f) << i;
        ASSERT_EQ(held_of(o.c1[i]), i < 65 ? 0 : i < 200 ? 1 : 2) << i;
    }
}

TEST_P(FakeTest, NotesActAtTheirSampleInTimeOrder) {
    host::Block b;
    b.frames = 64;
    // At sample 20 one key starts and another ends, so the count stays at 1 through the change.
    // Key 200 lies outside the MIDI range of 0 to 127 and must not raise the count at sample 50.
    b.notes = {{10, K::On, 60, 0, 1.0},
               {20, K::On, 64, 0, 1.0},
               {20, K::Off, 60, 0, 0.0},
               {40, K::Off, 64, 0, 0.0},
               {50, K::On, 200, 0, 1.0} /* out of range: dropped */};
    // This point shares sample 20 with two notes, so parameters and notes have to be merged into
    // one time order even though the host hands them over in separate lists.
    b.params = {{20, param("Gain").id, 0.0}};
    const Out o = run(b);
    for (uint32_t i = 0; i < 64; ++i) {
        // Samples 10 to 19 and 20 to 39 expect the same count for different reasons: first key 60
        // is held, then key 64.
        const int want = i < 10 ? 0 : i < 20 ? 1 : i < 40 ? 1 : 0;
        ASSERT_EQ(held_of(o.c1[i]), want) << i;
    }
    EXPECT_NEAR(gain_of(o.c0[19]), 0.5f, 1e-5f);
    EXPECT_NEAR(gain_of(o.c0[20]), 0.0f, 1e-5f);
}

TEST_P(FakeTest, TempoFromTheHostElse120) {
    // No tempo is set in this first block, so the plug-in has to see the fallback of 120 and not
    // zero.
    host::Block b;
    b.frames = 32;
    Out o = run(b);
    EXPECT_NEAR(tempo_of(o.c1[0]), 120.0, 0.01);
    b.tempo = 97.5;
    o = run(b);
    EXPECT_NEAR(tempo_of(o.c1[31]), 97.5, 0.01);
    // Changes inside a block are tested for CLAP alone: it has transport events with a sample
    // time, while a VST3 process call carries a single tempo in its context.
    if (GetParam() == Api::Clap) {
        b.tempo_changes = {{12, 140.0}};
        o = run(b);
        // Sample 11 still has the block's tempo and sample 12 the new one, so the change acts at
        // its own sample and holds to the end of the block.
        EXPECT_NEAR(tempo_of(o.c1[11]), 97.5, 0.01);
        EXPECT_NEAR(tempo_of(o.c1[12]), 140.0, 0.01);
        EXPECT_NEAR(tempo_of(o.c1[31]), 140.0, 0.01);
    }
}

TEST_P(FakeTest, MidiControllersReachThePlugin) {
    host::Block b;
    b.frames = 64;
    // The three kinds share one read-out, where the latest replaces the one before. The values are
    // normalised, so 100 / 127 reads back as 100 and a pitch bend of 1.0 as 127.
    b.notes = {{10, K::Cc, 0, 0, 100.0 / 127.0, 1},
               {30, K::PitchBend, 0, 3, 1.0},
               {50, K::Pressure, 0, 0, 20.0 / 127.0}};
    const Out o = run(b);
    EXPECT_EQ(ctrl_of(o.c0[9]), 0);
    EXPECT_EQ(ctrl_of(o.c0[10]), 100);
    EXPECT_EQ(ctrl_of(o.c0[30]), 127);
    EXPECT_EQ(ctrl_of(o.c0[50]), 20);
    // On VST3, controllers come in through proxy parameters. The gain still at 0.5 shows that they
    // did not land on one of the plug-in's own parameters.
    EXPECT_NEAR(gain_of(o.c0[63]), 0.5f, 1e-4f);
}

TEST_P(FakeTest, LatencyChangeIsReportedOnceFromTheMainThread) {
    EXPECT_EQ(inst_->latency(), 0u);
    host::Block b;
    b.frames = 32;
    // 31 / 64 of the range stands for 31 samples. units() turns it into whichever scale the API
    // under test expects.
    b.params = {{0, param("Latency").id, units("Latency", 31.0 / 64.0)}};
    run(b);
    b.params.clear();
    run(b); // the plug-in takes its latency at the start of a block
    // The new latency can already be read before the host has been told of it. The report is a
    // separate step that waits for the main thread.
    EXPECT_EQ(inst_->latency(), 31u);
    EXPECT_EQ(inst_->latency_reports(), 0) << "never from the audio thread";
    // idle() stands in for the host's main thread getting its turn, which is when the pending
    // report may go out.
    inst_->idle();
    EXPECT_EQ(inst_->latency_reports(), 1);
    b.params.clear();
    run(b);
    inst_->idle();
    EXPECT_EQ(inst_->latency_reports(), 1) << "an unchanged value reports nothing";
    // Going back to zero is a change like the one before, so the count, which runs over the whole
    // life of the instance, must go from 1 to 2.
    b.params = {{0, param("Latency").id, 0.0}};
    run(b);
    b.params.clear();
    run(b);
    inst_->idle();
    EXPECT_EQ(inst_->latency_reports(), 2);
    EXPECT_EQ(inst_->latency(), 0u);
}

TEST(FakeVst3, LatencyReportedFromTheNextMainThreadCallWithoutARunLoop) {
    // The switch is read when an instance is created, so it is off just around create() and goes
    // back on before the next assertion. The tests that follow rely on a run loop being offered.
    host::vst3_offer_run_loop = false;
    std::string error;
    auto lib = host::Library::open(Api::Vst3, host::fake_plugin_path(Api::Vst3), &error);
    ASSERT_TRUE(lib) << error;
    auto inst = lib->create();
    host::vst3_offer_run_loop = true;
    ASSERT_TRUE(inst && inst->activate(48000.0, 512));
    // No timer proves that the instance really has no run loop, so the report below cannot have
    // come from one.
    EXPECT_EQ(inst->run_loop_timers(), 0);
    uint32_t latency_id = 0;
    for (const auto& p : inst->params())
        if (p.name == "Latency") latency_id = p.id;
    host::Block b;
    b.frames = 16;
    // On VST3 the normalised 1.0 is the top of the range, 64 samples. As in the test above, the
    // first call applies the value and the second takes it as the latency.
    b.params = {{0, latency_id, 1.0}};
    std::vector<float> l(16), r(16);
    float* out[2] = {l.data(), r.data()};
    ASSERT_TRUE(inst->process(b, out));
    b.params.clear();
    ASSERT_TRUE(inst->process(b, out));
    EXPECT_EQ(inst->latency_reports(), 0);
    inst->idle(); // a parameter query on the main thread
    EXPECT_EQ(inst->latency_reports(), 1);
    EXPECT_EQ(inst->latency(), 64u);
}

TEST(FakeVst3, TimerLivesFromInitializeToTerminate) {
    std::string error;
    auto lib = host::Library::open(Api::Vst3, host::fake_plugin_path(Api::Vst3), &error);
    ASSERT_TRUE(lib) << error;
    auto inst = lib->create();
    ASSERT_TRUE(inst);
    // Creating the instance is enough to register the timer: this test does not activate it. A
    // count of exactly 1 also rules out a double registration.
    EXPECT_EQ(inst->run_loop_timers(), 1);
    inst.reset(); // terminate unregisters, and the last release frees the component
}

// A FakeSynth object straight from the library's VST3 factory, with one reference for the test.
struct FakeVst3Object {
    // A constructor cannot use ASSERT, so on failure it reports and leaves obj null. The tests
    // have to check obj before they use it.
    explicit FakeVst3Object(const vst3::Iid& iid) {
        std::string error;
        lib = host::Library::open(Api::Vst3, host::fake_plugin_path(Api::Vst3), &error);
        EXPECT_TRUE(lib) << error;
        if (!lib) return;
        auto get = reinterpret_cast<vst3::GetFactoryProc>(dlsym(lib->handle(), "GetPluginFactory"));
        factory = get();
        // A VST3 class id is 16 raw bytes, and this text is exactly that long. The object comes
        // back through the interface asked for by iid, so the caller must cast obj to that same
        // interface.
        EXPECT_EQ(factory->createInstance("tessworth_fake__", iid.bytes, &obj), vst3::kResultOk);
    }
    // obj is not released here: the test owns that reference and gives it back itself. The factory
    // is released in the body because members are destroyed afterwards, so the library is still
    // loaded at that point.
    ~FakeVst3Object() {
        if (factory) factory->release();
    }
    std::unique_ptr<host::Library> lib;
    vst3::IPluginFactory* factory = nullptr;
    void* obj = nullptr;
};

// A run loop that is also the initialize context, and keeps the timer handler it is given.
class BareRunLoop final : public vst3::IRunLoop {
  public:
    // The component is given this object as its context and has to ask it for the run loop. Other
    // interfaces are refused, so nothing else of a host is on offer.
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override {
        if (!vst3::kIRunLoopIid.matches(iid)) return vst3::kNoInterface;
        *obj = this;
        return vst3::kResultOk;
    }
    // The loop lives on the test's stack, so the count is a constant and frees nothing. The test
    // must keep the loop alive until the component is terminated.
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult registerEventHandler(vst3::IEventHandler*, vst3::FileDescriptor) override {
        return vst3::kNotImplemented;
    }
    vst3::tresult unregisterEventHandler(vst3::IEventHandler*) override { return vst3::kNotImplemented; }
    vst3::tresult registerTimer(vst3::ITimerHandler* h, vst3::TimerInterval) override {
        // The pointer is stored without taking a reference, so the component's count, which the
        // test checks by number, is not changed by the loop.
        timer = h;
        return vst3::kResultOk;
    }
    vst3::tresult unregisterTimer(vst3::ITimerHandler*) override { return vst3::kResultOk; }
    vst3::ITimerHandler* timer = nullptr;
};

// A host holding the timer through a smart pointer queries it and releases the answer: that
// pair must leave the component's count as it was.
TEST(FakeVst3, TimerQueryTakesAReference) {
    using namespace vst3;
    FakeVst3Object made(kIComponentIid);
    ASSERT_TRUE(made.obj);
    auto* c = static_cast<IComponent*>(made.obj);
    BareRunLoop loop;
    // initialize is where the component finds the run loop and registers its timer. Without this
    // call loop.timer stays null.
    ASSERT_EQ(c->initialize(&loop), kResultOk);
    ASSERT_NE(loop.timer, nullptr);
    // Both identities must lead back to the same pointer. The base interface has to answer with
    // the timer's own face and not with that of the component behind it.
    for (const Iid* iid : {&kITimerHandlerIid, &kFUnknownIid}) {
        void* face = nullptr;
        ASSERT_EQ(loop.timer->queryInterface(iid->bytes, &face), kResultOk);
        EXPECT_EQ(face, loop.timer);
        // This release gives back the reference the query took. Had the query taken none, the
        // release would use up the test's own reference and could free the component too early.
        static_cast<FUnknown*>(face)->release();
    }
    void* none = nullptr;
    // The timer face answers for the timer interface and the base interface, and does not act as a
    // way to reach the component.
    EXPECT_EQ(loop.timer->queryInterface(kIComponentIid.bytes, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
    // The count is read through a matched pair: 2 after addRef means it was 1 before, so the
    // queries above left nothing behind.
    EXPECT_EQ(c->addRef(), 2u);
    EXPECT_EQ(c->release(), 1u);
    // terminate comes before the last release, because it is the counterpart of initialize. The 0
    // returned afterwards shows that nothing else held the component.
    c->terminate();
    EXPECT_EQ(c->release(), 0u);
}

TEST_P(FakeTest, StateCarriesMapValuesOnly) {
    inst_->set_value(param("Gain").id, 0.3);
    // The top step of Mode is saved as the key "gamma", while the text shown to the user is
    // "Gamma", as TextOfEveryKind shows. The state thus does not depend on the step number or the
    // display text.
    inst_->set_value(param("Mode").id, units("Mode", 1.0));
    inst_->set_value(param("Secret").id, 0.9);
    const auto saved = inst_->save_state();
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("\"gain\""), std::string::npos);
    EXPECT_NE(saved->find("\"gamma\""), std::string::npos);
    EXPECT_EQ(saved->find("MIDI"), std::string::npos) << "proxies stay out of the state";
    EXPECT_NE(saved->find("\"9.9.9\""), std::string::npos);

    auto other = lib_->create();
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->load_state(*saved));
    // Saving again from a second instance must give the very same text, which covers the values
    // not checked one by one here.
    EXPECT_EQ(other->save_state(), saved);
    EXPECT_NEAR(*other->value(param("Gain").id), 0.3, 1e-6);
    // Two characters short, the state is no longer complete. It has to be refused as a whole, and
    // the gain read next shows that no part of it was applied.
    EXPECT_FALSE(other->load_state(saved->substr(0, saved->size() - 2)));
    EXPECT_NEAR(*other->value(param("Gain").id), 0.3, 1e-6);
}

TEST_P(FakeTest, TextOfEveryKind) {
    const auto& cutoff = param("Cutoff");
    const auto n = inst_->text_to_value(cutoff.id, "1000 Hz");
    // The value is kept in host units and fed straight back, so the pair of conversions is tested
    // without knowing how the cutoff range is scaled.
    ASSERT_TRUE(n);
    const auto text = inst_->value_to_text(cutoff.id, *n);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, GetParam() == Api::Clap ? "1000 Hz" : "1000"); // VST3 shows the unit apart
    EXPECT_TRUE(inst_->text_to_value(cutoff.id, "99999")) << "typed values are clamped into the range";
    // Half of Mode's range is step 1 of 2, the middle choice. Reading the text back works by exact
    // match, which is why "gamma" in lower case is refused below.
    EXPECT_EQ(inst_->value_to_text(param("Mode").id, units("Mode", 0.5)), "Beta");
    EXPECT_EQ(inst_->text_to_value(param("Mode").id, "Gamma"), units("Mode", 1.0));
    EXPECT_FALSE(inst_->text_to_value(param("Mode").id, "gamma"));
    // A number out of range is pulled to the nearest end, here 0, but text with leftovers after
    // the number is an error. A unit such as the "Hz" above is accepted.
    EXPECT_EQ(inst_->text_to_value(param("Steps").id, "-5"), 0.0);
    EXPECT_FALSE(inst_->text_to_value(param("Steps").id, "2.5x"));
}

TEST_P(FakeTest, ZeroFrameBlocksStillApplyParameters) {
    host::Block b;
    b.frames = 0;
    b.params = {{0, param("Gain").id, 0.2}};
    // There is no output to write to in a call without samples, so none is passed. The value must
    // be readable straight after it, with no further block.
    EXPECT_TRUE(inst_->process(b, {}));
    EXPECT_NEAR(*inst_->value(param("Gain").id), 0.2, 1e-6);
}

TEST_P(FakeTest, ChangesWhileInactive) {
    // Without processing there is no block to carry a change, so the value has to reach the
    // plug-in by another way. Processing itself must report failure and not run.
    inst_->deactivate();
    EXPECT_TRUE(inst_->set_value(param("Gain").id, 0.7));
    EXPECT_NEAR(*inst_->value(param("Gain").id), 0.7, 1e-6);
    host::Block b;
    b.frames = 16;
    std::vector<float> l(16), r(16);
    float* out[2] = {l.data(), r.data()};
    EXPECT_FALSE(inst_->process(b, out));
}

TEST_P(FakeTest, ExceptionsStopAtTheBoundary) {
    const auto& boom = param("Boom");
    // Boom's text function works for 0.5 and throws for 0.95, so the first line shows that the
    // failure in the second comes from the exception and not from the parameter.
    EXPECT_TRUE(inst_->value_to_text(boom.id, 0.5));
    EXPECT_FALSE(inst_->value_to_text(boom.id, 0.95)) << "a throwing text function is a failure";
    host::Block b;
    b.frames = 32;
    b.params = {{0, boom.id, 1.0}};
    std::vector<float> l(32), r(32);
    float* out[2] = {l.data(), r.data()};
    // The result is left unchecked because both outcomes are allowed here. The value stays in
    // place, so the next call must meet the exception in any case.
    inst_->process(b, out); // applies the value (the plug-in may throw at once or next block)
    b.params.clear();
    EXPECT_FALSE(inst_->process(b, out)) << "a throwing process call is reported as failed";
    // Setting the value back removes the cause of the exception. The same instance then has to
    // process again, with no new activation.
    ASSERT_TRUE(inst_->set_value(boom.id, 0.0));
    b.params.clear();
    EXPECT_TRUE(inst_->process(b, out)) << "the instance works on";
}

// The generator names each run after its API, so a test filter can pick one of the two.
INSTANTIATE_TEST_SUITE_P(Apis, FakeTest, ::testing::Values(Api::Clap, Api::Vst3),
                         [](const auto& info) { return std::string(host::api_name(info.param)); });

// A fault at an entry point reaches the plug-in's own log with the stack where it was thrown;
// one in process (the audio thread never logs) with the next main-thread call. The calls run in
// a fresh process, where the library's logger first reads ORVEL_LOG: a throwing text call, a
// throwing process call, then a main-thread call.
[[noreturn]] void fault_child(Api api, const std::string& log_path) {
    // The variable must be set before the library is opened and used, because the logger takes its
    // path from it the first time it needs it.
    setenv("ORVEL_LOG", log_path.c_str(), 1);
    std::string error;
    auto lib = host::Library::open(api, host::fake_plugin_path(api), &error);
    auto inst = lib ? lib->create() : nullptr;
    // Each exit code marks the step that failed: 2 for the set-up, 3 for a text call that should
    // have failed. _Exit ends the process at once, without destructors or exit handlers.
    if (!inst || !inst->activate(48000.0, 64)) std::_Exit(2);
    uint32_t boom = 0;
    for (const auto& p : inst->params())
        if (p.name == "Boom") boom = p.id;
    if (inst->value_to_text(boom, 0.95)) std::_Exit(3);
    host::Block b;
    b.frames = 32;
    b.params = {{0, boom, 1.0}};
    std::vector<float> l(32), r(32);
    float* out[2] = {l.data(), r.data()};
    // Two calls, as in ExceptionsStopAtTheBoundary: the first brings the value in, and the second
    // meets the exception at the latest. The results do not matter here, since the parent checks
    // the log.
    inst->process(b, out);
    b.params.clear();
    inst->process(b, out);
    inst->value_to_text(boom, 0.5); // logs the fault process kept
    std::_Exit(0);
}

// The fixture holds nothing, unlike FakeTest: the plug-in is to be loaded in the child process and
// not here.
class FakeFaults : public ::testing::TestWithParam<Api> {};

TEST_P(FakeFaults, LoggedWithTheStackOfTheThrow) {
    // The threadsafe style runs the test binary anew for the death test instead of just forking.
    // That gives the child a logger that has not read its settings yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Api api = GetParam();
    const bool clap = api == Api::Clap;
    // One path per run, handed to the re-executed child through the environment.
    const std::string own =
        testing::TempDir() + "orvel_fault_" + host::api_name(api) + "_" + std::to_string(getpid()) + ".log";
    // The 0 means an existing value is not overwritten. The child runs this line too, with another
    // process id in its own path, but keeps the parent's value, so both use one file.
    setenv("ORVEL_TEST_FAULT_LOG", own.c_str(), 0);
    const std::string log_path = std::getenv("ORVEL_TEST_FAULT_LOG");
    std::remove(log_path.c_str());
    // The empty pattern matches any error output, so the exit code alone decides here. What was
    // logged is read from the file.
    EXPECT_EXIT(fault_child(api, log_path), testing::ExitedWithCode(0), "");
    std::ifstream in(log_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::remove(log_path.c_str());
    for (const std::string call : {clap ? "clap params.value_to_text" : "vst3 getParamStringByValue",
                                   clap ? "clap process" : "vst3 process"}) {
        SCOPED_TRACE(call);
        // The search is for the entry point's name together with the exception's type and text, so
        // the two faults are told apart although both say "boom".
        const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(call + ": fatal fault: std::runtime_error: boom") != std::string::npos;
        });
        ASSERT_NE(at, lines.end());
        // The next two lines are read through the iterator, so there must be at least three left:
        // the fault, the heading and the first stack entry.
        ASSERT_GE(lines.end() - at, 3);
        EXPECT_EQ(at[1], "[orvel ERROR]  stack where it was thrown:");
        // The first entry has to lie in the plug-in's own binary, which shows that the stack was
        // taken at the throw and not later in the code that caught it.
        EXPECT_NE(at[2].find(clap ? "FakeSynth.clap+0x" : "FakeSynth.so+0x"), std::string::npos) << at[2];
    }
}

INSTANTIATE_TEST_SUITE_P(Apis, FakeFaults, ::testing::Values(Api::Clap, Api::Vst3),
                         [](const auto& info) { return std::string(host::api_name(info.param)); });

// What state loads write to the plug-in's own log, in a fresh process as above: a state with
// 20,000 unknown ids beside its own entries, one of which nothing can be used, one over the
// size limit. Each gives one line, whatever its size.
[[noreturn]] void state_log_child(Api api, const std::string& log_path) {
    setenv("ORVEL_LOG", log_path.c_str(), 1);
    std::string error;
    auto lib = host::Library::open(api, host::fake_plugin_path(api), &error);
    auto inst = lib ? lib->create() : nullptr;
    const auto good = inst ? inst->save_state() : std::nullopt;
    // The entries go in right behind the opening brace: the text searched for is 10 characters
    // long, hence at + 10 below. Each one ends in a comma, because the state's own entries follow.
    const size_t at = good ? good->find("\"params\":{") : std::string::npos;
    if (at == std::string::npos) std::_Exit(2);
    // An entry is 20 characters, so 20000 of them come to 400000 bytes. That stays under the limit
    // of 1048576, and the load is judged by its entries and not by its size.
    std::string unknown;
    for (int k = 0; k < 20000; ++k)
        unknown += "\"u" + std::to_string(100000 + k) + "\":{\"f32\":1},";
    std::string flood = *good;
    flood.insert(at + 10, unknown);
    // Unknown ids are skipped and do not fail the load, since the state's own entries are still
    // there to use.
    if (!inst->load_state(flood)) std::_Exit(3);
    // Both ids are known, but their values are empty objects, so nothing remains to apply and the
    // load has to fail.
    if (inst->load_state(R"({"params":{"gain":{},"cutoff":{}}})")) std::_Exit(4);
    // The added spaces alone make up the whole 1048576 bytes allowed, so the state in front of
    // them puts the text over the limit.
    if (inst->load_state(*good + std::string(1u << 20, ' '))) std::_Exit(5);
    std::_Exit(0);
}

class FakeStateLog : public ::testing::TestWithParam<Api> {};

TEST_P(FakeStateLog, OneLinePerKindAndPerRefusal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Api api = GetParam();
    const std::string own =
        testing::TempDir() + "orvel_state_" + host::api_name(api) + "_" + std::to_string(getpid()) + ".log";
    // An existing value is kept, so the child, which runs this line again under another process
    // id, writes to the file the parent reads.
    setenv("ORVEL_TEST_STATE_LOG", own.c_str(), 0);
    const std::string log_path = std::getenv("ORVEL_TEST_STATE_LOG");
    std::remove(log_path.c_str());
    EXPECT_EXIT(state_log_child(api, log_path), testing::ExitedWithCode(0), "");
    std::ifstream in(log_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find("state") != std::string::npos) lines.push_back(line);
    std::remove(log_path.c_str());
    // The lines follow the order of the loads: one from the flood, two from the state with empty
    // objects, one from the oversized state. Five ids are named, which leaves 20000 - 5 = 19995.
    // The second line names "cutoff" first although "gain" was sent first.
    const std::vector<std::string> want = {
        "[orvel WARN] state: skipped 20000 entries (unknown parameter id): \"u100000\", \"u100001\", "
        "\"u100002\", \"u100003\", \"u100004\" and 19995 more",
        "[orvel WARN] state: skipped 2 entries (value is not a one-key object): \"cutoff\", \"gain\"",
        "[orvel WARN] state load refused: no entry of the state's \"params\" could be used (2 skipped)",
        "[orvel WARN] state load refused: state is larger than 1048576 bytes"};
    // The lists are compared whole, so an additional line that mentions the state fails the test
    // as well as a missing one.
    EXPECT_EQ(lines, want);
}

INSTANTIATE_TEST_SUITE_P(Apis, FakeStateLog, ::testing::Values(Api::Clap, Api::Vst3),
                         [](const auto& info) { return std::string(host::api_name(info.param)); });

// The wrappers' event buffer itself: time order whatever the arrival, equal offsets in arrival
// order, and what a full buffer gives up.
fw::Event event(fw::Event::Type type, uint32_t offset, int16_t tag = 0, uint8_t cc = 0, float value = 0.0f) {
    fw::Event e;
    e.type = type;
    e.offset = offset;
    e.channel = tag; // arrival index, to check stability
    e.cc = cc;
    e.value = value;
    return e;
}
// A parameter event for one of a few parameters (the buffer never follows the pointer).
fw::Event param_event(uint32_t offset, int which) {
    // The array is static so that an index stands for the same address in every call. Events of
    // one parameter are recognised by that address.
    static fw::BoolParam params[4] = {{"a", false}, {"b", false}, {"c", false}, {"d", false}};
    fw::Event e = event(fw::Event::Type::ParamValue, offset);
    e.param = &params[which];
    return e;
}

TEST(EventBuffer, OrdersAnyArrivalStablyInTime) {
    using T = fw::Event::Type;
    // The fixed seed gives the same random case in every run, so a failure can be repeated.
    std::mt19937 rng(2);
    struct Case {
        const char* name;
        std::function<uint32_t(int)> offset; // of the i-th of 1000 events
    };
    // The queues case sends 0, 2 up to 998 twice, so each offset has a tie 500 arrivals apart. The
    // late tail sends 0 to 899 and then 50 to 149. The random case spreads 1000 events over 50
    // offsets, which makes ties plentiful.
    const Case cases[] = {
        {"sorted", [](int i) { return static_cast<uint32_t>(i); }},
        {"reversed", [](int i) { return static_cast<uint32_t>(1000 - i); }},
        {"two sorted queues", [](int i) { return static_cast<uint32_t>(i % 500) * 2; }},
        {"sorted with a late tail", [](int i) { return static_cast<uint32_t>(i < 900 ? i : i - 850); }},
        {"random with ties", [&](int) { return static_cast<uint32_t>(rng() % 50); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fw::EventBuffer buffer;
        buffer.reserve(1000);
        std::vector<fw::Event> want;
        for (int i = 0; i < 1000; ++i) {
            // The offset is computed once and the stored event is pushed. Calling offset(i) a
            // second time would draw a new number in the random case, and the two lists would
            // differ.
            want.push_back(event(T::NoteOn, c.offset(i), static_cast<int16_t>(i)));
            ASSERT_TRUE(buffer.push(want.back()));
        }
        // The standard library's stable sort is the reference. The channel holds the arrival
        // index, so comparing it below shows whether ties kept their order.
        std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
        const auto got = buffer.ordered();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got[i].offset, want[i].offset) << i;
            ASSERT_EQ(got[i].channel, want[i].channel) << i;
        }
    }
}

TEST(EventBuffer, AFullBufferGivesUpWhatMattersLeast) {
    using T = fw::Event::Type;
    struct Case {
        const char* name;
        fw::Event filler, incoming;
        bool kept;
    };
    // In each case the buffer is full of one kind of event and a single further event arrives.
    // kept says whether room must be made for it or it is the one refused.
    const Case cases[] = {
        {"note-off over parameters", event(T::ParamValue, 0), event(T::NoteOff, 5), true},
        {"choke over modulation", event(T::ParamMod, 0), event(T::Choke, 5), true},
        {"pedal release over controllers", event(T::ControlChange, 0, 0, 1),
         event(T::ControlChange, 5, 0, 64, 0.0f), true},
        {"all notes off over note-ons", event(T::NoteOn, 0, 0, 0, 1.0f),
         event(T::ControlChange, 5, 0, 123, 0.0f), true},
        {"pedal NaN is a release", event(T::NoteOn, 0, 0, 0, 1.0f), event(T::ControlChange, 5, 0, 64, NAN),
         true},
        {"note-on over pitch bend", event(T::PitchBend, 0), event(T::NoteOn, 5, 0, 0, 1.0f), true},
        {"note-on over note-ons", event(T::NoteOn, 0, 0, 0, 1.0f), event(T::NoteOn, 5, 0, 0, 1.0f), false},
        {"velocity 0 releases: over note-ons", event(T::NoteOn, 0, 0, 0, 1.0f), event(T::NoteOn, 5), true},
        {"note-off when only repeats of one note-off", event(T::NoteOff, 0), event(T::NoteOff, 5), true},
        {"pedal down over parameters", event(T::ParamValue, 0), event(T::ControlChange, 5, 0, 64, 1.0f),
         true},
        {"parameter over parameters", event(T::ParamValue, 0), event(T::ParamValue, 5), false},
        {"parameter over controllers", event(T::ControlChange, 0, 0, 1), event(T::ParamValue, 5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fw::EventBuffer buffer;
        buffer.reserve(64);
        for (int i = 0; i < 64; ++i) {
            fw::Event filler = c.filler;
            // Taking the four parameters in turn means no two neighbouring points belong to the
            // same one. Runs of one parameter would be thinned, and the case would no longer test
            // the ranking of the kinds.
            if (fw::is_param_event(filler)) filler = param_event(0, i % 4); // each its own parameter
            ASSERT_TRUE(buffer.push(filler));
        }
        // The return value and the contents are both checked, so an event reported as taken must
        // also be found in the buffer. The incoming event is the only one at offset 5.
        EXPECT_EQ(buffer.push(c.incoming), c.kept);
        const auto got = buffer.ordered();
        // The size may be below the capacity, because making room can remove more than one event
        // at a time.
        EXPECT_LE(got.size(), 64u);
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [&](const fw::Event& e) { return e.offset == 5; }),
                  c.kept ? 1 : 0);
    }
    // Runs of one parameter's points give way to any event, every other point at a time, and
    // each run keeps its last point.
    {
        fw::EventBuffer buffer;
        buffer.reserve(64);
        // i / 32 gives two runs: offsets 0 to 31 for the first parameter and 32 to 63 for the
        // second.
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(buffer.push(param_event(static_cast<uint32_t>(i), i / 32)));
        // This push finds the buffer full and causes the thinning, which frees four places. The
        // note-on after it fits without another round, so 64 - 4 + 2 = 62 events remain.
        EXPECT_TRUE(buffer.push(param_event(100, 2)));
        EXPECT_TRUE(buffer.push(event(T::NoteOn, 100)));
        const auto got = buffer.ordered();
        EXPECT_EQ(got.size(), 64u - 4u + 2u); // a sixteenth thinned
        for (const uint32_t last : {31u, 63u, 100u})
            EXPECT_EQ(
                std::count_if(got.begin(), got.end(), [&](const fw::Event& e) { return e.offset == last; }),
                last == 100u ? 2 : 1)
                << last;
    }
    // A flood of note-offs into a buffer full of parameter points: every note-off stays.
    fw::EventBuffer buffer;
    buffer.reserve(1024);
    // The parameters alternate again, so there are no runs to thin and whole points must go to
    // make room.
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(buffer.push(param_event(static_cast<uint32_t>(i), i % 4)));
    // These note-offs differ in nothing but their offset, and yet all 1024 stay: repeats are not
    // folded while there are parameter points left to give up. They arrive in reverse, so the
    // order is tested along with it.
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(buffer.push(event(T::NoteOff, static_cast<uint32_t>(1023 - i))));
    const auto got = buffer.ordered();
    ASSERT_EQ(got.size(), 1024u);
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](const fw::Event& e) { return e.type == T::NoteOff; }));
}

// A buffer of releases alone keeps each distinct release once, at its earliest offset: the kind,
// the key and the channel tell them apart.
TEST(EventBuffer, AFullBufferOfReleasesFoldsTheirRepeats) {
    using T = fw::Event::Type;
    auto release = [](T type, uint32_t offset, int16_t note, int16_t channel = 0, uint8_t cc = 0) {
        fw::Event e = event(type, offset, channel, cc);
        e.note = note;
        return e;
    };
    fw::EventBuffer buffer;
    buffer.reserve(64);
    // Every third event is a choke and the others are note-offs, at offsets falling from 90 to 31.
    // The earliest of each kind arrives last, 33 for the choke and 31 for the note-off, so keeping
    // the first arrival would be wrong.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(buffer.push(release(i % 3 ? T::NoteOff : T::Choke, static_cast<uint32_t>(90 - i), 61)));
    // These four fill the buffer to 64. The same key on channel 3, another key and a controller
    // each count as separate releases, while the second controller 123 repeats the first and gives
    // way to offset 45.
    ASSERT_TRUE(buffer.push(release(T::NoteOff, 50, 61, 3)));
    ASSERT_TRUE(buffer.push(release(T::NoteOn, 40, 62)));
    ASSERT_TRUE(buffer.push(release(T::ControlChange, 45, -1, 0, 123)));
    ASSERT_TRUE(buffer.push(release(T::ControlChange, 46, -1, 0, 123)));
    // The first of these meets a full buffer and causes the folding down to five events. With 20
    // different keys added, 25 are expected at the end.
    for (int i = 0; i < 20; ++i) // the flood goes on: every one is taken
        ASSERT_TRUE(buffer.push(release(T::NoteOff, 200, static_cast<int16_t>(i))));
    const auto got = buffer.ordered();
    struct Want {
        T type;
        uint32_t offset;
        int16_t note, channel;
    };
    std::vector<Want> want = {{T::NoteOn, 40, 62, 0},
                              {T::ControlChange, 45, -1, 0},
                              {T::NoteOff, 50, 61, 3},
                              {T::NoteOff, 31, 61, 0},
                              {T::Choke, 33, 61, 0}};
    // Sorting gives the offsets 31, 33, 40, 45 and 50. The keys at 200 are added afterwards
    // because they share one offset and must come out in arrival order.
    std::sort(want.begin(), want.end(), [](const Want& a, const Want& b) { return a.offset < b.offset; });
    for (int16_t i = 0; i < 20; ++i)
        want.push_back({T::NoteOff, 200, i, 0});
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].type) << i;
        EXPECT_EQ(got[i].offset, want[i].offset) << i;
        EXPECT_EQ(got[i].note, want[i].note) << i;
        EXPECT_EQ(got[i].channel, want[i].channel) << i;
    }
}

TEST(FakeClap, ModulationOffsetsFloatsOnly) {
    std::string error;
    auto lib = host::Library::open(Api::Clap, host::fake_plugin_path(Api::Clap), &error);
    ASSERT_TRUE(lib) << error;
    auto inst = lib->create();
    ASSERT_TRUE(inst && inst->activate(48000.0, 512));
    std::map<std::string, host::ParamInfo> by;
    for (const auto& p : inst->params())
        by[p.name] = p;
    host::Block b;
    b.frames = 32;
    // The last field marks the amounts as modulation, which is added to the value and does not
    // replace it: the gain reads 0.5 + 0.25 = 0.75 from sample 10 on. The stepped parameter has to
    // keep its 8.
    b.params = {{10, by["Gain"].id, 0.25, true}, {10, by["Steps"].id, 5.0, true}};
    std::vector<float> l(32), r(32);
    float* out[2] = {l.data(), r.data()};
    ASSERT_TRUE(inst->process(b, out));
    EXPECT_NEAR(l[9], 0.5f, 1e-5f);
    EXPECT_NEAR(l[10], 0.75f, 1e-5f);
    EXPECT_NEAR(*inst->value(by["Gain"].id), 0.5, 1e-6) << "modulation leaves the value";
    EXPECT_NEAR(*inst->value(by["Steps"].id), 8.0, 1e-6);
}

} // namespace

namespace {

TEST(FakeClap, InfoFlagsFollowKindAndFlags) {
    using namespace clap;
    std::string error;
    auto lib = host::Library::open(Api::Clap, host::fake_plugin_path(Api::Clap), &error);
    ASSERT_TRUE(lib) << error;
    auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(lib->handle(), "clap_entry"));
    auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    // This is the smallest host the plug-in can be given: it offers no extensions, but its
    // callbacks are set, because the plug-in may call them. It must outlive the plug-in, which
    // holds a pointer to it.
    clap_host_t h{};
    h.clap_version = CLAP_VERSION;
    h.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    h.request_restart = h.request_process = h.request_callback = [](const clap_host_t*) {};
    const clap_plugin_t* p = factory->create_plugin(factory, &h, "com.tessworth.fake");
    ASSERT_TRUE(p && p->init(p));
    auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    std::map<std::string, clap_param_info_t> info;
    for (uint32_t i = 0; i < params->count(p); ++i) {
        clap_param_info_t pi{};
        ASSERT_TRUE(params->get_info(p, i, &pi));
        info[pi.name] = pi;
    }
    // An index equal to the count is the first invalid one and must be refused. The entry "x"
    // merely serves as a place to write to.
    EXPECT_FALSE(params->get_info(p, params->count(p), &info["x"]));
    const uint32_t automate = CLAP_PARAM_IS_AUTOMATABLE, modulate = CLAP_PARAM_IS_MODULATABLE;
    // The whole flag word is compared, so a flag too many fails as well as one missing. Only the
    // continuous Gain may be modulated, and Locked keeps its stepped flag although it cannot be
    // automated.
    EXPECT_EQ(info["Gain"].flags, automate | modulate);
    EXPECT_EQ(info["Steps"].flags, automate | CLAP_PARAM_IS_STEPPED);
    EXPECT_EQ(info["On"].flags, automate | CLAP_PARAM_IS_STEPPED);
    EXPECT_EQ(info["Mode"].flags, automate | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM);
    EXPECT_EQ(info["Secret"].flags, CLAP_PARAM_IS_HIDDEN);
    EXPECT_EQ(info["Locked"].flags, CLAP_PARAM_IS_STEPPED);
    EXPECT_EQ(info["Mode"].max_value, 2.0);
    EXPECT_EQ(info["Mode"].default_value, 1.0);
    EXPECT_STREQ(info["On"].module, "Group A/Sub");
    // Four bytes hold three characters and the terminator. A size of 0 leaves no room even for the
    // terminator and is refused, while a text that is too long is cut.
    char text[4];
    EXPECT_FALSE(params->value_to_text(p, info["Cutoff"].id, 0.5, text, 0));
    EXPECT_TRUE(params->value_to_text(p, info["Cutoff"].id, 1.0, text, sizeof text)) << "cut to fit";
    EXPECT_EQ(std::strlen(text), 3u);
    double v = 0.0;
    // Missing pointers must give a plain failure, for the text going in as well as for the value
    // coming out.
    EXPECT_FALSE(params->text_to_value(p, info["Cutoff"].id, nullptr, &v));
    EXPECT_FALSE(params->get_value(p, info["Gain"].id, nullptr));
    p->destroy(p);
}

TEST(FakeVst3, UnitsFromGroupPaths) {
    using namespace vst3;
    FakeVst3Object made(kIUnitInfoIid);
    ASSERT_TRUE(made.obj);
    auto* units = static_cast<IUnitInfo*>(made.obj);
    ASSERT_EQ(units->getUnitCount(), 4);
    const char* const names[] = {"Root", "Group A", "Sub", "Group B"};
    // The parents are given by unit number: "Sub" lies in unit 1, "Group A", while the two groups
    // lie directly under the root, which itself has no parent.
    const int32 parents[] = {kNoParentUnitId, kRootUnitId, 1, kRootUnitId};
    for (int32 i = 0; i < 4; ++i) {
        UnitInfo u{};
        ASSERT_EQ(units->getUnitInfo(i, u), kResultOk);
        EXPECT_EQ(u.id, i);
        EXPECT_EQ(u.parent_unit_id, parents[i]);
        std::string name;
        // The names are zero-terminated strings of 16-bit characters. Narrowing them one by one is
        // enough here because the expected names are plain ASCII.
        for (int k = 0; u.name[k]; ++k)
            name += static_cast<char>(u.name[k]);
        EXPECT_EQ(name, names[i]);
        EXPECT_EQ(u.program_list_id, kNoProgramListId);
    }
    UnitInfo u{};
    EXPECT_NE(units->getUnitInfo(4, u), kResultOk);
    EXPECT_EQ(units->getProgramListCount(), 0);
    // This gives back the test's one reference, which FakeVst3Object leaves to its user.
    units->release();
}

} // namespace

namespace {

// Hostile event streams: random kinds, sizes, times, ids and values never crash the wrapper.
TEST(FakeClap, RandomEventStreams) {
    using namespace clap;
    std::string error;
    auto lib = host::Library::open(Api::Clap, host::fake_plugin_path(Api::Clap), &error);
    ASSERT_TRUE(lib) << error;
    auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(lib->handle(), "clap_entry"));
    auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    clap_host_t h{};
    h.clap_version = CLAP_VERSION;
    h.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    h.request_restart = h.request_process = h.request_callback = [](const clap_host_t*) {};
    const clap_plugin_t* p = factory->create_plugin(factory, &h, "com.tessworth.fake");
    // CLAP requires this order: init, then activate, then start_processing, before the first
    // process call. 256 is the largest block sent below.
    ASSERT_TRUE(p && p->init(p) && p->activate(p, 48000.0, 1, 256) && p->start_processing(p));
    auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    std::vector<clap_id> ids;
    for (uint32_t i = 0; i < params->count(p); ++i) {
        clap_param_info_t pi{};
        params->get_info(p, i, &pi);
        // Boom is left out because it makes process throw on purpose, which would hide a real
        // failure in this test.
        if (std::string(pi.name) != "Boom") ids.push_back(pi.id);
    }

    struct Stream {
        std::vector<std::array<unsigned char, 64>> events;
    } stream;
    // The list is the plain C interface over the vector above. The pointers it hands out stay
    // valid until the vector changes, so the stream is filled before process and cleared at the
    // start of the next round.
    clap_input_events_t in{&stream,
                           [](const clap_input_events_t* l) {
                               return static_cast<uint32_t>(static_cast<Stream*>(l->ctx)->events.size());
                           },
                           [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                               auto* s = static_cast<Stream*>(l->ctx);
                               return i < s->events.size()
                                          ? reinterpret_cast<const clap_event_header_t*>(s->events[i].data())
                                          : nullptr;
                           }};
    std::mt19937 rng(2024);
    std::vector<float> l(256), r(256);
    float* chans[2] = {l.data(), r.data()};
    for (int block = 0; block < 300; ++block) {
        stream.events.clear();
        const uint32_t frames = 1 + rng() % 256;
        for (int k = 0; k < 20; ++k) {
            std::array<unsigned char, 64> e{};
            for (auto& b : e)
                b = static_cast<unsigned char>(rng());
            auto* hd = reinterpret_cast<clap_event_header_t*>(e.data());
            // The stated size runs from 0 to 64 and is often too small for the event's type, so
            // the wrapper has to check it before reading. It does not exceed the 64 bytes that
            // really exist.
            hd->size = static_cast<uint32_t>(rng() % 65);
            // About one time in three is an arbitrary 32-bit number, and the others may lie up to
            // 9 samples past the block. They are not sorted either.
            hd->time = rng() % 3 == 0 ? rng() : rng() % (frames + 10);
            // One event in eight or so comes from a foreign event space, where the type number has
            // another meaning and must not be taken for a core event.
            hd->space_id = rng() % 8 == 0 ? 7 : CLAP_CORE_EVENT_SPACE_ID;
            hd->type = static_cast<uint16_t>(rng() % 14);
            // Purely random bytes would hardly ever hit a real parameter, so about half of these
            // events get a known id, and about half get a value that is not finite, out of range
            // or plain.
            if (hd->type == CLAP_EVENT_PARAM_VALUE || hd->type == CLAP_EVENT_PARAM_MOD) {
                auto* v = reinterpret_cast<clap_event_param_value_t*>(e.data());
                if (rng() % 2 && !ids.empty()) v->param_id = ids[rng() % ids.size()];
                const double specials[] = {NAN, INFINITY, -INFINITY, -1.0, 1e30, 0.5};
                if (rng() % 2) v->value = specials[rng() % 6];
            }
            stream.events.push_back(e);
        }
        clap_audio_buffer_t out{chans, nullptr, 2, 0, 0};
        clap_process_t proc{};
        proc.frames_count = frames;
        proc.audio_outputs = &out;
        proc.audio_outputs_count = 1;
        proc.in_events = &in;
        // Bad events must be dropped one by one. A whole block reported as failed would count as
        // an error here.
        ASSERT_EQ(p->process(p, &proc), CLAP_PROCESS_CONTINUE) << block;
        for (uint32_t i = 0; i < frames; ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
        // The same stream goes through the other entry point for parameters, this time without a
        // list for output events.
        params->flush(p, &in, nullptr);
    }
    for (clap_id id : ids) {
        // A NaN or infinity that got into a stored value would stay there after the stream has
        // ended, so the values are read once more at the end.
        double v = 0.0;
        ASSERT_TRUE(params->get_value(p, id, &v));
        EXPECT_TRUE(std::isfinite(v));
    }
    // The shutdown mirrors the start: processing stops before the plug-in is deactivated, and it
    // is deactivated before it is destroyed.
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
}

TEST(FakeVst3, HostileParameterPointsAndEvents) {
    std::string error;
    auto lib = host::Library::open(Api::Vst3, host::fake_plugin_path(Api::Vst3), &error);
    ASSERT_TRUE(lib) << error;
    auto inst = lib->create();
    ASSERT_TRUE(inst && inst->activate(48000.0, 128));
    std::vector<uint32_t> ids;
    // The hidden MIDI proxies stay in the list, so the extreme values reach the controllers as
    // well as the plug-in's own parameters.
    for (const auto& p : inst->params())
        if (p.name != "Boom") ids.push_back(p.id);
    std::mt19937 rng(77);
    std::vector<float> l(128), r(128);
    float* out[2] = {l.data(), r.data()};
    const double specials[] = {NAN, INFINITY, -INFINITY, -1.0, 2.0, 1e300, 0.25};
    for (int block = 0; block < 300; ++block) {
        host::Block b;
        // Lengths run from 0 to 128, so calls without samples are mixed in, and the notes they
        // hand on meet the random events of the next call.
        b.frames = rng() % 129;
        for (int k = 0; k < 10; ++k) {
            // About three in four points go to a known parameter and the others to a random id,
            // which should match nothing. Offsets up to 999 lie far past the end of the block.
            const uint32_t id = rng() % 4 ? ids[rng() % ids.size()] : static_cast<uint32_t>(rng());
            b.params.push_back({static_cast<uint32_t>(rng() % 1000), id, specials[rng() % 7]});
            // The keys run from -100 to 299, far beyond the MIDI range on both sides, and the
            // velocities include NaN and infinity.
            b.notes.push_back({static_cast<uint32_t>(rng() % 1000), static_cast<K>(rng() % 6),
                               static_cast<int>(rng() % 400) - 100, static_cast<int>(rng() % 40) - 10,
                               specials[rng() % 7], static_cast<int>(rng() % 200)});
        }
        ASSERT_TRUE(inst->process(b, out)) << block;
        // Just the samples of this block are checked. With a length of 0 the loop does nothing,
        // and the call's return value is the whole test.
        for (uint32_t i = 0; i < b.frames; ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
    }
    for (uint32_t id : ids)
        EXPECT_TRUE(std::isfinite(*inst->value(id)));
}

} // namespace
