// The positions the library calls on IZalCaptureDevice, proved independently
// of the interface's declaration: the device here is a bare table of 65
// function pointers, each of which records its own index and its first
// arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ks/sets.h"
#include "zal_fixture.h"

namespace zqp::test {
namespace {

using sim::Iface;

constexpr std::size_t kPositions = 65;

struct Recorded {
  std::size_t position;
  std::uintptr_t a, b, c;  // the first three arguments after the object
  std::uint32_t atB;       // for position 63: the 32-bit value the second argument points at
};

struct RawDevice;

// What every slot does: record the call, answer what the library needs to go
// on, and keep the reference count with the filter.
HRESULT Answer(RawDevice& device, std::size_t position, std::uintptr_t a, std::uintptr_t b,
               std::uintptr_t c);

// A COM object as the platform lays it out: a pointer to the table of its
// methods. The two words before the table are what the compiler's type
// information expects there (offset to the complete object, type).
struct RawDevice {
  const void* const* vtable = nullptr;
  sim::SimFilter* filter = nullptr;
  std::vector<Recorded>* calls = nullptr;
};

template <std::size_t N>
HRESULT STDMETHODCALLTYPE Slot(RawDevice* self, std::uintptr_t a, std::uintptr_t b,
                               std::uintptr_t c) {
  return Answer(*self, N, a, b, c);
}

template <std::size_t N>
const void* Entry() {
  auto* fn = &Slot<N>;
  static_assert(sizeof(fn) == sizeof(const void*), "a table entry is one pointer");
  const void* entry = nullptr;
  std::memcpy(&entry, &fn, sizeof(entry));
  return entry;
}

template <std::size_t... N>
std::vector<const void*> MakeTable(std::index_sequence<N...>) {
  return {nullptr, &typeid(IZalCaptureDevice), Entry<N>()...};
}

void PutU16At(std::uintptr_t address, std::size_t offset, std::uint16_t value) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(address);
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32At(std::uintptr_t address, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    reinterpret_cast<std::uint8_t*>(address)[offset + i] =
        static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::uint64_t kCookie = 0xC00C1E5500000001ull;
constexpr std::uint8_t kInputIndex = 7;

HRESULT Answer(RawDevice& device, std::size_t position, std::uintptr_t a, std::uintptr_t b,
               std::uintptr_t c) {
  const std::uint32_t atB = position == 63 ? *reinterpret_cast<const std::uint32_t*>(b) : 0;
  device.calls->push_back({position, a, b, c, atB});
  switch (position) {
    case 1:
      return static_cast<HRESULT>(device.filter->AddRef(Iface::Zal));
    case 2:
      return static_cast<HRESULT>(device.filter->Release(Iface::Zal));
    case 3:  // device information: the input index byte
      reinterpret_cast<std::uint8_t*>(a)[223] = kInputIndex;
      return S_OK;
    case 7:  // device name, terminated
      std::memset(reinterpret_cast<void*>(a), 0, 4);
      reinterpret_cast<std::uint8_t*>(a)[0] = 'Z';
      return S_OK;
    case 8:  // registration: the cookie through the third argument
      std::memcpy(reinterpret_cast<void*>(c), &kCookie, sizeof(kCookie));
      return S_OK;
    case 11:  // one input source
      PutU32At(a, 0, 1);
      return S_OK;
    case 12:  // the analog input (kind 2)
      PutU32At(a, 0, 0x200);
      PutU32At(b, 0, 1);
      return S_OK;
    case 16:
      reinterpret_cast<std::uint8_t*>(a)[0] = 1;
      return S_OK;
    case 21:  // the analog input: input type 1
      PutU32At(a, 0, 0x200);
      return S_OK;
    case 26:  // a valid 1080p60 timing, current count 2200
      reinterpret_cast<std::uint8_t*>(a)[0] = 1;
      PutU32At(a, 9, 166667);
      PutU16At(a, 15, 1125);
      PutU16At(a, 50, 1920);
      PutU16At(a, 54, 280);
      PutU16At(a, 58, 2200);
      return S_OK;
    case 27:  // a valid signal
      PutU32At(a, 0, 3);
      return S_OK;
    case 29:
      PutU32At(a, 0, 1);
      return S_OK;
    case 59:
      reinterpret_cast<std::uint8_t*>(a)[0] = 5;
      return S_OK;
    default:
      return S_OK;
  }
}

class ZalPositions : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = MakeTable(std::make_index_sequence<kPositions>());
    ASSERT_EQ(kPositions + 2, table_.size());
    device_.vtable = table_.data() + 2;
    device_.filter = &filter_;
    device_.calls = &calls_;
    filter_.RegisterInterface(Iface::Zal, IID_IZalCaptureDevice,
                              reinterpret_cast<IUnknown*>(&device_));
  }

