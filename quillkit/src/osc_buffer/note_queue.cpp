/*
 * Held notes live in two atomic words that are changed and read without the mutex, while queued
 * events sit in a vector guarded by it. A push appends its event first and then raises queued_,
 * the flag a drain looks at before it tries the lock.
 */
#include "quillkit/src/osc_buffer/note_queue.h"

#include "framework/numeric.h"

static_assert(std::atomic<uint64_t>::is_always_lock_free);

namespace {
bool in_range(int note) {
    return note >= 0 && note < HeldNotes::kNotes;
}
uint64_t bit_of(int note) {
    // Note 70 gives bit 6; the callers' shift by 6 picks word 1 for it.
    return uint64_t{1} << (note & 63);
}
} // namespace

void HeldNotes::set(int note) {
    if (in_range(note)) words_[note >> 6].fetch_or(bit_of(note));
}

void HeldNotes::clear(int note) {
    if (in_range(note)) words_[note >> 6].fetch_and(~bit_of(note));
}

bool HeldNotes::contains(int note) const {
    return in_range(note) && (words_[note >> 6].load() & bit_of(note));
}

std::array<bool, HeldNotes::kNotes> HeldNotes::to_array() const {
    const uint64_t w[2] = {words_[0].load(), words_[1].load()};
    std::array<bool, kNotes> out{};
    for (int n = 0; n < kNotes; ++n)
        out[n] = (w[n >> 6] >> (n & 63)) & 1u;
    return out;
}

NoteQueue::NoteQueue() {
    events_.reserve(kInitialCapacity);
}

bool NoteQueue::push(GuiNoteEvent event) {
    if (event.kind != GuiNoteEvent::kNoteOn && event.kind != GuiNoteEvent::kNoteOff) return false;
    if (event.note >= HeldNotes::kNotes) return false;
    event.velocity = num::clamp(event.velocity, 0.0f, 1.0f);
    std::lock_guard lock(mutex_);
    // Only note-ons are held to the limit, so note-offs can take the vector past 1024 entries.
    if (event.kind == GuiNoteEvent::kNoteOn && events_.size() >= kMaxPending) return false;
    events_.push_back(event);
    queued_.store(true, std::memory_order_release);
    return true;
}

size_t NoteQueue::pending() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

size_t NoteQueue::capacity() const {
    std::lock_guard lock(mutex_);
    return events_.capacity();
}
