// The exported records as a host sees them: CLAP entry, factory and descriptor; VST3 factory,
// class information and the faces of the component.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "framework/clap/clap_abi.h"
#include "framework/vst3/vst3_abi.h"
#include "tests/host/host.h"

namespace {

using namespace clap;

// Fixture that calls the CLAP entry points raw. GoogleTest builds a new fixture object for each
// test, so each one opens the module and looks up entry and factory afresh. `entry_` and
// `factory_` are borrowed from the module behind `lib_` and must not be used once it is gone,
// which is why each test destroys its plug-in before its body ends.
class ClapEntry : public ::testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use `entry_` and
    // `factory_` without checking them again.
    void SetUp() override {
        std::string error;
        lib_ = host::Library::open(host::Api::Clap, host::plugin_path(host::Api::Clap), &error);
        ASSERT_TRUE(lib_) << error;
        // The record is fetched with dlsym instead of through host::Library's own calls, so the
        // tests exercise the exported C structures as they stand.
        entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(lib_->handle(), "clap_entry"));
        ASSERT_TRUE(entry_);
        factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        ASSERT_TRUE(factory_);
        host_.clap_version = CLAP_VERSION;
        host_.name = "test";
        // A host that offers no extensions at all: whatever the plug-in asks for, it gets null and
        // must still work. Captureless lambdas convert to the C function pointers the record
        // needs.
        host_.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
        // The three requests share one signature, so a single no-op lambda serves them all; a
        // request from the plug-in is accepted and then ignored.
        host_.request_restart = host_.request_process = host_.request_callback = [](const clap_host_t*) {};
    }
    std::unique_ptr<host::Library> lib_;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
    // The plug-in is handed the address of this record, not just its contents, so it has to stay
    // in place until the instance is destroyed. As a fixture member it outlives the test body.
    clap_host_t host_{};
};

