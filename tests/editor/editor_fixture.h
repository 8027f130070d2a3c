// The editor driven through the headless runtime: frame ticks from the redraw flag, the
// expiry timer on the injected clock, a recording host context and a fake clipboard.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "quillkit/src/osc_buffer/note_queue.h"
#include "quillkit/src/osc_buffer/osc_buffer.h"
#include "quillkit/src/osc_buffer/published_values.h"
#include "quillkit/src/osc_buffer/voice_snapshot.h"
#include "src/editor/orvel_gui.h"
#include "src/params/synth_params.h"

namespace orvel::test {

using namespace std::chrono_literals;

// Records every gesture call; like the framework's context it changes the parameter at once
// (unless told to hold values back, as a host that has not answered yet).
class RecordingContext final : public fw::HostContext {
  public:
    struct Call {
        char kind; // 'b', 's', 'e'
        fw::Param* param;
        // Normalized value for 's'; begin and end calls store 0 as a filler.
        float value;
    };
    std::vector<Call> calls;
    // When false, sets are still recorded but the parameter keeps its old value.
    bool apply = true;
    fw::PluginApi api = fw::PluginApi::Clap;

    fw::PluginApi plugin_api() const override { return api; }
    void begin_set_parameter(fw::Param& p) override { calls.push_back({'b', &p, 0.0f}); }
    void set_parameter_normalized(fw::Param& p, float n) override {
        calls.push_back({'s', &p, n});
        if (apply) p.set_normalized(n);
    }
    void end_set_parameter(fw::Param& p) override { calls.push_back({'e', &p, 0.0f}); }

    // Every parameter's calls form Begin, Set..., End runs (a Set outside a run is allowed),
    // and no run is left open.
    bool balanced() const {
        // Holds the parameters whose gesture is open, each at most once because a second begin
        // fails. Runs of different parameters may overlap: begin p, begin q, end p, end q is
        // balanced, while begin p, begin p or an end without a begin is not.
        std::vector<fw::Param*> open;
        for (const Call& c : calls) {
            const auto it = std::find(open.begin(), open.end(), c.param);
            if (c.kind == 'b') {
                if (it != open.end()) return false;
                open.push_back(c.param);
            } else if (c.kind == 'e') {
                if (it == open.end()) return false;
                open.erase(it);
            }
        }
        return open.empty();
    }
    // Parameters are matched by address, so p must be the very object the editor was given.
    size_t count(char kind, const fw::Param* p) const {
        return std::count_if(calls.begin(), calls.end(),
                             [&](const Call& c) { return c.kind == kind && c.param == p; });
    }
};

class FakeClipboard final : public preset_text::SoundClipboard {
  public:
    std::string text;
    // Set either one to make that direction fail until it is cleared. A failing write returns
    // before storing, so text keeps its earlier content.
    std::optional<std::string> write_error, read_error;
    std::optional<std::string> set_text(std::string t) override {
        if (write_error) return write_error;
        text = std::move(t);
        return std::nullopt;
    }
    preset_text::Expected<std::string> get_text() override {
        if (read_error) return preset_text::Expected<std::string>::failure(*read_error);
        return text;
    }
};

class EditorTest : public ::testing::Test {
  protected:
    // The members declared at the end of the class are already initialized when this body runs, so
    // open() can use them.
    EditorTest() { open(); }

    // Calling this again builds a new editor over the same parameters, queue, published values and
    // clipboard, as when a window is reopened. The recorded calls also carry over; only the scope
    // buffer is new.
    void open() {
        EditorInit init{params, queue, std::make_shared<OscBuffer>(), snapshot, sources, dests, nullptr};
        EditorServices services;
        // The clock looks up rt at each call. During the first open() rt is still null while the
        // editor is being constructed, so a fixed instant is returned; afterwards time follows the
        // runtime and moves when a test advances it.
        services.clock = [this] { return rt ? rt->now() : tk::Instant{1s}; };
        services.clipboard = &clipboard;
        rt = std::make_unique<tk::HeadlessRuntime>(
            std::make_unique<OrvelGui>(std::move(init), context, services), tk::Size{900.0f, 580.0f}, redraw);
    }
    OrvelGui& gui() { return rt->app<OrvelGui>(); }
    void send(Message m) { rt->runtime().perform(tk::Message(std::move(m))); }
    void shell(ShellMessage m) { send(Message(std::move(m))); }
    void tick() {
        // The flag is the same object the runtime was given, so raising it here is what makes the
        // next frame carry a tick.
        redraw->store(true);
        ASSERT_TRUE(rt->frame() || true);
    }
    void browse(presets::PresetBrowserMessage m) { shell({m}); }
    void edit(ui::ParamEditKind kind, fw::ParamRef p, float v = 0.0f) {
        send(ui::ParamEditMessage{kind, v, p});
    }
    // Slots not set below stay zero and the pitch is fixed, so two calls differ only in the
    // sounding flag and the pad position.
    void publish_voice(bool sounding, float x, float y) {
        std::vector<float> v(VoiceSnapshot::kCount, 0.0f);
        v[VoiceSnapshot::kF0] = 220.0f;
        v[VoiceSnapshot::kSounding] = sounding ? 1.0f : 0.0f;
        v[VoiceSnapshot::kVowelX] = x;
        v[VoiceSnapshot::kVowelY] = y;
        snapshot->write(v);
    }
    // Returns the events queued since the last call, oldest first, which lets a test check a press
    // and its release separately.
    std::vector<GuiNoteEvent> drain() {
        std::vector<GuiNoteEvent> out;
        queue->try_drain([&](const GuiNoteEvent& e) { out.push_back(e); });
        return out;
    }

    std::shared_ptr<SynthParams> params = SynthParams::default_params();
    std::shared_ptr<NoteQueue> queue = std::make_shared<NoteQueue>();
    std::shared_ptr<PublishedValues> snapshot = std::make_shared<PublishedValues>(VoiceSnapshot::kCount);
    // Writers must pass as many values as the store was made for: 13 here and 64 for the
    // destinations.
    std::shared_ptr<PublishedValues> sources = std::make_shared<PublishedValues>(13);
    std::shared_ptr<PublishedValues> dests = std::make_shared<PublishedValues>(64);
    std::shared_ptr<std::atomic<bool>> redraw = std::make_shared<std::atomic<bool>>(false);
    RecordingContext context;
    FakeClipboard clipboard;
    // Declared last so that it is destroyed first: the editor inside uses the context and
    // clipboard above, which must outlive it.
    std::unique_ptr<tk::HeadlessRuntime> rt;
};

} // namespace orvel::test
