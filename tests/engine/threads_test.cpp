// The editor pushes notes while the audio thread drains them (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_fixture.h"

namespace orvel::test {
namespace {

TEST(Threads, NoteQueueDrainsWhileTheEditorPushes) {
    OrvelPlugin p;
    ASSERT_TRUE(p.initialize(48000.0f, 64));
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        // Even passes push a note-on and odd ones a note-off for the same key. The stop flag ends
        // the loop early if the 3000 blocks finish first.
        for (int i = 0; i < 4000 && !stop; ++i) {
            p.note_queue()->push(i % 2 ? GuiNoteEvent::note_off(60) : GuiNoteEvent::note_on(60, 0.8f));
            std::this_thread::yield();
        }
    });
    std::vector<float> l(64), r(64);
    float* ch[2] = {l.data(), r.data()};
    fw::AudioBuffer buf{ch, 2, 64};
    fw::ProcessContext ctx;
    for (int block = 0; block < 3000; ++block)
        p.process(buf, ctx);
    stop = true;
    // Joining before the last blocks means no push can arrive after them, so the ten calls only
    // have to drain what is left and the zero count below cannot race.
    editor.join();
    for (int block = 0; block < 10; ++block)
        p.process(buf, ctx);
    EXPECT_EQ(p.note_queue()->pending(), 0u);
}

} // namespace
} // namespace orvel::test