  std::vector<std::size_t> Positions() const {
    std::vector<std::size_t> out;
    for (const Recorded& r : calls_)
      out.push_back(r.position);
    return out;
  }

  sim::SimFilter filter_;  // answers no property set: only the private interface
  std::vector<const void*> table_;
  RawDevice device_;
  std::vector<Recorded> calls_;
};

TEST_F(ZalPositions, TheLibraryCallsTheDocumentedPositions) {
  Handle handle = Open(filter_);
  ASSERT_NE(nullptr, handle.get());
  ASSERT_EQ(DEVICE_TYPE_ZAL, ZQP_GetDeviceType(handle));
  // The frame's test reference goes back, then the handler reads the device
  // information.
  EXPECT_EQ((std::vector<std::size_t>{2, 3}), Positions());

  struct Case {
    const char* name;
    long (*call)(void* handle);
    std::vector<std::size_t> positions;
  };
  static unsigned char edid[128];
  const Case cases[] = {
      {"GetHardwareInfo",
       [](void* h) {
         DEVICE_HARDWARE_INFO info{};
         return ZQP_GetHardwareInfo(h, &info);
       },
       {7}},
      {"GetSerialNo",
       [](void* h) {
         char serial[SERIAL_NUMBER_SIZE];
         return ZQP_GetSerialNo(h, serial);
       },
       {3}},
      {"EnableEventNotify",
       [](void* h) { return ZQPHD_EnableEventNotify(h, 2, reinterpret_cast<void*>(0xE7)); },
       {8}},
      {"IsSignalPresent", [](void* h) { return ZQPHD_IsSignalPresent(h); }, {27}},
      {"IsSignalProgressive", [](void* h) { return ZQPHD_IsSignalProgressive(h); }, {27}},
      {"IsSignalChanged", [](void* h) { return ZQPHD_IsSignalChanged(h); }, {27}},
      {"GetSignalFormat",
       [](void* h) {
         int a, b, c;
         return ZQPHD_GetSignalFormat(h, &a, &b, &c);
       },
       {26, 27}},
      {"IsAutoDetectInputType", [](void* h) { return ZQPHD_IsAutoDetectInputType(h); }, {16}},
      {"SetAutoDetectInputType", [](void* h) { return ZQPHD_SetAutoDetectInputType(h, 5); }, {15}},
      {"GetSupportedInputTypes",
       [](void* h) {
         int mask;
         return ZQPHD_GetSupportedInputTypes(h, &mask);
       },
       {11, 12}},
      {"GetInputType",
       [](void* h) {
         int type;
         return ZQPHD_GetInputType(h, &type);
       },
       {21}},
      {"SetInputType", [](void* h) { return ZQPHD_SetInputType(h, 1); }, {11, 12, 20}},
      {"GetScaleType",
       [](void* h) {
         int type;
         return ZQPHD_GetScaleType(h, &type);
       },
       {41}},
      {"SetScaleType", [](void* h) { return ZQPHD_SetScaleType(h, 1); }, {41, 40}},
      {"SetDeinterlaceType", [](void* h) { return ZQPHD_SetDeinterlaceType(h, 3); }, {41, 40}},
      {"GetSamplingPhaseRange",
       [](void* h) {
         unsigned char a, b, c;
         return ZQPHD_GetSamplingPhaseRange(h, &a, &b, &c);
       },
       {21, 26, 59, 63}},
      {"GetSamplingPhase",
       [](void* h) {
         unsigned char a;
         return ZQPHD_GetSamplingPhase(h, &a);
       },
       {21, 26, 59}},
      {"SetSamplingPhase manual",
       [](void* h) { return ZQPHD_SetSamplingPhase(h, 0, 5); },
       {21, 26, 60, 58}},
      {"SetSamplingPhase automatic",
       [](void* h) { return ZQPHD_SetSamplingPhase(h, 1, 5); },
       {21, 26, 60}},
      {"GetSamplingCountRange",
       [](void* h) {
         int a, b, c;
         return ZQPHD_GetSamplingCountRange(h, &a, &b, &c);
       },
       {21, 26, 59, 63}},
      {"GetSamplingCount",
       [](void* h) {
         int a;
         return ZQPHD_GetSamplingCount(h, &a);
       },
       {21, 26, 27}},
      {"SetSamplingCount", [](void* h) { return ZQPHD_SetSamplingCount(h, 2300); }, {21, 26, 64}},
      {"GetDefClip",
       [](void* h) {
         int a, b, c, d;
         return ZQPHD_GetDefClip(h, &a, &b, &c, &d);
       },
       {26, 27}},
      {"SetClip", [](void* h) { return ZQPHD_SetClip(h, 1, 2, 3, 4); }, {41, 40}},
      {"IsHDMIPropertySupported", [](void* h) { return ZQPHD_IsHDMIPropertySupported(h); }, {29}},
      {"GetHDMIInfoFrame",
       [](void* h) {
         ZQP_INFOFRAME record{};
         return ZQPHD_GetHDMIInfoFrame(h, 1, &record);
       },
       {30}},
      {"SetEDID", [](void* h) { return ZQPHD_SetEDID(h, edid, 128); }, {24}},
      {"GetEDID",
       [](void* h) {
         int length = 128;
         return ZQPHD_GetEDID(h, edid, &length);
       },
       {25}},
  };
  for (const Case& c : cases) {
    calls_.clear();
    EXPECT_GE(c.call(handle), 0) << c.name;
    EXPECT_EQ(c.positions, Positions()) << c.name;
  }

  // Arguments in their documented order and width.
  auto last = [&](std::size_t position) {
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
      if (it->position == position) return *it;
    }
    ADD_FAILURE() << "position " << position << " not called";
    return Recorded{};
  };
  calls_.clear();
  ZQPHD_EnableEventNotify(handle, 2, reinterpret_cast<void*>(0xE7));
  EXPECT_EQ(0xE7u, last(8).a);                          // the event handle
  EXPECT_EQ(0x400000000ull, std::uint64_t{last(8).b});  // the 64-bit mask
  ZQPHD_SetInputType(handle, 1);
  EXPECT_EQ(0x200u | kInputIndex, last(20).a & 0xFFFFFFFFu);
  ZQPHD_SetSamplingPhase(handle, 0, 37);
  EXPECT_EQ(0u, last(60).a & 0xFF);
  EXPECT_EQ(37u, last(58).a & 0xFF);
  ZQPHD_SetAutoDetectInputType(handle, 5);
  EXPECT_EQ(5u, last(15).a & 0xFFFFFFFFu);
  ZQP_INFOFRAME record{};
  ZQPHD_GetHDMIInfoFrame(handle, 4, &record);
  EXPECT_EQ(1u, last(30).a & 0xFFFFFFFFu);  // the packet code first, then the packet
  ZQPHD_SetEDID(handle, edid, 128);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(edid), last(24).a);
  EXPECT_EQ(128u, last(24).b & 0xFFFFFFFFu);
  unsigned char a = 0, b = 0, c = 0;
  ZQPHD_GetSamplingPhaseRange(handle, &a, &b, &c);
  EXPECT_EQ(5, c);              // read through position 59
  EXPECT_EQ(1u, last(63).atB);  // the timing detail's value is 1 on entry

  // Close: the registrations withdrawn with their 64-bit cookies, then the
  // reference released.
  calls_.clear();
  handle.reset();
  ASSERT_EQ((std::vector<std::size_t>{9, 9, 2}), Positions());
  EXPECT_EQ(kCookie, std::uint64_t{calls_[0].a});
  EXPECT_EQ(kCookie, std::uint64_t{calls_[1].a});
  EXPECT_EQ(0, filter_.OutstandingReferences());
  EXPECT_FALSE(filter_.OverReleased());
}

}  // namespace
}  // namespace zqp::test
