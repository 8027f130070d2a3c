/*
 * Checks how the widget setters turn a position into parameter edit messages, and how a list of
 * changes reaches a host. The setters run from a table: each case prepares new parameters, calls
 * one setter and compares the whole sequence of messages it pushed. A second test writes each sent
 * value back into the parameter between moves, because the setters compare with the current value.
 * The last one uses no messages: it records the calls made on a host and compares their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "quillkit/src/params/enums.h"
#include "quillview/src/widgets/param_edit.h"

using ui::ParamEditKind;
using ui::ParamEditMessage;

namespace {

// One message a case expects. The value is compared for Set and BeginSetEnd only, so {B} and {E}
// can leave it at 0.
struct Expected {
    ParamEditKind kind;
    float value = 0.0f;
};

// Unpacks the queue in order. A message of another type fails the test but is skipped, so the
// edits after it are still returned and compared.
std::vector<ParamEditMessage> edits(const widget::Messages& out) {
    std::vector<ParamEditMessage> v;
    for (const tk::Message& m : out) {
        const ParamEditMessage* e = m.get<ParamEditMessage>();
        EXPECT_NE(e, nullptr) << "a setter pushed something else than a parameter edit";
        if (e) v.push_back(*e);
    }
    return v;
}

// The defaults set the numbers in the table: linear rests at 5 of 0..10, which is 0.5 normalized,
// count at (2 - 1) / 3 = 1/3, and sync at 5/12. Changing a default or a range here changes what
// the cases must expect.
struct Params {
    fw::FloatParam linear{"Linear", 5.0f, fw::FloatRange::linear(0.0f, 10.0f)};
    fw::FloatParam stepped{"Stepped", 2.0f, fw::FloatRange::linear(0.0f, 10.0f)};
    fw::IntParam count{"Count", 2, fw::IntRange{1, 4}};
    fw::EnumParam sync{"Sync", 5, orvel::kSyncDivisionNames, orvel::kSyncDivisionIds};
    Params() { stepped.with_step_size(1.0f); }
};

constexpr ParamEditKind B = ParamEditKind::Begin, S = ParamEditKind::Set, E = ParamEditKind::End,
                        BSE = ParamEditKind::BeginSetEnd;

TEST(ParamEdit, SetterTable) {
    // `current` moves the parameters off their defaults, `act` calls the setter under test, and
    // `kind` is what each message's parameter reference must report. An empty `expect` means that
    // the setter must push nothing at all.
    struct Case {
        std::string name;
        std::function<void(Params&)> current;
        std::function<void(widget::Messages&, Params&)> act;
        fw::ParamKind kind;
        std::vector<Expected> expect;
    };
    const auto none = [](Params&) {};
    // Values are normalized, except that set_sync_enum takes the plain index. For count, 0.5 is 1
    // + 0.5 x 3 = 2.5, which rounds to 3 and is sent as (3 - 1) / 3 = 2/3. For stepped, 0.25 is
    // 2.5, which rounds to the current 3 and so sends nothing. A reset sends Begin and End even at
    // the default, with a Set between them only if the value changes. For sync, 5.5 truncates to
    // the current 5, and numbers below 1 become 1, while NaN gives 0.
    const Case cases[] = {
        // float, linear 0..10, current 5
        {"float unchanged",
         none,
         [](auto& o, Params& p) { widget::set_float(o, p.linear, 0.5f); },
         fw::ParamKind::Float,
         {}},
        {"float moved",
         none,
         [](auto& o, Params& p) { widget::set_float(o, p.linear, 0.7f); },
         fw::ParamKind::Float,
         {{S, 0.7f}}},
        {"float above range clamps",
         none,
         [](auto& o, Params& p) { widget::set_float(o, p.linear, 1.5f); },
         fw::ParamKind::Float,
         {{S, 1.0f}}},
        {"float below range clamps",
         none,
         [](auto& o, Params& p) { widget::set_float(o, p.linear, -2.0f); },
         fw::ParamKind::Float,
         {{S, 0.0f}}},
        {"float NaN pushes nothing",
         none,
         [](auto& o, Params& p) { widget::set_float(o, p.linear, NAN); },
         fw::ParamKind::Float,
         {}},
        {"float +inf pushes nothing",
         none,
         [](auto& o, Params& p) { widget::set_float(o, p.linear, INFINITY); },
         fw::ParamKind::Float,
         {}},
        {"float -inf pushes nothing",
         none,
         [](auto& o, Params& p) { widget::set_float(o, p.linear, -INFINITY); },
         fw::ParamKind::Float,
         {}},
        // float, 0..10 step 1, current 3: the message carries the step, not the drag position
        {"step within the same step",
         [](Params& p) { p.stepped.set_plain(3.0f); },
         [](auto& o, Params& p) { widget::set_float(o, p.stepped, 0.33f); },
         fw::ParamKind::Float,
         {}},
        {"step to the next",
         [](Params& p) { p.stepped.set_plain(3.0f); },
         [](auto& o, Params& p) { widget::set_float(o, p.stepped, 0.37f); },
         fw::ParamKind::Float,
         {{S, 0.4f}}},
        {"step half rounds away from zero",
         [](Params& p) { p.stepped.set_plain(3.0f); },
         [](auto& o, Params& p) { widget::set_float(o, p.stepped, 0.25f); },
         fw::ParamKind::Float,
         {}},
        {"float reset at default",
         none,
         [](auto& o, Params& p) { widget::reset_float(o, p.linear); },
         fw::ParamKind::Float,
         {{B}, {E}}},
        {"float reset away from default",
         [](Params& p) { p.linear.set_plain(9.0f); },
         [](auto& o, Params& p) { widget::reset_float(o, p.linear); },
         fw::ParamKind::Float,
         {{B}, {S, 0.5f}, {E}}},
        // int 1..4, current 2
        {"int 0.5 rounds to 3",
         none,
         [](auto& o, Params& p) { widget::set_int(o, p.count, 0.5f); },
         fw::ParamKind::Int,
         {{S, 2.0f / 3.0f}}},
        {"int unchanged",
         [](Params& p) { p.count.set_plain(3); },
         [](auto& o, Params& p) { widget::set_int(o, p.count, 0.5f); },
         fw::ParamKind::Int,
         {}},
        {"int reset at default",
         none,
         [](auto& o, Params& p) { widget::reset_int(o, p.count); },
         fw::ParamKind::Int,
         {{B}, {E}}},
        {"int reset away from default",
         [](Params& p) { p.count.set_plain(4); },
         [](auto& o, Params& p) { widget::reset_int(o, p.count); },
         fw::ParamKind::Int,
         {{B}, {S, 1.0f / 3.0f}, {E}}},
        // sync note length 0..12, default 5
        {"enum x 0 gives Off",
         [](Params& p) { p.sync.set_plain(7); },
         [](auto& o, Params& p) { widget::set_enum_from_float(o, p.sync, 0.0f); },
         fw::ParamKind::Enum,
         {{S, 0.0f}}},
        {"enum x 1 gives 12",
         none,
         [](auto& o, Params& p) { widget::set_enum_from_float(o, p.sync, 1.0f); },
         fw::ParamKind::Enum,
         {{S, 1.0f}}},
        {"enum Off to Off",
         [](Params& p) { p.sync.set_plain(0); },
         [](auto& o, Params& p) { widget::set_enum_from_float(o, p.sync, 0.0f); },
         fw::ParamKind::Enum,
         {}},
        {"enum reset at default",
         none,
         [](auto& o, Params& p) { widget::reset_enum(o, p.sync); },
         fw::ParamKind::Enum,
         {{B}, {E}}},
        {"enum reset away from default",
         [](Params& p) { p.sync.set_plain(0); },
         [](auto& o, Params& p) { widget::reset_enum(o, p.sync); },
         fw::ParamKind::Enum,
         {{B}, {S, 5.0f / 12.0f}, {E}}},
        {"sync 0.4 clamps to 1",
         none,
         [](auto& o, Params& p) { widget::set_sync_enum(o, p.sync, 0.4f); },
         fw::ParamKind::Enum,
         {{BSE, 1.0f / 12.0f}}},
        {"sync -3 clamps to 1",
         none,
         [](auto& o, Params& p) { widget::set_sync_enum(o, p.sync, -3.0f); },
         fw::ParamKind::Enum,
         {{BSE, 1.0f / 12.0f}}},
        {"sync 12.9 truncates to 12",
         none,
         [](auto& o, Params& p) { widget::set_sync_enum(o, p.sync, 12.9f); },
         fw::ParamKind::Enum,
         {{BSE, 1.0f}}},
        {"sync unchanged",
         none,
         [](auto& o, Params& p) { widget::set_sync_enum(o, p.sync, 5.5f); },
         fw::ParamKind::Enum,
         {}},
        {"sync NaN is Off",
         none,
         [](auto& o, Params& p) { widget::set_sync_enum(o, p.sync, NAN); },
         fw::ParamKind::Enum,
         {{BSE, 0.0f}}},
    };
    for (const Case& c : cases) {
        // New parameters and a new queue for each case, so that no value or message carries over
        // and the order of the table does not matter.
        Params p;
        c.current(p);
        widget::Messages out;
        c.act(out, p);
        const auto got = edits(out);
        // This must be an ASSERT: the loop below indexes both lists by the same i, and a shorter
        // `expect` would be read past its end. A mismatch ends the test, so the cases after it do
        // not run.
        ASSERT_EQ(got.size(), c.expect.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.expect[i].kind) << c.name << " #" << i;
            if (c.expect[i].kind == S || c.expect[i].kind == BSE) {
                // Compared with a float tolerance, since values such as 2/3 or 5/12 may be reached
                // by another order of operations than the one in the table.
                EXPECT_FLOAT_EQ(got[i].value, c.expect[i].value) << c.name << " #" << i;
            }
            EXPECT_EQ(got[i].param.kind, c.kind) << c.name << " #" << i;
        }
    }
}

// A drag across a stepped parameter: one Set per step crossed, however many moves.
TEST(ParamEdit, SteppedDragSendsOneSetPerStep) {
    Params p;
    // Starts on step 3, which is where x = 0.30 lies, so the first moves cross nothing and send
    // nothing.
    p.stepped.set_plain(3.0f);
    widget::Messages out;
    for (float x = 0.30f; x < 0.46f; x += 0.01f) {
        // The size tells whether this move pushed anything. Without it, back() would be read on an
        // empty queue during the first moves.
        const size_t before = out.size();
        widget::set_float(out, p.stepped, x);
        // Stands in for the owner of the parameter, which applies each edit. If the value stayed
        // at 3, every move from 0.35 on would differ from it and send another Set.
        if (out.size() > before) p.stepped.set_normalized(out.back().get<ParamEditMessage>()->value);
    }
    const auto got = edits(out);
    ASSERT_EQ(got.size(), 2u); // 3 -> 4 at 0.35, 4 -> 5 at 0.45
    EXPECT_FLOAT_EQ(got[0].value, 0.4f);
    EXPECT_FLOAT_EQ(got[1].value, 0.5f);
}

// A host that writes each call down as text and leaves the parameter unchanged. A single list
// holds all three kinds of call, so the order between them and between parameters can be compared.
class RecordingHost final : public fw::HostContext {
  public:
    std::vector<std::string> calls;
    fw::PluginApi plugin_api() const override { return fw::PluginApi::Clap; }
    void begin_set_parameter(fw::Param& p) override { calls.push_back("begin " + p.name()); }
    void set_parameter_normalized(fw::Param& p, float n) override {
        // std::to_string prints a float with six decimals, which is why the expected text reads
        // 0.250000.
        calls.push_back("set " + p.name() + " " + std::to_string(n));
    }
    void end_set_parameter(fw::Param& p) override { calls.push_back("end " + p.name()); }
};

TEST(ParamEdit, ApplyParamChangesGesturesEachEntryInOrder) {
    Params p;
    RecordingHost host;
    // An empty list must not open a gesture.
    ui::apply_param_changes(host, {});
    EXPECT_TRUE(host.calls.empty());
    // Linear comes twice, with Count between. Each entry must get its own begin, set and end:
    // merging the two Linear entries, or keeping a gesture open over Count, would give another
    // list.
    ui::apply_param_changes(
        host,
        {{fw::ParamRef(p.linear), 0.25f}, {fw::ParamRef(p.count), 1.0f}, {fw::ParamRef(p.linear), 0.75f}});
    const std::vector<std::string> expect = {
        "begin Linear", "set Linear 0.250000", "end Linear",          "begin Count", "set Count 1.000000",
        "end Count",    "begin Linear",        "set Linear 0.750000", "end Linear",
    };
    EXPECT_EQ(host.calls, expect);
}

} // namespace
