// The part of the VST3 ABI (Linux, x86-64) that the wrapper and the test host use, declared
// from the published interface layouts and identifiers. Interfaces are C++ classes with only
// pure virtual methods (no virtual destructor) so that their vtables match the standard's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vst3 {

using int8 = int8_t;
using int16 = int16_t;
using int32 = int32_t;
using int64 = int64_t;
using uint8 = uint8_t;
using uint16 = uint16_t;
using uint32 = uint32_t;
using uint64 = uint64_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using tresult = int32;
using FIDString = const char8*;
using TBool = uint8;
using TUID = char[16];
using ParamID = uint32;
using ParamValue = double;
using UnitID = int32;
using ProgramListID = int32;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using CtrlNumber = int16;
using SpeakerArrangement = uint64;
using TimerInterval = uint64;
using FileDescriptor = int;

// Result codes (non-COM platforms).
enum : tresult {
    // Success is zero, so a plain truth test on a tresult reads the wrong way round; compare with
    // kResultOk instead. kResultTrue has the same value, so a "yes" answer passes that comparison,
    // while kResultFalse is 1 and fails it like an error does.
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// An interface id from its four 32-bit words, each laid out big-endian (non-COM layout).
struct Iid {
    // Plain char, to match TUID, so an id can be passed where an interface method expects one.
    // These are raw bytes and not a terminated string.
    char bytes[16];
    // Shifts each word down by 24, 16, 8 and 0 bits, so the highest byte is stored first whatever
    // the byte order of the machine. For example, l1 = 0x7A4D811C fills bytes 0 to 3 with 7A 4D 81
    // 1C, and l2 starts at byte 4. Copying the words with memcpy on x86-64 would store 1C 81 4D 7A
    // and no id would match.
    static constexpr Iid make(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
        Iid r{};
        const uint32 w[4] = {l1, l2, l3, l4};
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b)
                r.bytes[i * 4 + b] = static_cast<char>((w[i] >> (24 - 8 * b)) & 0xFF);
        return r;
    }
    // A null pointer gives false; otherwise the caller must supply 16 readable bytes. memcmp is
    // needed because ids may contain zero bytes, where a string comparison would stop early: the
    // first eight bytes of kFUnknownIid are all zero.
    bool matches(const char* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
};

// The ids are part of the binary contract: one changed digit still compiles, but queryInterface on
// the other side then no longer recognises the interface.
inline constexpr Iid kFUnknownIid = Iid::make(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Iid kIPluginFactoryIid = Iid::make(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
// The extended factories have ids of their own although they derive from IPluginFactory, so a
// queryInterface must answer each of the three ids separately.
inline constexpr Iid kIPluginFactory2Iid = Iid::make(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Iid kIPluginFactory3Iid = Iid::make(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Iid kIPluginBaseIid = Iid::make(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Iid kIComponentIid = Iid::make(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Iid kIAudioProcessorIid = Iid::make(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Iid kIEditControllerIid = Iid::make(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Iid kIMidiMappingIid = Iid::make(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Iid kIUnitInfoIid = Iid::make(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Iid kIBStreamIid = Iid::make(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Iid kIComponentHandlerIid = Iid::make(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Iid kIRunLoopIid = Iid::make(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline constexpr Iid kITimerHandlerIid = Iid::make(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
inline constexpr Iid kIPlugViewIid = Iid::make(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Iid kIPlugFrameIid = Iid::make(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Iid kIPlugViewContentScaleSupportIid =
    Iid::make(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
inline constexpr Iid kIHostApplicationIid = Iid::make(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

// The order of declaration fixes the vtable slots: these three take 0 to 2, and each derived
// interface goes on from there. Adding, removing or swapping a virtual method here shifts the
// slots of every interface below. With no virtual destructor, an object must not be deleted
// through an interface pointer; its lifetime is governed by addRef and release.
class FUnknown {
  public:
    // On success obj receives a pointer that already carries a reference, which the caller must
    // give back with release. The iid parameter is really a const char*, since array parameters
    // decay, so sizeof on it gives 8 and not 16.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
};

// Transfers may be partial, so callers loop on the reported byte count rather than trust one call
// to move the whole buffer. Component's state methods do this in both directions.
class IBStream : public FUnknown {
  public:
    enum { kIBSeekSet = 0, kIBSeekCur, kIBSeekEnd };
    virtual tresult read(void* buffer, int32 num_bytes, int32* num_bytes_read) = 0;
    virtual tresult write(void* buffer, int32 num_bytes, int32* num_bytes_written) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
};

// Factory
struct PFactoryInfo {
    enum { kUnicode = 1 << 4 };
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};
// The int32 sits at offset 16 after the id and the rest are char arrays, so no padding arises and
// the size is the plain sum of 116 bytes.
struct PClassInfo {
    enum { kManyInstances = 0x7FFFFFFF };
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};
// Repeats the fields of PClassInfo at the same offsets, then continues at 116 with class_flags. As
// 116 is a multiple of 4, no padding creeps in and the total is 440 bytes.
struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 class_flags;
    char8 sub_categories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdk_version[64];
};
// Only name, vendor, version and sdk_version are 16-bit here; category and sub_categories stay
// 8-bit. The wider name moves class_flags from offset 116 to 180, so this struct can't be filled
// through a PClassInfo2 pointer.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 class_flags;
    char8 sub_categories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdk_version[64];
};

// Its methods take slots 3 to 6. IPluginFactory2 adds slot 7 and IPluginFactory3 slots 8 and 9, so
// one object with one vtable can serve callers of all three.
class IPluginFactory : public FUnknown {
  public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // Both ids have a string type but are raw 16-byte ids, so they must be compared over their
    // full length, as Iid::matches does, and not with strcmp.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};
class IPluginFactory2 : public IPluginFactory {
  public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};
class IPluginFactory3 : public IPluginFactory2 {
  public:
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};

// IComponent and IEditController both derive from this, so an object offering both may see
// initialize and terminate arrive once through each. Component::initialize therefore accepts a
// repeated call.
class IPluginBase : public FUnknown {
  public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

// Component
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
// These enums have int32 as their underlying type and only supply values. The method signatures
// use the int32 aliases, so an out-of-range number from the caller can arrive and has to be
// handled.
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
// Three int32 fields, 256 bytes of name and two more 4-byte fields make 276 bytes without padding.
// String128 counts 16-bit units, so it takes 256 bytes and holds at most 127 units plus the
// terminator.
struct BusInfo {
    enum { kDefaultActive = 1 << 0 };
    MediaType media_type;
    BusDirection direction;
    int32 channel_count;
    String128 name;
    BusType bus_type;
    uint32 flags;
};
struct RoutingInfo {
    MediaType media_type;
    int32 bus_index;
    int32 channel;
};

// Continues after IPluginBase, so getControllerClassId is slot 5. Reference parameters such as
// BusInfo& are passed as pointers in this ABI.
class IComponent : public IPluginBase {
  public:
    virtual tresult getControllerClassId(TUID class_id) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& in_info, RoutingInfo& out_info) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

// Audio processing
inline constexpr SpeakerArrangement kSpeakerL = 1u << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1u << 1;
inline constexpr SpeakerArrangement kSpeakerM = 1u << 19;
// The value is 1 | 2 = 3: an arrangement is a set of speaker bits, one for each channel.
inline constexpr SpeakerArrangement kArrStereo = kSpeakerL | kSpeakerR;
// Mono has a speaker bit of its own, 1 << 19, and is not the left speaker alone. A single-channel
// arrangement made of kSpeakerL therefore doesn't compare equal to kArrMono.
inline constexpr SpeakerArrangement kArrMono = kSpeakerM;
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

// The three int32 fields end at 12, and the compiler pads to 16 to align the double, which gives
// 24 bytes.
struct ProcessSetup {
    int32 process_mode;
    int32 symbolic_sample_size;
    int32 max_samples_per_block;
    double sample_rate;
};
// Four bytes of padding follow num_channels, so silence_flags is at offset 8 and the pointer at
// 16.
struct AudioBusBuffers {
    int32 num_channels;
    uint64 silence_flags;
    // One pointer seen as two types. Nothing in this struct tells which is meant:
    // symbolic_sample_size in ProcessData decides, so check it before reading through either
    // member.
    union {
        float** channel_buffers32;
        double** channel_buffers64;
    };
};
struct Chord {
    uint8 key_note;
    uint8 root_note;
    int16 chord_mask;
};
struct FrameRate {
    uint32 frames_per_second;
    uint32 flags;
};
// The bits in state tell which fields hold a value. Test kTempoValid, for instance, before using
// tempo, as process_block does. Alignment of sample_rate puts padding after state, which brings
// tempo to offset 72.
struct ProcessContext {
    enum { kPlaying = 1 << 1, kTempoValid = 1 << 10 };
    uint32 state;
    double sample_rate;
    int64 project_time_samples;
    int64 system_time;
    int64 continous_time_samples;
    double project_time_music;
    double bar_position_music;
    double cycle_start_music;
    double cycle_end_music;
    double tempo;
    int32 time_sig_numerator;
    int32 time_sig_denominator;
    Chord chord;
    int32 smpte_offset_subframes;
    FrameRate frame_rate;
    int32 samples_to_next_clock;
};

// The points of one parameter within one block, each with a sample offset and a normalised value.
// getPoint reports through references, so its outputs count only when it returns kResultOk.
class IParamValueQueue : public FUnknown {
  public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sample_offset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sample_offset, ParamValue value, int32& index) = 0;
};
class IParameterChanges : public FUnknown {
  public:
    virtual int32 getParameterCount() = 0;
    // Can be null, which the caller has to check; process_block skips such an entry and goes on
    // with the next index.
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

// Velocity is at offset 8 here but at offset 4 in NoteOffEvent, where this struct holds tuning.
// Reading a note through the wrong union member thus gives a plausible but wrong number, so look
// at Event::type first.
struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 note_id;
};
struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 note_id;
    float tuning;
};
// The header fields end at 20, and the pointer inside the union raises its alignment to 8, so the
// union starts at 24 and the whole takes 48 bytes. Without that member it would start at 20 and
// the size would drop to 40, which breaks an array or copy shared with the other side.
struct Event {
    enum Types : uint16 { kNoteOnEvent = 0, kNoteOffEvent = 1, kDataEvent = 2, kPolyPressureEvent = 3 };
    int32 bus_index;
    int32 sample_offset;
    double ppq_position;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent note_on;
        NoteOffEvent note_off;
        // The largest member of the standard's union is 24 bytes with pointer alignment.
        struct {
            void* align;
            char bytes[16];
        } other;
    };
};
class IEventList : public FUnknown {
  public:
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
};

// Five int32 fields end at 20 and padding brings the first pointer to 24; the seven pointers then
// end with process_context at 72. The pointers may be null, and process_block tests the ones it
// uses.
struct ProcessData {
    int32 process_mode;
    int32 symbolic_sample_size;
    int32 num_samples;
    int32 num_inputs;
    int32 num_outputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* input_parameter_changes;
    IParameterChanges* output_parameter_changes;
    IEventList* input_events;
    IEventList* output_events;
    ProcessContext* process_context;
};

// getTailSamples: no tail, or one without end.
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// Derives from FUnknown and not from IComponent, so the two have separate vtables and a caller
// gets from one to the other through queryInterface, not by a cast.
class IAudioProcessor : public FUnknown {
  public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 num_ins, SpeakerArrangement* outputs,
                                       int32 num_outs) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolic_sample_size) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
};

// Edit controller
struct ParameterInfo {
    enum {
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    // The id and the three 256-byte strings end at 772, and step_count fills the gap up to 776,
    // where the double is aligned without padding. Moving a 4-byte field would disturb this.
    ParamID id;
    String128 title;
    String128 short_title;
    String128 units;
    int32 step_count;
    ParamValue default_normalized_value;
    UnitID unit_id;
    int32 flags;
};

// These are bits to combine with | for restartComponent: values and latency together give 4 | 8 =
// 12.
enum RestartFlags : int32 { kParamValuesChanged = 1 << 2, kLatencyChanged = 1 << 3 };

// An edit is bracketed: beginEdit, then performEdit for the values, then endEdit with the same id.
class IComponentHandler : public FUnknown {
  public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue value_normalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
};

// Declared ahead because createView and IPlugFrame name the type through a pointer before its
// definition below.
class IPlugView;
// setState and getState have the same signatures as in IComponent. A class that derives from both
// and defines one setState overrides both at once, so telling component state from controller
// state takes separate forwarding objects.
class IEditController : public IPluginBase {
  public:
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 param_index, ParameterInfo& info) = 0;
    // The string parameter is a bare char16_t pointer; the length of 128 isn't checked by the
    // compiler, so the writer must keep to it, terminator included.
    virtual tresult getParamStringByValue(ParamID id, ParamValue value_normalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value_normalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue value_normalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plain_value) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
};

// Numbers 0 to 127 are MIDI controllers, and the two extra sources follow directly.
// kCountCtrlNumber is therefore one past the last valid number and can size a table.
enum ControllerNumbers : CtrlNumber { kAfterTouch = 128, kPitchBend = 129, kCountCtrlNumber = 130 };
class IMidiMapping : public FUnknown {
  public:
    virtual tresult getMidiControllerAssignment(int32 bus_index, int16 channel,
                                                CtrlNumber midi_controller_number, ParamID& id) = 0;
};

inline constexpr UnitID kRootUnitId = 0;
// Absence is -1 because 0 is a real id, that of the root unit; a test for non-zero would get both
// cases wrong.
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
struct UnitInfo {
    UnitID id;
    UnitID parent_unit_id;
    String128 name;
    ProgramListID program_list_id;
};
struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 program_count;
};
// Lists are found by index but their programs are addressed by list id, so a caller first reads
// the id from getProgramListInfo and then passes it to getProgramName.
class IUnitInfo : public FUnknown {
  public:
    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 unit_index, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 list_index, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID list_id, int32 program_index, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID list_id, int32 program_index, const char8* attribute_id,
                                   String128 attribute_value) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID list_id, int32 program_index) = 0;
    virtual tresult getProgramPitchName(ProgramListID list_id, int32 program_index, int16 midi_pitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unit_id) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 bus_index, int32 channel,
                                 UnitID& unit_id) = 0;
    virtual tresult setUnitProgramData(int32 list_or_unit_id, int32 program_index, IBStream* data) = 0;
};

// Host run loop (Linux)
class ITimerHandler : public FUnknown {
  public:
    virtual void onTimer() = 0;
};
class IEventHandler : public FUnknown {
  public:
    virtual void onFDIsSet(FileDescriptor fd) = 0;
};
// Removal goes by handler pointer alone, so it must be the same pointer that was registered. The
// handler has to outlive its registration, since the loop calls back through it.
class IRunLoop : public FUnknown {
  public:
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

// Editor view
inline constexpr char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";
// View names and platform types travel as C strings, so compare their contents and not their
// addresses.
inline constexpr char kEditorViewName[] = "editor";
// Right and bottom lie just outside the area: left 10 and right 650 give a width of 640. Nothing
// orders the edges, so a reversed rectangle yields a negative size.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
    int32 width() const { return right - left; }
    int32 height() const { return bottom - top; }
};
class IPlugFrame : public FUnknown {
  public:
    virtual tresult resizeView(IPlugView* view, ViewRect* new_size) = 0;
};
// Yes-or-no questions such as canResize return a tresult, where yes is kResultTrue and thus 0.
// Compare the result; used directly as a condition it means the opposite.
class IPlugView : public FUnknown {
  public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 key_code, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 key_code, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* new_size) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};
class IPlugViewContentScaleSupport : public FUnknown {
  public:
    virtual tresult setContentScaleFactor(float factor) = 0;
};

class IHostApplication : public FUnknown {
  public:
    virtual tresult getName(String128 name) = 0;
    // Takes the ids as non-const char pointers, so the bytes of an Iid constant must first be
    // copied into a local TUID.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

// Module entry points (Linux)
extern "C" {
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();
}

// These checks stop the build when a changed field, type or packing option moves the layout. Such
// a change would otherwise show up only at run time, as garbage read across the module boundary.
static_assert(sizeof(PFactoryInfo) == 64 + 256 + 128 + 4);
static_assert(sizeof(PClassInfo) == 16 + 4 + 32 + 64);
static_assert(sizeof(PClassInfo2) == 16 + 4 + 32 + 64 + 4 + 128 + 64 * 3);
static_assert(sizeof(PClassInfoW) == 16 + 4 + 32 + 128 + 4 + 128 + 128 * 3);
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, default_normalized_value) == 776);
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, note_on) == 24);
static_assert(sizeof(ProcessSetup) == 24);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(ProcessData, process_context) == 72);
static_assert(sizeof(BusInfo) == 12 + 256 + 8);
static_assert(sizeof(ViewRect) == 16);
static_assert(sizeof(UnitInfo) == 8 + 256 + 4);

} // namespace vst3