// The gui extension's answers that need no window: embedded X11 only, sizes in device pixels.
TEST_F(ClapEntry, GuiIsEmbeddedX11WithDevicePixelSizes) {
    const clap_plugin_t* p = factory_->create_plugin(factory_, &host_, "com.tessworth.orvel");
    ASSERT_TRUE(p && p->init(p));
    const auto* gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
    ASSERT_TRUE(gui);
    // The last argument asks for a floating window. Only the pair "x11" and not floating is
    // accepted; the right API with floating, another API and a null name each fail.
    EXPECT_TRUE(gui->is_api_supported(p, "x11", false));
    EXPECT_FALSE(gui->is_api_supported(p, "x11", true));
    EXPECT_FALSE(gui->is_api_supported(p, "wayland", false));
    EXPECT_FALSE(gui->is_api_supported(p, nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(gui->get_size(p, &w, &h)); // not created
    // Both refused calls must leave the gui uncreated, or the valid create that follows would be
    // turned down as a second one.
    EXPECT_FALSE(gui->create(p, "x11", true));
    EXPECT_FALSE(gui->create(p, "cocoa", false));
    ASSERT_TRUE(gui->create(p, "x11", false));
    EXPECT_FALSE(gui->create(p, "x11", false)); // once
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 900u);
    EXPECT_EQ(h, 580u);
    EXPECT_FALSE(gui->set_scale(p, 0.0));
    EXPECT_FALSE(gui->set_scale(p, std::nan("")));
    // The base size is multiplied by the scale: 900 x 1.5 = 1350 and 580 x 1.5 = 870. The scale
    // then stays in force, so the size requests further down are judged against 1350 x 870.
    ASSERT_TRUE(gui->set_scale(p, 1.5));
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1350u);
    EXPECT_EQ(h, 870u);
    EXPECT_TRUE(gui->can_resize(p));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(p, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    // The editor keeps 900 x 580's aspect: a request gets the largest such size inside it,
    // never below the base size.
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    // The ratio is reported as the unscaled base size, neither reduced to lowest terms nor
    // multiplied by the current scale of 1.5.
    EXPECT_EQ(hints.aspect_ratio_width, 900u);
    EXPECT_EQ(hints.aspect_ratio_height, 580u);
    // Width is the limit here: 100 wide would allow a height of only about 64. That is below the
    // scaled base, so the answer is 1350 x 870, which is wider than what was asked for.
    w = 100, h = 5000;
    ASSERT_TRUE(gui->adjust_size(p, &w, &h));
    EXPECT_EQ(w, 1350u);
    EXPECT_EQ(h, 870u);
    // Height is the limit here: 2700 wide would need a height of 1740. At 1000 high the width is
    // 1000 x 900 / 580 = 1551.7, which rounds to 1552.
    w = 2700, h = 1000;
    ASSERT_TRUE(gui->adjust_size(p, &w, &h));
    EXPECT_EQ(w, 1552u);
    EXPECT_EQ(h, 1000u);
    // Window id 0 stands for no window, so the plug-in cannot embed itself. Because no parent was
    // ever set, show has nothing to map and fails too.
    clap_window_t win{};
    win.api = "x11";
    win.x11 = 0;
    EXPECT_FALSE(gui->set_parent(p, &win));
    EXPECT_FALSE(gui->set_parent(p, nullptr));
    EXPECT_FALSE(gui->set_transient(p, &win));
    EXPECT_FALSE(gui->show(p)); // no window
    // This call returns nothing to check; the test only needs it to be harmless while there is no
    // window.
    gui->suggest_title(p, "title");
    gui->destroy(p);
    // Destroying the gui brings back the state before create, where there is no size to report.
    EXPECT_FALSE(gui->get_size(p, &w, &h));
    p->destroy(p);
}

// Checks the record's version, repeated init calls with a useless or null path, and the factory
// lookup. The lookup has to return the very pointer the fixture already holds, so a host may ask
// as often as it likes.
TEST_F(ClapEntry, EntryRecordAndFactoryLookup) {
    EXPECT_EQ(entry_->clap_version.major, 1u);
    EXPECT_EQ(entry_->clap_version.minor, 2u);
    EXPECT_EQ(entry_->clap_version.revision, 2u);
    EXPECT_TRUE(entry_->init("/nowhere"));
    EXPECT_TRUE(entry_->init(nullptr));
    EXPECT_EQ(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID), factory_);
    // Near misses of the factory id: a trailing space, one character short, a longer string, the
    // empty string and another CLAP id. A prefix comparison would let some of them through, so the
    // whole string has to match.
    for (const char* bad :
         {"clap.plugin-factory ", "clap.plugin-factor", "clap.plugin-factory.x", "", "clap.state"})
        EXPECT_EQ(entry_->get_factory(bad), nullptr) << '"' << bad << '"';
    EXPECT_EQ(entry_->get_factory(nullptr), nullptr);
}

// Pins the identity that hosts see when they scan the plug-in. Index 0 is the single valid one; 1
// and the largest uint32 check that the bound holds for the nearest and the farthest bad index.
TEST_F(ClapEntry, DescriptorIdentity) {
    EXPECT_EQ(factory_->get_plugin_count(factory_), 1u);
    EXPECT_EQ(factory_->get_plugin_descriptor(factory_, 1), nullptr);
    EXPECT_EQ(factory_->get_plugin_descriptor(factory_, 0xFFFFFFFFu), nullptr);
    const clap_plugin_descriptor_t* d = factory_->get_plugin_descriptor(factory_, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d, factory_->get_plugin_descriptor(factory_, 0)); // built once, kept
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, "com.tessworth.orvel");
    EXPECT_STREQ(d->name, "Orvel");
    EXPECT_STREQ(d->vendor, "Tessworth");
    EXPECT_STREQ(d->version, "0.1.0");
    // The three escaped bytes are one em dash in UTF-8. strlen counts bytes, so the expected
    // length is 50 although the text has 48 characters.
    EXPECT_STREQ(d->description, "Orvel \xE2\x80\x94 Polyphonic FOF & VOSIM formant synthesis");
    EXPECT_EQ(std::strlen(d->description), 50u);
    ASSERT_TRUE(d->url);
    EXPECT_GT(std::strlen(d->url), 0u);
    ASSERT_TRUE(d->manual_url);
    EXPECT_STREQ(d->manual_url, d->url);
    EXPECT_EQ(d->support_url, nullptr);
    ASSERT_TRUE(d->features);
    EXPECT_STREQ(d->features[0], "instrument");
    EXPECT_STREQ(d->features[1], "synthesizer");
    EXPECT_STREQ(d->features[2], "stereo");
    // The feature list carries no count; a host reads until the null pointer, so the terminator is
    // part of what must stay right.
    EXPECT_EQ(d->features[3], nullptr);
}

