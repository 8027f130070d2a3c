// The FUnknown part of every object the VST3 wrapper hands the host, written once: the
// interface lookup and the reference count.
#pragma once

#include <array>
#include <atomic>

#include "framework/vst3/vst3_abi.h"
#include "framework/wrapper/wrapper.h"

namespace fw::vst3_wrapper {

// One interface an object answers for, with the face (base pointer) that answers it.
struct Face {
    const vst3::Iid& iid;
    void* face;
};

// queryInterface over an object's faces: on a match the caller holds a new reference (taken
// through `self`).
template <size_t N>
vst3::tresult query_faces(vst3::FUnknown& self, const vst3::TUID iid, void** obj,
                          const std::array<Face, N>& faces) {
    if (!obj) return vst3::kInvalidArgument;
    *obj = nullptr;
    if (!iid) return vst3::kInvalidArgument;
    for (const Face& f : faces)
        if (f.iid.matches(iid)) {
            *obj = f.face;
            self.addRef();
            return vst3::kResultOk;
        }
    return vst3::kNoInterface;
}

// An object the host counts references to, implementing FUnknown for all of `Interfaces`:
// `Derived` lists its faces (`faces()`) and names its release in the log (`kReleaseCall`).
// It starts with one reference, its creator's; the last release deletes it.
template <typename Derived, typename... Interfaces> class Unknown : public Interfaces... {
  public:
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override {
        return query_faces(*first(), iid, obj, static_cast<Derived*>(this)->faces());
    }
    vst3::uint32 addRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    vst3::uint32 release() override {
        const vst3::uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            guarded(Derived::kReleaseCall, 0, [&] {
                delete static_cast<Derived*>(this);
                return 0;
            });
        }
        return left;
    }

  protected:
    ~Unknown() = default;

  private:
    // The FUnknown of the first interface (any would do: each reaches the same count).
    template <typename First, typename...> static First* first_of(Unknown* self) { return self; }
    vst3::FUnknown* first() { return first_of<Interfaces...>(this); }

    std::atomic<vst3::uint32> refs_{1};
};

} // namespace fw::vst3_wrapper
