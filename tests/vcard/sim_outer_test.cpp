// The simulator's outer-object hook, as the virtual cards use it: one COM
// identity for an object that contains a simulated device.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "ks/sets.h"
#include "sim/hd_device.h"
#include "sim/zal_device.h"

namespace zqp::sim {
namespace {

// {6F1C4D1E-2A0B-4E7C-9D55-0C7B3E2A9F10}: an interface only the outer object has.
constexpr IID kOuterOnly = {
    0x6F1C4D1E, 0x2A0B, 0x4E7C, {0x9D, 0x55, 0x0C, 0x7B, 0x3E, 0x2A, 0x9F, 0x10}};
// {6F1C4D1F-2A0B-4E7C-9D55-0C7B3E2A9F10}: one neither has.
constexpr IID kNobodys = {
    0x6F1C4D1F, 0x2A0B, 0x4E7C, {0x9D, 0x55, 0x0C, 0x7B, 0x3E, 0x2A, 0x9F, 0x10}};

// An object with an interface of its own that contains a device.
template <class Device>
class Outer final : public IUnknown {
 public:
  Outer() : device(std::make_unique<Device>()) { device->SetOuter(this); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, kOuterOnly)) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return device->QueryOwnInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long now = --refs;
    if (now == 0) {
      device.reset();  // the device goes with the object, from inside its own Release
      destroyed = true;
    }
    return static_cast<ULONG>(now);
  }

  std::atomic<long> refs{1};
  std::unique_ptr<Device> device;
  bool destroyed = false;
};

IUnknown* Get(IUnknown* from, REFIID iid) {
  void* raw = nullptr;
  return SUCCEEDED(from->QueryInterface(iid, &raw)) ? static_cast<IUnknown*>(raw) : nullptr;
}

TEST(SimOuter, OneIdentityAndTheOuterCount) {
  Outer<ZalDevice> outer;
  const IID* iids[] = {&IID_IUnknown,   &kOuterOnly,          &IID_IKsPropertySet,
                       &IID_IKsControl, &IID_IAMVideoProcAmp, &IID_IZalCaptureDevice};
  for (const IID* from : iids) {
    IUnknown* a = Get(&outer, *from);
    ASSERT_NE(nullptr, a);
    for (const IID* to : iids) {
      IUnknown* b = Get(a, *to);
      ASSERT_NE(nullptr, b) << "every interface reaches every other";
      IUnknown* identity = Get(b, IID_IUnknown);
      EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
      identity->Release();
      b->Release();
    }
    a->Release();
  }
  EXPECT_EQ(1, outer.refs.load()) << "every reference was the outer object's and came back";
  EXPECT_EQ(0, outer.device->OutstandingReferences());
  EXPECT_FALSE(outer.device->OverReleased());

  // A reference on a device interface holds the outer object.
  IUnknown* control = Get(&outer, IID_IKsControl);
  EXPECT_EQ(2, outer.refs.load());
  EXPECT_EQ(1, outer.device->RefCount(Iface::Control));
  control->AddRef();
  EXPECT_EQ(3, outer.refs.load());
  control->Release();
  control->Release();
  EXPECT_EQ(1, outer.refs.load());
  // An IID neither has.
  void* raw = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, outer.device->PropertySetInterface()->QueryInterface(kNobodys, &raw));
  EXPECT_EQ(nullptr, raw);
}

TEST(SimOuter, TheLastReleaseThroughADeviceInterfaceEndsTheObject) {
  auto* outer = new Outer<HdDevice>();
  IUnknown* set = Get(outer, IID_IKsPropertySet);
  ASSERT_NE(nullptr, set);
  outer->Release();  // the creator's
  EXPECT_FALSE(outer->destroyed);
  set->Release();  // the object (and its device) goes inside this call
  EXPECT_TRUE(outer->destroyed);
  delete outer;
}

}  // namespace
}  // namespace zqp::sim
