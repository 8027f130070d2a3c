/*
 * Exercises the structures that carry data between an editor thread and an audio thread: queued
 * note events, a set of held notes, a ring of samples with a triggered display window, and an
 * array of published floats. Single-threaded cases come first and fix exact results such as order,
 * limits, clamping and window positions. An allocation count then covers the calls made from the
 * audio side, and two stress cases run a second thread against the test's own. The note cases
 * drain into vectors, so one comparison checks both content and order.
 */
#include "quillkit/src/osc_buffer/note_queue.h"
#include "quillkit/src/osc_buffer/osc_buffer.h"
#include "quillkit/src/osc_buffer/published_values.h"
#include "quillkit/src/osc_buffer/voice_snapshot.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>
#include <numbers>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// The drain only tries the lock, so this helper belongs where no other thread can be holding it: a
// refused try is reported as a failure and gives an empty vector.
std::vector<GuiNoteEvent> drain_all(NoteQueue& q) {
    std::vector<GuiNoteEvent> out;
    EXPECT_TRUE(q.try_drain([&](const GuiNoteEvent& e) { out.push_back(e); }));
    return out;
}

// ---- NoteQueue ------------------------------------------------------------------------

TEST(NoteQueue, DrainsInOrderAndKeepsItsRoom) {
    NoteQueue q;
    EXPECT_GE(q.capacity(), NoteQueue::kInitialCapacity);
    std::vector<GuiNoteEvent> sent;
    for (int i = 0; i < 100; ++i) { // past the initial room: the array grows on the editor side
        // Alternating kinds make a swap of neighbouring events visible as well as a lost one.
        sent.push_back(i % 2 ? GuiNoteEvent::note_off(uint8_t(i)) : GuiNoteEvent::note_on(uint8_t(i), 0.5f));
        ASSERT_TRUE(q.push(sent.back()));
    }
    // Taken before the drain: the same capacity afterwards shows that draining empties the array
    // without releasing its memory.
    const size_t room = q.capacity();
    EXPECT_EQ(drain_all(q), sent);
    EXPECT_EQ(q.pending(), 0u);
    EXPECT_EQ(q.capacity(), room);
    EXPECT_TRUE(drain_all(q).empty());
}

TEST(NoteQueue, ContendedLockDefersAndLosesNothing) {
    NoteQueue q;
    ASSERT_TRUE(q.push(GuiNoteEvent::note_on(60, 0.7f)));
    ASSERT_TRUE(q.push(GuiNoteEvent::note_off(60)));
    std::atomic<bool> holding{false}, release{false}, pushed{false};
    std::vector<GuiNoteEvent> first;
    // One thread holds the lock (stalled inside a drain) while the others try it.
    std::thread holder([&] {
        // The callback spins on the first event, with the lock held; once release is true the
        // second event passes straight through.
        q.try_drain([&](const GuiNoteEvent& e) {
            first.push_back(e);
            holding.store(true);
            while (!release.load())
                std::this_thread::yield();
        });
    });
    // Without this wait the drain below could win the lock and the refusal would not be tested.
    while (!holding.load())
        std::this_thread::yield();
    int calls = 0;
    // A refused drain must return false without calling back even once; the events stay with the
    // thread that holds the lock.
    EXPECT_FALSE(q.try_drain([&](const GuiNoteEvent&) { ++calls; }));
    EXPECT_EQ(calls, 0);
    std::thread pusher([&] { pushed.store(q.push(GuiNoteEvent::note_on(61, 0.5f))); }); // waits for the lock
    // The pusher may not have reached the lock yet. Either way its event lands after the stalled
    // drain, because the holder keeps the lock until it has taken both earlier events.
    release.store(true);
    holder.join();
    pusher.join();
    EXPECT_TRUE(pushed.load());
    EXPECT_EQ(first, (std::vector{GuiNoteEvent::note_on(60, 0.7f), GuiNoteEvent::note_off(60)}));
    EXPECT_EQ(drain_all(q), std::vector{GuiNoteEvent::note_on(61, 0.5f)});
}

