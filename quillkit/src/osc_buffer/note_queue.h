// Notes played in the editor, on their way to the audio thread, and the set of notes
// the engine holds, on its way back.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// One entry of the note queue.
struct GuiNoteEvent {
    static constexpr uint8_t kNoteOn = 0;
    static constexpr uint8_t kNoteOff = 1;

    uint8_t kind = kNoteOn;
    uint8_t note = 0;      // MIDI note number, 0..127
    float velocity = 0.0f; // 0..1, read for note on only

    static GuiNoteEvent note_on(uint8_t note, float velocity) { return {kNoteOn, note, velocity}; }
    static GuiNoteEvent note_off(uint8_t note) { return {kNoteOff, note, 0.0f}; }
    bool operator==(const GuiNoteEvent&) const = default;
};

// The 128-bit set of notes that have had a note-on and no note-off or choke since.
// The audio thread changes single bits (atomic OR / AND), the editor loads whole words.
// Note numbers outside 0..127 are ignored by every operation.
class HeldNotes {
  public:
    static constexpr int kNotes = 128;

    void set(int note);
    void clear(int note);
    bool contains(int note) const;
    // Bits 0..63 are notes 0..63 (word 0) and 64..127 (word 1).
    uint64_t word(size_t i) const { return i < 2 ? words_[i].load() : 0; }
    std::array<bool, kNotes> to_array() const;

  private:
    std::array<std::atomic<uint64_t>, 2> words_{};
};

class NoteQueue {
  public:
    static constexpr size_t kInitialCapacity = 64;
    // Note-ons past this many undrained entries are refused, so that an audio thread
    // that stops draining cannot let the queue grow without bound. Note-offs are always
    // queued: a lost release would leave its note hanging once processing resumes.
    static constexpr size_t kMaxPending = 1024;

    NoteQueue();
    NoteQueue(const NoteQueue&) = delete;
    NoteQueue& operator=(const NoteQueue&) = delete;

    // Editor side: appends under the lock (may wait while a drain runs). Returns false,
    // and queues nothing, for a note-on while the queue is full, an unknown kind or a
    // note of 128 or above. The velocity is clamped to 0..1 (NaN gives 0).
    bool push(GuiNoteEvent event);

    // Audio side: tries the lock once. When the editor holds it, returns false and
    // leaves the entries for a later call. Otherwise calls `apply(const GuiNoteEvent&)`
    // for every entry in queue order, empties the queue keeping its room, and returns
    // true. Never waits or allocates (`apply` must not push into this queue). With nothing
    // queued it returns true at once, without the lock (most blocks).
    template <typename F> bool try_drain(F&& apply) {
        if (!queued_.load(std::memory_order_acquire)) return true;
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        for (const GuiNoteEvent& e : events_)
            apply(e);
        events_.clear();
        queued_.store(false, std::memory_order_relaxed);
        return true;
    }

    // Editor side: entry n is true when note n is held. No lock.
    std::array<bool, HeldNotes::kNotes> active_notes() const { return held_.to_array(); }

    HeldNotes& held_notes() { return held_; }
    const HeldNotes& held_notes() const { return held_; }

    // Entries waiting for a drain (takes the lock; not for the audio thread).
    size_t pending() const;
    // The array's current room (takes the lock; not for the audio thread).
    size_t capacity() const;

  private:
    mutable std::mutex mutex_;
    // Some entry waits: set by a push after its entry is in, cleared by the drain that takes
    // them (both under the lock).
    std::atomic<bool> queued_{false};
    std::vector<GuiNoteEvent> events_;
    HeldNotes held_;
};