// An instance needs the exact id and a host record. The bad ids include the display name "Orvel",
// which must not work as an id. The valid instance is then used to check its extensions and its
// ports.
TEST_F(ClapEntry, CreateOnlyForExactIdAndAHost) {
    for (const char* bad :
         {"com.tessworth.orvel ", "com.tessworth.orvelx", "com.tessworth.orve", "", "Orvel"})
        EXPECT_EQ(factory_->create_plugin(factory_, &host_, bad), nullptr) << bad;
    EXPECT_EQ(factory_->create_plugin(factory_, &host_, nullptr), nullptr);
    EXPECT_EQ(factory_->create_plugin(factory_, nullptr, "com.tessworth.orvel"), nullptr);

    const clap_plugin_t* p = factory_->create_plugin(factory_, &host_, "com.tessworth.orvel");
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->desc->id, "com.tessworth.orvel");
    EXPECT_NE(p->desc, factory_->get_plugin_descriptor(factory_, 0)); // the instance's own copy
    ASSERT_TRUE(p->init(p));
    EXPECT_NE(p->get_extension(p, CLAP_EXT_GUI), nullptr);
    EXPECT_EQ(p->get_extension(p, "clap.gui.floating"), nullptr);
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
    for (const char* ext :
         {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS, CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_LATENCY})
        EXPECT_NE(p->get_extension(p, ext), nullptr) << ext;

    auto* ap = static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
    // The boolean selects the input side. An instrument has no audio input and one stereo output,
    // so get must check the direction as well as the index: index 1 on the output and index 0 on
    // the input both fail.
    EXPECT_EQ(ap->count(p, true), 0u);
    ASSERT_EQ(ap->count(p, false), 1u);
    clap_audio_port_info_t port{};
    ASSERT_TRUE(ap->get(p, 0, false, &port));
    EXPECT_EQ(port.channel_count, 2u);
    EXPECT_STREQ(port.port_type, CLAP_PORT_STEREO);
    EXPECT_TRUE(port.flags & CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_FALSE(ap->get(p, 1, false, &port));
    EXPECT_FALSE(ap->get(p, 0, true, &port));

    auto* np = static_cast<const clap_plugin_note_ports_t*>(p->get_extension(p, CLAP_EXT_NOTE_PORTS));
    // The mirror image of the audio ports: one note input, no note output. It takes both CLAP and
    // MIDI events and prefers CLAP.
    EXPECT_EQ(np->count(p, false), 0u);
    ASSERT_EQ(np->count(p, true), 1u);
    clap_note_port_info_t note{};
    ASSERT_TRUE(np->get(p, 0, true, &note));
    EXPECT_EQ(note.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
    EXPECT_EQ(note.preferred_dialect, CLAP_NOTE_DIALECT_CLAP);
    EXPECT_FALSE(np->get(p, 0, false, &note));
    p->destroy(p);
}

// Walks one instance through its life cycle (create, init, activate, start_processing, process)
// and at each stage tries calls that belong to a later one. Each refusal must leave the state
// unchanged, since the valid call that follows has to succeed.
TEST_F(ClapEntry, CallsInTheWrongStateFail) {
    const clap_plugin_t* p = factory_->create_plugin(factory_, &host_, "com.tessworth.orvel");
    ASSERT_TRUE(p);
    float l[16] = {}, r[16] = {};
    float* chans[2] = {l, r};
    clap_audio_buffer_t out{chans, nullptr, 2, 0, 0};
    // Only the frame count and the output are filled in. Zero initialisation leaves the event
    // lists null, and the successful process call below runs with them that way.
    clap_process_t proc{};
    proc.frames_count = 16;
    proc.audio_outputs = &out;
    proc.audio_outputs_count = 1;
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 512)) << "activate before init";
    ASSERT_TRUE(p->init(p));
    EXPECT_EQ(p->process(p, &proc), CLAP_PROCESS_ERROR) << "process before activate";
    EXPECT_FALSE(p->start_processing(p));
    // Zero, negative, NaN and infinite sample rates. A plain test for a rate at or below zero
    // would miss the last two, because comparisons with NaN are false and infinity is positive.
    for (double bad : {0.0, -48000.0, std::nan(""), HUGE_VAL})
        EXPECT_FALSE(p->activate(p, bad, 1, 512)) << bad;
    // The frame limits are checked as well: a maximum of 0 is refused, and so is a minimum of 600
    // above a maximum of 512.
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 0));
    EXPECT_FALSE(p->activate(p, 48000.0, 600, 512));
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 512));
    // The refused second activation must not undo the first; start_processing succeeds right after
    // it.
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 512)) << "activate twice";
    EXPECT_EQ(p->process(p, &proc), CLAP_PROCESS_ERROR) << "process before start_processing";
    ASSERT_TRUE(p->start_processing(p));
    EXPECT_EQ(p->process(p, nullptr), CLAP_PROCESS_ERROR);
    EXPECT_EQ(p->process(p, &proc), CLAP_PROCESS_CONTINUE);
    p->stop_processing(p);
    p->deactivate(p);
    EXPECT_EQ(p->process(p, &proc), CLAP_PROCESS_ERROR) << "process after deactivate";
    p->destroy(p);
}

