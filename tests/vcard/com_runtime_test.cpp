// The COM runtime helpers of the machinery (vcard/dshow/com_runtime.h) and
// the module lock its objects hold: a thread's apartment for a scope, a new
// instance into a ComPtr, and the count DllCanUnloadNow answers from.
#include <gtest/gtest.h>

#include <thread>

#include "vcard/dshow/module.h"
#include "vcard/rig.h"

namespace zqp::vcard::test {
namespace {

// Runs `body` on a thread of its own, in no apartment at first.
template <class Body>
void OnNewThread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(ComApartment, EntersTheApartmentAndLeavesOnlyWhatItEntered) {
  OnNewThread([] {
    {
      const ComApartment outer;
      EXPECT_HR(S_OK, outer.Result());
      {
        const ComApartment inner;
        EXPECT_HR(S_FALSE, inner.Result()) << "already in it";
      }
      // Still in it: the inner guard gave back only its own count.
      EXPECT_HR(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
      CoUninitialize();
    }
    EXPECT_HR(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED)) << "the thread left it";
    CoUninitialize();
  });
  // A thread in a single-threaded apartment keeps it.
  OnNewThread([] {
    ASSERT_HR(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    {
      const ComApartment guard;
      EXPECT_HR(RPC_E_CHANGED_MODE, guard.Result());
    }
    EXPECT_HR(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))
        << "the guard left the thread's own apartment alone";
    CoUninitialize();
    CoUninitialize();
  });
}

TEST(ComCreate, ANewInstanceOrNothing) {
  const ComApartment com;
  ComPtr<IMemAllocator> allocator = Create<IMemAllocator>(CLSID_MemoryAllocator, IID_IMemAllocator);
  ASSERT_TRUE(allocator);
  EXPECT_EQ(1u, RefCount(allocator.Get())) << "the one reference, the pointer's";
  HRESULT hr = E_FAIL;
  EXPECT_TRUE(Create<IMemAllocator>(CLSID_MemoryAllocator, IID_IMemAllocator, &hr));
  EXPECT_HR(S_OK, hr);
  EXPECT_FALSE(Create<IMemAllocator>(GUID_NULL, IID_IMemAllocator, &hr)) << "no such class";
  EXPECT_HR(REGDB_E_CLASSNOTREG, hr);
  EXPECT_FALSE(Create<IPin>(CLSID_MemoryAllocator, IID_IPin, &hr)) << "an interface it lacks";
  EXPECT_HR(E_NOINTERFACE, hr);
}

TEST(ModuleLock, HeldByEachObjectWhileItLives) {
  const ComApartment com;
  const long baseline = dshow::ModuleLocks();
  {
    const dshow::ModuleLock lock;
    EXPECT_EQ(baseline + 1, dshow::ModuleLocks());
  }
  EXPECT_EQ(baseline, dshow::ModuleLocks());

  TestFilter* filter = TestFilter::Create();
  EXPECT_EQ(baseline + 1, dshow::ModuleLocks()) << "the filter";
  IEnumPins* rawPins = nullptr;
  ASSERT_HR(S_OK, filter->EnumPins(&rawPins));
  ComPtr<IEnumPins> pins;
  pins.Attach(rawPins);
  IEnumPins* rawClone = nullptr;
  ASSERT_HR(S_OK, pins->Clone(&rawClone));
  ComPtr<IEnumPins> clone;
  clone.Attach(rawClone);
  EXPECT_EQ(baseline + 3, dshow::ModuleLocks()) << "and each enumerator";
  filter->Release();
  EXPECT_EQ(baseline + 3, dshow::ModuleLocks()) << "the enumerators hold the pin, so the filter";
  pins.Reset();
  EXPECT_EQ(baseline + 2, dshow::ModuleLocks());
  clone.Reset();
  EXPECT_EQ(baseline, dshow::ModuleLocks()) << "the last release gave back the filter's too";
}

}  // namespace
}  // namespace zqp::vcard::test
