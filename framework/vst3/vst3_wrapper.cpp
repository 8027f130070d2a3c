/*
 * Gives the host its way into the plug-in: logging is set up on entry, then a factory describes
 * the one exported class and creates instances of it. The descriptions are filled from PluginInfo
 * at each call, in the three layouts that the factory versions ask for. The class id reported
 * there is the one createInstance expects back. Each instance is a new Component, which answers as
 * both processor and controller, so no separate controller class is listed.
 */
#include "framework/vst3/vst3_wrapper.h"

#include <cstring>

#include "framework/log.h"
#include "framework/vst3/vst3_component.h"

namespace fw::vst3_wrapper {

namespace {

class Factory final : public Unknown<Factory, IPluginFactory3> {
  public:
    static constexpr const char* kReleaseCall = "vst3 factory release";

    // Keeps a reference, not a copy, so the PluginExport must outlive the factory.
    explicit Factory(const PluginExport& exp) : exp_(exp) {}

    // Each factory version answers with the newest face.
    auto faces() {
        IPluginFactory3* factory = this;
        return std::array{
            Face{kFUnknownIid, factory},
            Face{kIPluginFactoryIid, factory},
            Face{kIPluginFactory2Iid, factory},
            Face{kIPluginFactory3Iid, factory},
        };
    }

    tresult getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        const PluginInfo& pi = exp_.info();
        // Zeroed first, so no field or padding reaches the host with leftover bytes.
        std::memset(info, 0, sizeof *info);
        copy_utf8(info->vendor, sizeof info->vendor, pi.vendor);
        copy_utf8(info->url, sizeof info->url, pi.url);
        copy_utf8(info->email, sizeof info->email, pi.support_email);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    // With a single class, 0 is the only index the class info methods accept.
    int32 countClasses() override { return 1; }
    tresult getClassInfo(int32 index, PClassInfo* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        const PluginInfo& pi = exp_.info();
        std::memset(info, 0, sizeof *info);
        // The id is 16 raw bytes, not text, so it is copied without a terminator.
        std::memcpy(info->cid, pi.vst3_class_id, 16);
        info->cardinality = PClassInfo::kManyInstances;
        copy_utf8(info->category, sizeof info->category, kCategory);
        copy_utf8(info->name, sizeof info->name, pi.name);
        return kResultOk;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        const PluginInfo& pi = exp_.info();
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, pi.vst3_class_id, 16);
        info->cardinality = PClassInfo::kManyInstances;
        copy_utf8(info->category, sizeof info->category, kCategory);
        copy_utf8(info->name, sizeof info->name, pi.name);
        info->class_flags = kClassFlags;
        copy_utf8(info->sub_categories, sizeof info->sub_categories, pi.vst3_subcategories);
        copy_utf8(info->vendor, sizeof info->vendor, pi.vendor);
        copy_utf8(info->version, sizeof info->version, pi.version);
        copy_utf8(info->sdk_version, sizeof info->sdk_version, kSdkVersion);
        return kResultOk;
    }
    // Only name, vendor, version and SDK version are UTF-16 here; category and subcategories stay
    // 8-bit. The limit of 64 counts UTF-16 units, where sizeof would give bytes, twice as many.
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        const PluginInfo& pi = exp_.info();
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, pi.vst3_class_id, 16);
        info->cardinality = PClassInfo::kManyInstances;
        copy_utf8(info->category, sizeof info->category, kCategory);
        utf8_to_utf16(pi.name, info->name, 64);
        info->class_flags = kClassFlags;
        copy_utf8(info->sub_categories, sizeof info->sub_categories, pi.vst3_subcategories);
        utf8_to_utf16(pi.vendor, info->vendor, 64);
        utf8_to_utf16(pi.version, info->version, 64);
        utf8_to_utf16(kSdkVersion, info->sdk_version, 64);
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        return guarded("vst3 createInstance", static_cast<tresult>(kInternalError), [&]() -> tresult {
            if (!obj) return kInvalidArgument;
            *obj = nullptr;
            if (!cid || !iid) return kInvalidArgument;
            // Despite its string type, cid is compared as 16 raw bytes, so a zero byte inside the
            // id does not end the comparison.
            if (std::memcmp(cid, exp_.info().vst3_class_id, 16) != 0) return kNoInterface;
            // The new object starts with one reference, and a successful query adds a second. The
            // release below then leaves 1 for the caller, or 0 after a failed query, which deletes
            // the component.
            auto* c = new Component(exp_);
            const tresult r = c->queryInterface(iid, obj);
            c->release(); // the caller's reference, if any, keeps it alive
            return r;
        });
    }
    // The context is not kept: each component is given its own through initialize.
    tresult setHostContext(FUnknown*) override { return kResultOk; }

  private:
    const PluginExport& exp_;
};

} // namespace

IPluginFactory* get_plugin_factory(const PluginExport& plugin) {
    return guarded("vst3 GetPluginFactory", static_cast<IPluginFactory*>(nullptr),
                   [&]() -> IPluginFactory* { return new Factory(plugin); });
}

bool module_entry(void*) {
    // The result is dropped, so logging has no say in whether the module loads.
    guarded("vst3 ModuleEntry", 0, [] {
        log::init();
        return 0;
    });
    return true;
}

// Undoes nothing: the logging set up by module_entry is left as it is.
bool module_exit() {
    return true;
}

} // namespace fw::vst3_wrapper