// ------------------------------------------------------------------ VST3

using namespace vst3;

// Fixture that loads the VST3 binary itself and goes through the Linux module protocol:
// ModuleEntry with the library handle, then GetPluginFactory. Each test gets its own load and its
// own factory reference, and TearDown undoes the steps in reverse order.
class Vst3Entry : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string so = host::plugin_path(host::Api::Vst3) + "/Contents/x86_64-linux/Orvel.so";
        // RTLD_NOW resolves every function symbol at load, so an unresolved one fails here with a
        // message from dlerror and not in the middle of a test. RTLD_LOCAL keeps the module's
        // symbols from satisfying lookups by libraries loaded later.
        handle_ = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(handle_) << dlerror();
        auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(handle_, "ModuleEntry"));
        auto get = reinterpret_cast<GetFactoryProc>(dlsym(handle_, "GetPluginFactory"));
        ASSERT_TRUE(entry && get);
        ASSERT_TRUE(entry(handle_));
        factory_ = get();
        ASSERT_TRUE(factory_);
    }
    // GoogleTest runs this even when SetUp failed partway, hence the null checks. The factory's
    // code lives in the module, so it has to be released before ModuleExit and dlclose; afterwards
    // its release function would no longer be mapped.
    void TearDown() override {
        if (factory_) factory_->release();
        if (handle_) {
            auto exit = reinterpret_cast<ModuleExitProc>(dlsym(handle_, "ModuleExit"));
            EXPECT_TRUE(exit && exit());
            dlclose(handle_);
        }
    }
    void* handle_ = nullptr;
    IPluginFactory* factory_ = nullptr;
};

// Keeps the low byte of each UTF-16 unit, which is exact for the ASCII names compared here and
// wrong for anything else. The input must end in a zero unit.
std::string narrow(const char16_t* s) {
    std::string r;
    for (; *s; ++s)
        r += static_cast<char>(*s);
    return r;
}

