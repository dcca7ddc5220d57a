// The simulator's outer-object hook, as the virtual cards use it: one COM
// identity for an object that contains a simulated device.
#include <gtest/gtest.h>

#include <memory>

#include "common/com_object.h"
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

// An object with an interface of its own that contains a device; `gone` is
// set as it is deleted.
template <class Device>
class Outer final : public ComObject<ComInterface<IUnknown, kOuterOnly>> {
 public:
  explicit Outer(bool& gone) : device(std::make_unique<Device>()), gone_(gone) {
    device->SetOuter(this);
  }

  std::unique_ptr<Device> device;

 protected:
  HRESULT QueryMore(REFIID iid, void** object) override {
    return device->QueryOwnInterface(iid, object);
  }

 private:
  // The device goes with the object, from inside its last Release.
  ~Outer() override {
    device.reset();
    gone_ = true;
  }
  bool& gone_;
};

IUnknown* Get(IUnknown* from, REFIID iid) {
  void* raw = nullptr;
  return SUCCEEDED(from->QueryInterface(iid, &raw)) ? static_cast<IUnknown*>(raw) : nullptr;
}

TEST(SimOuter, OneIdentityAndTheOuterCount) {
  bool gone = false;
  auto* outer = new Outer<ZalDevice>(gone);
  const IID* iids[] = {&IID_IUnknown,   &kOuterOnly,          &IID_IKsPropertySet,
                       &IID_IKsControl, &IID_IAMVideoProcAmp, &IID_IZalCaptureDevice};
  for (const IID* from : iids) {
    IUnknown* a = Get(outer, *from);
    ASSERT_NE(nullptr, a);
    for (const IID* to : iids) {
      IUnknown* b = Get(a, *to);
      ASSERT_NE(nullptr, b) << "every interface reaches every other";
      IUnknown* identity = Get(b, IID_IUnknown);
      EXPECT_EQ(static_cast<IUnknown*>(outer), identity);
      identity->Release();
      b->Release();
    }
    a->Release();
  }
  EXPECT_EQ(1u, outer->References()) << "every reference was the outer object's and came back";
  EXPECT_EQ(0, outer->device->OutstandingReferences());
  EXPECT_FALSE(outer->device->OverReleased());

  // A reference on a device interface holds the outer object.
  IUnknown* control = Get(outer, IID_IKsControl);
  EXPECT_EQ(2u, outer->References());
  EXPECT_EQ(1, outer->device->RefCount(Iface::Control));
  control->AddRef();
  EXPECT_EQ(3u, outer->References());
  control->Release();
  control->Release();
  EXPECT_EQ(1u, outer->References());
  // An IID neither has.
  void* raw = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, outer->device->PropertySetInterface()->QueryInterface(kNobodys, &raw));
  EXPECT_EQ(nullptr, raw);
  outer->Release();
  EXPECT_TRUE(gone);
}

TEST(SimOuter, TheLastReleaseThroughADeviceInterfaceEndsTheObject) {
  bool gone = false;
  auto* outer = new Outer<HdDevice>(gone);
  IUnknown* set = Get(outer, IID_IKsPropertySet);
  ASSERT_NE(nullptr, set);
  outer->Release();  // the creator's
  EXPECT_FALSE(gone);
  set->Release();  // the object (and its device) goes inside this call
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace zqp::sim