TEST(NoteQueue, RefusesInvalidEventsAndNoteOnsWhenFull) {
    NoteQueue q;
    // Notes 128 and 255 lie outside 0 to 127, and kind 2 is neither on nor off. A refused push
    // must leave nothing pending.
    EXPECT_FALSE(q.push(GuiNoteEvent::note_on(128, 0.5f)));
    EXPECT_FALSE(q.push(GuiNoteEvent::note_off(255)));
    EXPECT_FALSE(q.push(GuiNoteEvent{2, 60, 0.5f}));
    EXPECT_EQ(q.pending(), 0u);

    for (size_t i = 0; i < NoteQueue::kMaxPending; ++i)
        ASSERT_TRUE(q.push(GuiNoteEvent::note_on(1, 0.1f)));
    EXPECT_FALSE(q.push(GuiNoteEvent::note_on(2, 0.1f)));
    EXPECT_EQ(q.pending(), NoteQueue::kMaxPending);
    // A release is never refused, however long the audio thread has not drained.
    EXPECT_TRUE(q.push(GuiNoteEvent::note_off(1)));
    // Releases go past the limit: two of them bring the queue to kMaxPending + 2, where a note-on
    // is still refused.
    EXPECT_TRUE(q.push(GuiNoteEvent::note_off(2)));
    EXPECT_FALSE(q.push(GuiNoteEvent::note_on(3, 0.1f)));
    const std::vector<GuiNoteEvent> got = drain_all(q);
    ASSERT_EQ(got.size(), NoteQueue::kMaxPending + 2);
    EXPECT_EQ(got[NoteQueue::kMaxPending], GuiNoteEvent::note_off(1));
    EXPECT_EQ(got.back(), GuiNoteEvent::note_off(2));
    // The drain has made room, so the same note-on that was refused above is now taken.
    EXPECT_TRUE(q.push(GuiNoteEvent::note_on(2, 0.1f)));
}