TEST_F(Vst3Entry, FactoryAndClassInformation) {
    // One binary serves both formats: the VST3 module exports the CLAP entry too.
    EXPECT_EQ(std::string(dlsym(handle_, "clap_entry") ? "yes" : "no"), "yes");
    PFactoryInfo fi{};
    ASSERT_EQ(factory_->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Tessworth");
    EXPECT_GT(std::strlen(fi.url), 0u);
    EXPECT_NE(std::strchr(fi.email, '@'), nullptr);
    EXPECT_EQ(fi.flags, 16);
    EXPECT_EQ(factory_->countClasses(), 1);

    PClassInfo ci{};
    ASSERT_EQ(factory_->getClassInfo(0, &ci), kResultOk);
    // A class id is 16 raw bytes with no terminator, so it is compared with memcmp; a string
    // comparison would read past the array.
    EXPECT_EQ(std::memcmp(ci.cid, "tessworth_orvel_", 16), 0);
    EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.name, "Orvel");
    EXPECT_NE(factory_->getClassInfo(1, &ci), kResultOk);
    EXPECT_NE(factory_->getClassInfo(0, nullptr), kResultOk);

    void* f2 = nullptr;
    // A successful queryInterface adds a reference, so each factory face fetched in this test is
    // paired with a release.
    ASSERT_EQ(factory_->queryInterface(kIPluginFactory2Iid.bytes, &f2), kResultOk);
    PClassInfo2 c2{};
    ASSERT_EQ(static_cast<IPluginFactory2*>(f2)->getClassInfo2(0, &c2), kResultOk);
    EXPECT_EQ(std::memcmp(c2.cid, "tessworth_orvel_", 16), 0);
    EXPECT_EQ(c2.class_flags, 2u);
    EXPECT_STREQ(c2.sub_categories, "Instrument|Synth");
    EXPECT_STREQ(c2.vendor, "Tessworth");
    EXPECT_STREQ(c2.version, "0.1.0");
    EXPECT_STREQ(c2.sdk_version, "VST 3.6.14");
    EXPECT_STREQ(c2.category, "Audio Module Class");
    static_cast<IPluginFactory2*>(f2)->release();

    void* f3 = nullptr;
    ASSERT_EQ(factory_->queryInterface(kIPluginFactory3Iid.bytes, &f3), kResultOk);
    PClassInfoW cw{};
    ASSERT_EQ(static_cast<IPluginFactory3*>(f3)->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(narrow(cw.name), "Orvel");
    EXPECT_EQ(narrow(cw.vendor), "Tessworth");
    EXPECT_EQ(narrow(cw.version), "0.1.0");
    EXPECT_EQ(narrow(cw.sdk_version), "VST 3.6.14");
    EXPECT_STREQ(cw.sub_categories, "Instrument|Synth");
    EXPECT_EQ(cw.class_flags, 2u);
    static_cast<IPluginFactory3*>(f3)->release();

    // Starts out non-null so the test can tell that a failed query clears the pointer rather than
    // leaving it untouched.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->queryInterface(kIComponentIid.bytes, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Vst3Entry, CreateInstanceChecksClassAndInterface) {
    void* obj = nullptr;
    // Differs from the real class id in the 16th byte only, so all 16 have to be compared. The
    // next call has the right class but asks for an interface the component does not offer; both
    // must leave obj null.
    EXPECT_NE(factory_->createInstance("tessworth_orvel!", kIComponentIid.bytes, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    EXPECT_NE(factory_->createInstance("tessworth_orvel_", kIBStreamIid.bytes, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    EXPECT_NE(factory_->createInstance(nullptr, kIComponentIid.bytes, &obj), kResultOk);
    EXPECT_NE(factory_->createInstance("tessworth_orvel_", kIComponentIid.bytes, nullptr), kResultOk);

    ASSERT_EQ(factory_->createInstance("tessworth_orvel_", kIComponentIid.bytes, &obj), kResultOk);
    auto* c = static_cast<IComponent*>(obj);
    // One object with every face; each query returns the same object.
    for (const Iid* iid : {&kFUnknownIid, &kIPluginBaseIid, &kIAudioProcessorIid, &kIEditControllerIid,
                           &kIMidiMappingIid, &kIUnitInfoIid}) {
        void* face = nullptr;
        ASSERT_EQ(c->queryInterface(iid->bytes, &face), kResultOk);
        ASSERT_TRUE(face);
        // Each query added a reference. Dropping it at once keeps the count exact, which the check
        // for 0 at the end of the test relies on.
        static_cast<FUnknown*>(face)->release();
    }
    void* none = nullptr;
    EXPECT_EQ(c->queryInterface(kIPluginFactoryIid.bytes, &none), kNoInterface);
    EXPECT_EQ(c->queryInterface(kIComponentIid.bytes, nullptr), kInvalidArgument);

    ASSERT_EQ(c->initialize(nullptr), kResultOk);
    EXPECT_EQ(c->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(c->getBusCount(kEvent, kOutput), 0);
    BusInfo bus{};
    ASSERT_EQ(c->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channel_count, 2);
    EXPECT_EQ(bus.bus_type, kMain);
    EXPECT_NE(c->getBusInfo(kAudio, kInput, 0, bus), kResultOk);
    EXPECT_NE(c->getBusInfo(kAudio, kOutput, 1, bus), kResultOk);
    ASSERT_EQ(c->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
    TUID cid{};
    EXPECT_NE(c->getControllerClassId(cid), kResultOk); // the component is its own controller

    void* p = nullptr;
    ASSERT_EQ(c->queryInterface(kIAudioProcessorIid.bytes, &p), kResultOk);
    auto* ap = static_cast<IAudioProcessor*>(p);
    SpeakerArrangement stereo = kArrStereo, mono = kArrMono, surround = 0x3F, out = 0;
    // The event and audio sides have their own calls, but the arrangement is shared state: after
    // mono is accepted, both getBusArrangement and the component's getBusInfo must report one
    // channel.
    EXPECT_EQ(ap->setBusArrangements(nullptr, 0, &mono, 1), kResultTrue);
    EXPECT_EQ(ap->getBusArrangement(kOutput, 0, out), kResultOk);
    EXPECT_EQ(out, kArrMono);
    EXPECT_EQ(c->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channel_count, 1);
    EXPECT_NE(ap->setBusArrangements(nullptr, 0, &surround, 1), kResultTrue);
    EXPECT_NE(ap->setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue) << "no audio input";
    // Puts the bus back to stereo, which the two-channel buffers further down need.
    EXPECT_EQ(ap->setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
    EXPECT_EQ(ap->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_NE(ap->canProcessSampleSize(kSample64), kResultTrue);

    // Processing before activation fails and writes nothing.
    float l[8], r[8];
    // A marker value that silence would overwrite, so a refused process call that still cleared
    // the buffer would be noticed.
    std::fill(l, l + 8, 7.0f);
    std::fill(r, r + 8, 7.0f);
    float* chans[2] = {l, r};
    AudioBusBuffers buffers{};
    buffers.num_channels = 2;
    buffers.channel_buffers32 = chans;
    ProcessData d{};
    d.symbolic_sample_size = kSample32;
    d.num_samples = 8;
    d.num_outputs = 1;
    d.outputs = &buffers;
    EXPECT_NE(ap->process(d), kResultOk);
    EXPECT_EQ(l[0], 7.0f);
    // Refused setups come first: 64-bit samples, then a NaN rate. The order that works is
    // setupProcessing, setActive, setProcessing, process.
    ProcessSetup bad_setup{kRealtime, kSample64, 512, 48000.0};
    EXPECT_NE(ap->setupProcessing(bad_setup), kResultOk);
    ProcessSetup nan_setup{kRealtime, kSample32, 512, std::nan("")};
    EXPECT_NE(ap->setupProcessing(nan_setup), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(ap->setupProcessing(setup), kResultOk);
    ASSERT_EQ(c->setActive(1), kResultOk);
    EXPECT_NE(ap->process(d), kResultOk) << "process before setProcessing";
    ASSERT_EQ(ap->setProcessing(1), kResultOk);
    // The sample size is checked on each block and not only at setup, so a 64-bit block is refused
    // even while processing runs.
    d.symbolic_sample_size = kSample64;
    EXPECT_NE(ap->process(d), kResultOk);
    d.symbolic_sample_size = kSample32;
    EXPECT_EQ(ap->process(d), kResultOk);
    EXPECT_TRUE(std::isfinite(l[0]) && std::isfinite(r[7]));
    ap->setProcessing(0);
    c->setActive(0);

    void* ec = nullptr;
    ASSERT_EQ(c->queryInterface(kIEditControllerIid.bytes, &ec), kResultOk);
    // One view at a time, and only by its standard name; the view keeps the component alive.
    IPlugView* view = static_cast<IEditController*>(ec)->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<IEditController*>(ec)->createView("editor"), nullptr);
    EXPECT_EQ(static_cast<IEditController*>(ec)->createView("Editor"), nullptr);
    EXPECT_EQ(static_cast<IEditController*>(ec)->createView(nullptr), nullptr);
    // Zero means the view is really gone. It has to go before the component's last release, since
    // it holds a reference to the component.
    EXPECT_EQ(view->release(), 0u);
    static_cast<IEditController*>(ec)->release();

    ap->release();
    c->terminate();
    // Every reference taken in this test has been given back by now (the faces, the view, the
    // processor and the controller), so the last release must return 0; any other number means a
    // leaked reference.
    EXPECT_EQ(c->release(), 0u);
}

// The view holds its component: released by the host first, the component lives until the view goes.
TEST_F(Vst3Entry, EditorViewOutlivesTheHostsComponentReferences) {
    void* obj = nullptr;
    ASSERT_EQ(factory_->createInstance("tessworth_orvel_", kIEditControllerIid.bytes, &obj), kResultOk);
    auto* ec = static_cast<IEditController*>(obj);
    ASSERT_EQ(ec->initialize(nullptr), kResultOk);
    IPlugView* view = ec->createView("editor");
    ASSERT_NE(view, nullptr);
    void* face = nullptr;
    ASSERT_EQ(view->queryInterface(kIPlugViewContentScaleSupportIid.bytes, &face), kResultOk);
    auto* scale = static_cast<IPlugViewContentScaleSupport*>(face);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
    // The platform type is the supported one, so the null parent alone causes the refusal.
    EXPECT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kInvalidArgument);
    EXPECT_EQ(view->canResize(), kResultTrue);
    ec->terminate();
    EXPECT_EQ(ec->release(), 1u); // the view's reference

    ViewRect r{};
    ASSERT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.width(), 900);
    EXPECT_EQ(r.height(), 580);
    EXPECT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_NE(scale->setContentScaleFactor(std::nanf("")), kResultOk);
    ASSERT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.width(), 1350);
    EXPECT_EQ(r.height(), 870);
    // Smaller than the base size is raised to it; larger keeps the aspect inside the request.
    ViewRect small{10, 20, 110, 120};
    EXPECT_EQ(view->checkSizeConstraint(&small), kResultTrue);
    // The rectangle asks for 100 x 100 at (10, 20). The origin stays put and the size grows by
    // moving the right edge, here to 1360.
    EXPECT_EQ(small.left, 10);
    EXPECT_EQ(small.width(), 1350);
    EXPECT_EQ(small.height(), 870);
    ViewRect big{0, 0, 2000, 1000};
    EXPECT_EQ(view->checkSizeConstraint(&big), kResultTrue);
    // Height limits again: 1000 x 900 / 580 rounds to 1552, which fits within the 2000 asked for.
    EXPECT_EQ(big.width(), 1552);
    EXPECT_EQ(big.height(), 1000);
    EXPECT_EQ(view->removed(), kResultOk); // never attached: nothing to do
    // Drops the reference that came with the scale face and leaves the one from createView.
    EXPECT_EQ(scale->release(), 1u);
    EXPECT_EQ(view->release(), 0u); // frees the component too (ASan checks)
}

// VST3 delivers MIDI controllers as parameter changes, so each supported controller is mapped to a
// hidden parameter. The test collects those ids, finds them in the parameter list, then sends
// awkward numbers through the conversions of every parameter.
TEST_F(Vst3Entry, MidiControllersMapToHiddenProxies) {
    void* obj = nullptr;
    ASSERT_EQ(factory_->createInstance("tessworth_orvel_", kIEditControllerIid.bytes, &obj), kResultOk);
    auto* ec = static_cast<IEditController*>(obj);
    void* m = nullptr;
    ASSERT_EQ(ec->queryInterface(kIMidiMappingIid.bytes, &m), kResultOk);
    auto* mm = static_cast<IMidiMapping*>(m);
    std::vector<ParamID> proxies;
    for (int16 ctrl : {1, 2, 11, 64, 120, 123, 128, 129}) {
        ParamID id = 0;
        ASSERT_EQ(mm->getMidiControllerAssignment(0, 0, ctrl, id), kResultTrue) << ctrl;
        ParamID id15 = 0;
        ASSERT_EQ(mm->getMidiControllerAssignment(0, 15, ctrl, id15), kResultTrue);
        EXPECT_EQ(id, id15) << "channels are not told apart";
        proxies.push_back(id);
    }
    for (int16 ctrl : {0, 7, 10, 65, 121, 127, 130}) {
        ParamID id = 0;
        EXPECT_NE(mm->getMidiControllerAssignment(0, 0, ctrl, id), kResultTrue) << ctrl;
    }
    // The bus index is checked as well: controller 1 is mapped on bus 0 but not on bus 1.
    ParamID id = 0;
    EXPECT_NE(mm->getMidiControllerAssignment(1, 0, 1, id), kResultTrue) << "one event bus";

    // The proxies are listed and hidden.
    const int32 count = ec->getParameterCount();
    int found = 0;
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(ec->getParameterInfo(i, info), kResultOk);
        if (std::find(proxies.begin(), proxies.end(), info.id) != proxies.end()) {
            ++found;
            EXPECT_TRUE(info.flags & ParameterInfo::kIsHidden);
            // Live controller input, not state: a host must not treat it as automatable state.
            EXPECT_FALSE(info.flags & ParameterInfo::kCanAutomate) << narrow(info.title);
            // Parameter ids must stay in the lower half of the 32-bit range; VST3 keeps the upper
            // half for the host.
            EXPECT_LT(info.id, 0x80000000u);
        }
    }
    // Eight controllers were mapped. Two sharing one id would match a single list entry and leave
    // the count short, so this also shows that the ids are distinct.
    EXPECT_EQ(found, 8);

    // Every conversion clamps what a host may send, for the proxies as for the parameters.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in, to_plain, to_normalized; // < 0: the parameter's default
    };
    // The two directions differ for infinity: as a normalised input it gives the default, as a
    // plain input it clamps to 1 or 0 by its sign. NaN gives the default both ways; finite inputs
    // clamp, so 2.0 becomes 1.0 and 0.25 passes unchanged.
    const Case cases[] = {{NAN, -1.0, -1.0}, {inf, -1.0, 1.0}, {-inf, -1.0, 0.0},
                          {2.0, 1.0, 1.0},   {-1.0, 0.0, 0.0}, {0.25, 0.25, 0.25}};
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(ec->getParameterInfo(i, info), kResultOk);
        const bool proxy = std::find(proxies.begin(), proxies.end(), info.id) != proxies.end();
        // The plain values at both ends of the range serve as bounds. They are compared through
        // min and max, so a parameter whose plain value falls as the normalised one rises passes
        // too.
        const double lo = ec->normalizedParamToPlain(info.id, 0.0);
        const double hi = ec->normalizedParamToPlain(info.id, 1.0);
        for (const Case& c : cases) {
            SCOPED_TRACE(narrow(info.title) + " <- " + std::to_string(c.in));
            const double plain = ec->normalizedParamToPlain(info.id, c.in);
            const double normalized = ec->plainParamToNormalized(info.id, c.in);
            ASSERT_TRUE(std::isfinite(plain));
            ASSERT_TRUE(std::isfinite(normalized));
            EXPECT_GE(plain, std::min(lo, hi));
            EXPECT_LE(plain, std::max(lo, hi));
            EXPECT_GE(normalized, 0.0);
            EXPECT_LE(normalized, 1.0);
            if (proxy) {
                // A proxy's plain value is its normalised value.
                const double def = info.default_normalized_value;
                EXPECT_EQ(plain, c.to_plain < 0.0 ? def : c.to_plain);
                EXPECT_EQ(normalized, c.to_normalized < 0.0 ? def : c.to_normalized);
            } else if (c.to_plain < 0.0) {
                // The table's finite results hold for proxies only, as other parameters have their
                // own plain ranges. What can be checked for them is that a non-finite input lands
                // on the plain value of the default.
                EXPECT_EQ(plain, ec->normalizedParamToPlain(info.id, info.default_normalized_value));
            }
        }
    }
    ParameterInfo info{};
    // The index is signed, so both ends need a check: one past the last parameter, and -1.
    EXPECT_NE(ec->getParameterInfo(count, info), kResultOk);
    EXPECT_NE(ec->getParameterInfo(-1, info), kResultOk);
    mm->release();
    ec->terminate();
    ec->release();
}

} // namespace