TEST(NoteQueue, VelocityIsClampedOnPush) {
    NoteQueue q;
    // NaN has to come out as 0. A NaN left in place would fail the comparison below, since it
    // equals nothing, not even itself.
    const float in[] = {-1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
    const float want[] = {0.0f, 1.0f, 0.0f, 0.25f};
    for (float v : in)
        ASSERT_TRUE(q.push(GuiNoteEvent::note_on(60, v)));
    auto got = drain_all(q);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(got[i].velocity, want[i]) << i;
}

// ---- HeldNotes ------------------------------------------------------------------------

TEST(HeldNotes, BitsOfBothWordsAndOutOfRangeNotes) {
    NoteQueue q;
    HeldNotes& h = q.held_notes();
    // Notes 0 and 63 are the two ends of the first 64-bit word and 64 and 127 those of the second,
    // so each word ends with bits 0 and 63 set.
    for (int n : {0, 63, 64, 127})
        h.set(n);
    EXPECT_EQ(h.word(0), (uint64_t{1} << 63) | 1u);
    EXPECT_EQ(h.word(1), (uint64_t{1} << 63) | 1u);
    // An index that wrapped would hit a real note: 256 cut to a byte is 0, and so is 128 masked to
    // seven bits. The clear would then wipe note 0, which the word checks after the loop would
    // show.
    for (int n : {128, 200, 255, 256, 1000, -1, std::numeric_limits<int>::min()}) {
        h.set(n);
        h.clear(n);
        EXPECT_FALSE(h.contains(n)) << n;
    }
    EXPECT_EQ(h.word(0), (uint64_t{1} << 63) | 1u);
    EXPECT_EQ(h.word(1), (uint64_t{1} << 63) | 1u);
    EXPECT_EQ(h.word(2), 0u);
}

TEST(HeldNotes, ActiveNotesFollowOnAndOff) {
    NoteQueue q;
    q.held_notes().set(60);
    q.held_notes().set(100);
    auto a = q.active_notes();
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ(a[n], n == 60 || n == 100) << n;
    q.held_notes().clear(60);
    q.held_notes().clear(60); // clearing twice is harmless
    // The earlier result is a copy of the state at that moment, so it has to be fetched again
    // after the clear.
    a = q.active_notes();
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ(a[n], n == 100) << n;
}

// ---- OscBuffer ------------------------------------------------------------------------

TEST(OscBuffer, StartsZeroed) {
    OscBuffer b;
    EXPECT_EQ(b.write_index(), 0u);
    EXPECT_EQ(b.display_start(), 0u);
    // -1 stands for no trigger waiting, because 0 is a valid cell.
    EXPECT_EQ(b.pending_trigger(), -1);
    for (float s : b.snapshot())
        EXPECT_EQ(s, 0.0f);
}

TEST(OscBuffer, SineTriggersOnTheRisingCrossingOnce1024SamplesFollow) {
    // Period 100 samples; sample 30 is below zero, sample 31 the first above 0.01.
    auto x = [](int n) { return 0.5f * float(std::sin(2.0 * std::numbers::pi * (n - 30.5) / 100.0)); };
    // Checks the premise: x(30) is about -0.0157 and x(31) about +0.0157, so the crossing is at
    // 31.
    ASSERT_LE(x(30), 0.0f);
    ASSERT_GT(x(31), 0.01f);
    OscBuffer b;
    // The window from 31 is complete at n = 1054. The next crossing after that is sample 1131,
    // whose 1024 samples would end at 2154, past this loop, so the start stays at 31.
    for (int n = 0; n < 2048; ++n) {
        b.push(x(n));
        // The trigger is shown on the push that completes 1024 samples from it.
        EXPECT_EQ(b.display_start(), n < 31 + 1023 ? 0u : 31u) << n;
    }
    auto s = b.snapshot();
    for (int k = 0; k < 1024; ++k)
        ASSERT_EQ(s[k], x(31 + k)) << k;
}

TEST(OscBuffer, TriggerWindowWrapsAroundTheRing) {
    // One impulse at sample 2000, distinct non-positive values elsewhere (no other trigger).
    auto x = [](int n) { return n == 2000 ? 1.0f : -float(n) * 1e-5f; };
    OscBuffer b;
    for (int n = 0; n < 2000 + 1023; ++n)
        b.push(x(n));
    // 3023 pushes leave the window one sample short, so the trigger is still waiting.
    EXPECT_EQ(b.pending_trigger(), 2000);
    EXPECT_NE(b.display_start(), 2000u);
    b.push(x(2000 + 1023));
    EXPECT_EQ(b.pending_trigger(), -1);
    ASSERT_EQ(b.display_start(), 2000u);
    // The window runs over the end of a 2048-cell ring: 48 cells from 2000 to 2047, then 976 from
    // 0 to 975. Distinct values expose a wrong cell.
    auto s = b.snapshot();
    for (int k = 0; k < 1024; ++k)
        ASSERT_EQ(s[k], x(2000 + k)) << k;
}

TEST(OscBuffer, SilenceFreeRunsToTheNewestSamples) {
    OscBuffer b;
    // Moves happen when the write index comes within two cells of the display start.
    struct Step {
        // A running total, not a count per step: done carries over from one step to the next.
        int pushes;
        size_t start;
    };
    // After 2047 pushes the write index is one cell short of start 0, so the start jumps to 2047 -
    // 1024 = 1023. After 3070 the index is 1022, one short again, and 1022 - 1024 wraps to 2046.
    const Step steps[] = {{2046, 0}, {2047, 1023}, {2048 + 1021, 1023}, {2048 + 1022, 2046}};
    int done = 0;
    for (const Step& st : steps) {
        for (; done < st.pushes; ++done)
            b.push(0.0f);
        EXPECT_EQ(b.display_start(), st.start) << st.pushes;
        EXPECT_EQ(b.pending_trigger(), -1);
    }
}

// The engine pushes a run of output samples at once: the ring, the trigger and the display
// start must end as pushing them one at a time leaves them, wherever a run begins and ends.
TEST(OscBuffer, RunsPushAsSamplesOneAtATime) {
    // Bursts of 350 sine samples with 350 zeros between them, so run boundaries fall in both
    // signal and silence.
    auto x = [](int n) { return n % 700 < 350 ? 0.5f * float(std::sin(0.07 * n)) : 0.0f; };
    OscBuffer one, runs;
    std::vector<float> in(5000);
    for (int n = 0; n < int(in.size()); ++n)
        in[n] = x(n);
    for (float v : in)
        one.push(v);
    // Includes an empty run, a single sample and a run as long as the whole ring.
    const size_t lengths[] = {1, 255, 16, 1024, 3, 2048, 0, 37};
    size_t at = 0;
    for (size_t k = 0; at < in.size(); ++k) {
        // The lengths repeat, and the last run is cut to what is left: 5000 - 3384 - 1299 = 317.
        // An empty run leaves at unchanged, but k still moves on.
        const size_t len = std::min(lengths[k % std::size(lengths)], in.size() - at);
        runs.push_run(in.data() + at, len);
        at += len;
    }
    EXPECT_EQ(runs.write_index(), one.write_index());
    EXPECT_EQ(runs.display_start(), one.display_start());
    EXPECT_EQ(runs.pending_trigger(), one.pending_trigger());
    EXPECT_EQ(runs.snapshot(), one.snapshot());
}

TEST(OscBuffer, NonFiniteSamplesDoNotTrigger) {
    OscBuffer b;
    for (float v : {std::numeric_limits<float>::quiet_NaN(), 1.0f, -std::numeric_limits<float>::infinity()})
        b.push(v);
    // NaN is not <= 0, so the 1.0 after it is no rising crossing.
    EXPECT_EQ(b.pending_trigger(), -1);
}

// ---- PublishedValues and the snapshot layout -------------------------------------------

TEST(PublishedValues, WriteGetAndToVec) {
    PublishedValues v(VoiceSnapshot::kCount);
    EXPECT_EQ(v.to_vec(), std::vector<float>(22, 0.0f));
    EXPECT_EQ(v.get(VoiceSnapshot::kSounding), 0.0f);

    std::vector<float> full(30);
    // Halves are exact in a float, and no source value is 0, so a cleared cell cannot pass for a
    // written one.
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = float(i) + 0.5f;
    v.write(full.data(), full.size()); // extra values are dropped
    EXPECT_EQ(v.to_vec(), std::vector<float>(full.begin(), full.begin() + 22));
    EXPECT_EQ(v.get(21), 21.5f);
    EXPECT_EQ(v.get(22), 0.0f);
    EXPECT_EQ(v.get(size_t(-1)), 0.0f);

    v.write(full.data(), 3); // the cells past the count become 0
    auto got = v.to_vec();
    for (size_t i = 0; i < 22; ++i)
        EXPECT_EQ(got[i], i < 3 ? full[i] : 0.0f) << i;
    // A null source counts as no values, whatever length is given: all cells become 0.
    v.write(nullptr, 5);
    EXPECT_EQ(v.to_vec(), std::vector<float>(22, 0.0f));

    PublishedValues empty(0);
    empty.write(full.data(), full.size());
    EXPECT_TRUE(empty.to_vec().empty());
    EXPECT_EQ(empty.get(0), 0.0f);
}

TEST(VoiceSnapshot, LayoutCoversTheBuffer) {
    EXPECT_EQ(VoiceSnapshot::formant_freq(0), 7u);
    EXPECT_EQ(VoiceSnapshot::formant_bandwidth(1), 11u);
    // These positions fit three cells per formant from cell 7: 7 + 3 * 1 + 1 = 11 and 7 + 3 * 4 +
    // 2 = 21, the last of 22.
    EXPECT_EQ(VoiceSnapshot::formant_level(4), 21u);
    EXPECT_EQ(VoiceSnapshot::kCount, 22u);
}

// ---- Audio-side operations never allocate ---------------------------------------------

TEST(AudioSide, NoAllocation) {
    NoteQueue q;
    // Filled before the guard exists, because a push may grow the array.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(q.push(GuiNoteEvent::note_on(uint8_t(i % 128), 0.5f)));
    OscBuffer osc;
    PublishedValues pv(64);
    float block[64] = {};
    size_t seen = 0;

    alloc_counter::Guard guard;
    EXPECT_TRUE(q.try_drain([&](const GuiNoteEvent& e) {
        q.held_notes().set(e.note);
        ++seen;
    }));
    // A second drain covers the empty queue; seen must stay at 200.
    EXPECT_TRUE(q.try_drain([&](const GuiNoteEvent&) { ++seen; }));
    for (int n = 0; n < 128; ++n)
        q.held_notes().clear(n);
    // 5000 pushes go round the ring more than twice, so wrapping and triggering are counted too.
    for (int i = 0; i < 5000; ++i)
        osc.push(std::sin(float(i) * 0.05f));
    pv.write(block, 64);
    pv.write(block, 10);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(seen, 200u);

    { // the counter itself works
        alloc_counter::Guard g2;
        auto v = pv.to_vec();
        // to_vec() builds a vector, so a count of zero here would make the zero above meaningless.
        EXPECT_GE(g2.allocations(), 1u);
    }
}

// ---- Two threads ----------------------------------------------------------------------

TEST(TwoThreads, NoteQueueLosesNothingAndKeepsOrder) {
    NoteQueue q;
    constexpr int kEvents = 20000;
    std::atomic<bool> done{false};
    std::vector<int> got;
    // Reserved up front so the callback need not reallocate while the queue is locked.
    got.reserve(kEvents);
    std::thread audio([&] {
        for (;;) {
            // Once this reads true every push is over, so a queue found empty after the drain
            // stays empty.
            const bool finished = done.load();
            q.try_drain([&](const GuiNoteEvent& e) {
                // Packs an event into one int: note in bits 0 to 6, kind in bit 7, velocity in
                // hundredths above. For i = 25 that is 25 + 128 + 25 * 256 = 6553. The sender
                // packs the same way, so both sides truncate alike.
                got.push_back(int(e.note) | (e.kind << 7) | (int(e.velocity * 100.0f) << 8));
            });
            if (finished && q.pending() == 0) break; // pending() is a test-only check
            std::this_thread::yield();
        }
    });
    std::vector<int> sent;
    for (int i = 0; i < kEvents; ++i) {
        GuiNoteEvent e{uint8_t(i & 1), uint8_t(i % 128), float(i % 50) / 100.0f};
        while (!q.push(e))
            std::this_thread::yield(); // full: wait for the drain
        sent.push_back(int(e.note) | (e.kind << 7) | (int(e.velocity * 100.0f) << 8));
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(got, sent);
}

TEST(TwoThreads, HeldNotesPublishedValuesAndScope) {
    NoteQueue q;
    PublishedValues pv(64);
    OscBuffer osc;
    constexpr int kBlocks = 3000;
    std::atomic<bool> done{false};

    std::thread audio([&] {
        float block[64];
        for (int b = 1; b <= kBlocks; ++b) {
            // One value fills the whole block, so the reader can tell a written value from a torn
            // one.
            for (float& v : block)
                v = float(b);
            pv.write(block, 64);
            for (int i = 0; i < 64; ++i)
                osc.push(float(b));
            const int n = b % 128;
            if (b % 2)
                q.held_notes().set(n);
            else
                q.held_notes().clear(n);
        }
        done.store(true);
    });

    // Kept per cell: a read may mix cells of two blocks, so order is checked within a cell and not
    // across them.
    std::vector<float> last(64, 0.0f);
    bool ok = true;
    while (!done.load() && ok) {
        auto v = pv.to_vec();
        for (size_t i = 0; i < 64; ++i) {
            // Each cell holds a whole written value and never goes back in time.
            ok = ok && v[i] == std::floor(v[i]) && v[i] >= last[i] && v[i] <= float(kBlocks);
            last[i] = v[i];
        }
        ok = ok && pv.get(64) == 0.0f;
        for (float s : osc.snapshot())
            ok = ok && s == std::floor(s) && s >= 0.0f && s <= float(kBlocks);
        (void)q.active_notes();
    }
    audio.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(pv.to_vec(), std::vector<float>(64, float(kBlocks)));
    // Every note was set by an odd block and cleared by a later even one, except those
    // whose last block was odd.
    auto a = q.active_notes();
    for (int n = 0; n < 128; ++n) {
        int lastb = 0;
        // 128 is even, so b and b % 128 share their parity: note 1 was last touched by block 2945
        // and ends set, note 0 by block 2944 and ends clear.
        for (int b = 1; b <= kBlocks; ++b)
            if (b % 128 == n) lastb = b;
        EXPECT_EQ(a[n], lastb != 0 && lastb % 2 == 1) << n;
    }
}

} // namespace
