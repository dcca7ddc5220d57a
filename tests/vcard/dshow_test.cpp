// The capture machinery on its own: a filter over a test source, connected to
// a recording input pin or to the platform's null renderer in a real graph.
#include <gtest/gtest.h>

#include <qedit.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "vcard/dshow/enumerators.h"
#include "vcard/dshow/module.h"
#include "vcard/rig.h"

namespace zqp::vcard::test {
namespace {

using namespace std::chrono_literals;
using dshow::Subtype;

// The limit for each wait on the streaming thread. The tests check the result of the wait, so a
// stream that stalls fails the test instead of hanging it.
constexpr auto kWait = 10s;

// Gives each test a fresh filter and an unconnected sink, both owned through raw pointers, and
// checks on the way out that nothing else still refers to them. Every test is therefore a leak
// test as well: whatever it gets from a COM call must be released or freed before TearDown runs.
class Machinery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the filter exists, so `baseline_ + 1` in the tests means that the filter alone
    // is alive, with no enumerator or streaming thread beside it.
    baseline_ = dshow::ModuleLocks();
    filter_ = TestFilter::Create();
    sink_ = TestSink::Create();
  }
  void TearDown() override {
    // Stop has to come first, because the pin refuses to disconnect while the filter is paused or
    // running. The results are ignored: for a test that never connected, Disconnect just answers
    // S_FALSE.
    filter_->Stop();
    Pin()->Disconnect();
    sink_->Disconnect();
    // Counted after both ends have disconnected, since a connection holds references of its own.
    // The one left is the fixture's.
    EXPECT_EQ(1, filter_->References()) << "references left on the filter or its pin";
    EXPECT_EQ(1u, sink_->References()) << "references left on the input pin";
    filter_->Release();
    sink_->Release();
    EXPECT_EQ(baseline_, dshow::ModuleLocks()) << "objects or threads left behind";
  }

  // Both accessors lend the same pin without adding a reference. The pin has no lifetime of its
  // own: references on it are counted with the filter's, which is why TearDown looks only at the
  // filter.
  IPin* Pin() { return &filter_->Pin(); }
  IAMStreamConfig* Config() { return &filter_->Pin(); }
  // Reads the type at `index` through a new enumerator, so it sees the pin's present order; after
  // a SetFormat, index 0 is the chosen type. The index must be one the pin offers, because the
  // fetched pointer is dereferenced at once.
  MediaType Offered(std::size_t index) {
    IEnumMediaTypes* raw = nullptr;
    EXPECT_HR(S_OK, Pin()->EnumMediaTypes(&raw));
    ComPtr<IEnumMediaTypes> types;
    types.Attach(raw);
    types->Skip(static_cast<ULONG>(index));
    AM_MEDIA_TYPE* t = nullptr;
    EXPECT_HR(S_OK, types->Next(1, &t, nullptr));
    MediaType out(*t);
    // Next hands the caller an allocated type with its own format block, and both have to be freed
    // here.
    dshow::DeleteMediaTypeCopy(t);
    return out;
  }
  // With no type given, the pin proposes its own types in order; otherwise the given type
  // restricts the choice.
  HRESULT ConnectSink(const AM_MEDIA_TYPE* type = nullptr) { return Pin()->Connect(sink_, type); }

  // Entered when the fixture is constructed and left when it is destroyed, so the apartment
  // outlasts SetUp, the test body, TearDown and the COM pointers a derived fixture adds.
  ComApartment com_;
  long baseline_ = 0;
  TestFilter* filter_ = nullptr;
  TestSink* sink_ = nullptr;
};

// Checks which interfaces each object answers to, that COM identity holds across them, and that
// calls returning pointers or strings follow the COM ownership rules.
TEST_F(Machinery, InterfacesOfTheFilterAndThePin) {
  struct Case {
    const IID* iid;
    bool filter, pin;
  };
  const Case cases[] = {
      {&IID_IUnknown, true, true},
      {&IID_IBaseFilter, true, false},
      {&IID_IMediaFilter, true, false},
      {&IID_IPersist, true, false},
      {&IID_IAMFilterMiscFlags, true, false},
      {&IID_IPin, false, true},
      {&IID_IKsPropertySet, false, true},
      {&IID_IAMStreamConfig, false, true},
      {&IID_IMemInputPin, false, false},
  };
  // Kept only as an address to compare. The temporary pointer gives its reference back at the end
  // of the statement, while the fixture's reference keeps the filter alive. The cast picks one of
  // the filter's several base interfaces.
  IUnknown* filterIdentity =
      Query<IUnknown>(static_cast<IBaseFilter*>(filter_), IID_IUnknown).Get();
  for (const Case& c : cases) {
    ComPtr<IUnknown> f = Query<IUnknown>(static_cast<IBaseFilter*>(filter_), *c.iid);
    ComPtr<IUnknown> p = Query<IUnknown>(Pin(), *c.iid);
    EXPECT_EQ(c.filter, static_cast<bool>(f));
    EXPECT_EQ(c.pin, static_cast<bool>(p));
    if (f) {
      // COM identity: asking any interface of an object for IUnknown must give the same address,
      // or callers could not tell whether two pointers mean one object.
      EXPECT_EQ(filterIdentity, Query<IUnknown>(f.Get(), IID_IUnknown).Get());
    }
    if (p) {
      EXPECT_EQ(static_cast<IUnknown*>(Pin()), Query<IUnknown>(p.Get(), IID_IUnknown).Get());
    }
  }
  ComPtr<IAMFilterMiscFlags> flags =
      Query<IAMFilterMiscFlags>(static_cast<IBaseFilter*>(filter_), IID_IAMFilterMiscFlags);
  EXPECT_EQ(static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE), flags->GetMiscFlags());

  PIN_INFO info;
  ASSERT_HR(S_OK, Pin()->QueryPinInfo(&info));
  EXPECT_EQ(static_cast<IBaseFilter*>(filter_), info.pFilter);
  EXPECT_EQ(PINDIR_OUTPUT, info.dir);
  EXPECT_STREQ(L"Capture", info.achName);
  // QueryPinInfo returns the filter with a reference added; without this Release the count in
  // TearDown would be off by one.
  info.pFilter->Release();
  LPWSTR id = nullptr;
  ASSERT_HR(S_OK, Pin()->QueryId(&id));
  EXPECT_STREQ(L"Capture", id);
  CoTaskMemFree(id);
  IPin* found = nullptr;
  ASSERT_HR(S_OK, filter_->FindPin(L"Capture", &found));
  EXPECT_EQ(Pin(), found);
  found->Release();
  EXPECT_HR(VFW_E_NOT_FOUND, filter_->FindPin(L"Preview", &found));
  // `found` still held the address from the successful call, so a null here proves that the
  // failing call cleared it.
  EXPECT_EQ(nullptr, found);
  EXPECT_HR(E_POINTER, filter_->FindPin(L"Capture", nullptr));
  EXPECT_HR(E_POINTER, Pin()->QueryPinInfo(nullptr));
  EXPECT_HR(E_POINTER, filter_->GetState(0, nullptr));
}

TEST_F(Machinery, PinCategoryIsCapture) {
  ComPtr<IKsPropertySet> props = Query<IKsPropertySet>(Pin(), IID_IKsPropertySet);
  GUID category = GUID_NULL;
  DWORD returned = 0;
  ASSERT_HR(S_OK, props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                             sizeof(category), &returned));
  EXPECT_TRUE(IsEqualGUID(PIN_CATEGORY_CAPTURE, category));
  EXPECT_EQ(sizeof(GUID), returned);
  DWORD support = 0;
  EXPECT_HR(S_OK, props->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support));
  EXPECT_EQ(static_cast<DWORD>(KSPROPERTY_SUPPORT_GET), support);

  // `data` tells whether an output buffer is passed at all; `size` is the size claimed for it.
  struct Case {
    const GUID* set;
    DWORD id;
    DWORD size;
    bool data;
    HRESULT expected;
  };
  // Each row changes one argument of the Get that succeeded above, so the expected code belongs to
  // that argument alone.
  const Case cases[] = {
      {&PIN_CATEGORY_CAPTURE, AMPROPERTY_PIN_CATEGORY, sizeof(GUID), true,
       dshow::kPropSetUnsupported},
      {&AMPROPSETID_Pin, 7, sizeof(GUID), true, dshow::kPropIdUnsupported},
      {&AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, sizeof(GUID) - 1, true, E_UNEXPECTED},
      {&AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, sizeof(GUID), false, E_POINTER},
  };
  for (const Case& c : cases) {
    GUID out = GUID_NULL;
    EXPECT_HR(c.expected,
              props->Get(*c.set, c.id, nullptr, 0, c.data ? &out : nullptr, c.size, &returned));
  }
  // The category is read-only, in agreement with QuerySupported, which reported only the GET flag.
  EXPECT_HR(dshow::kPropIdUnsupported, props->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr,
                                                  0, &category, sizeof(category)));
}

TEST_F(Machinery, Enumerators) {
  IEnumPins* rawPins = nullptr;
  ASSERT_HR(S_OK, filter_->EnumPins(&rawPins));
  ComPtr<IEnumPins> pins;
  pins.Attach(rawPins);
  IPin* got[2] = {nullptr, nullptr};
  ULONG fetched = 9;
  // When more than one item is asked for, the count pointer is required, as the caller could not
  // otherwise tell how many slots were filled.
  EXPECT_HR(E_POINTER, pins->Next(2, got, nullptr));
  // Two are asked for and the filter has one pin, so the call fills one slot, writes 1 over the
  // initial 9 and answers S_FALSE.
  EXPECT_HR(S_FALSE, pins->Next(2, got, &fetched));
  EXPECT_EQ(1u, fetched);
  EXPECT_EQ(Pin(), got[0]);
  got[0]->Release();
  EXPECT_HR(S_FALSE, pins->Next(1, got, nullptr));
  EXPECT_HR(S_OK, pins->Reset());
  // Skipping the only pin lands exactly on the end and still succeeds; the next Skip has nothing
  // left to pass over.
  EXPECT_HR(S_OK, pins->Skip(1));
  EXPECT_HR(S_FALSE, pins->Skip(1));
  EXPECT_HR(S_OK, pins->Reset());
  IEnumPins* rawClone = nullptr;
  // A clone starts at the position of its original. The original was just reset, so the clone's
  // first Next yields the pin.
  ASSERT_HR(S_OK, pins->Clone(&rawClone));
  ComPtr<IEnumPins> clone;
  clone.Attach(rawClone);
  EXPECT_HR(S_OK, clone->Next(1, got, nullptr));
  got[0]->Release();

  // The media types: both formats, in order, as deep copies.
  IEnumMediaTypes* rawTypes = nullptr;
  ASSERT_HR(S_OK, Pin()->EnumMediaTypes(&rawTypes));
  ComPtr<IEnumMediaTypes> types;
  types.Attach(rawTypes);
  AM_MEDIA_TYPE* t[3] = {nullptr, nullptr, nullptr};
  // Three are asked for and two exist, hence S_FALSE with two filled slots; the third stays null
  // and is not freed.
  ASSERT_HR(S_FALSE, types->Next(3, t, &fetched));
  ASSERT_EQ(2u, fetched);
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_YUY2, t[0]->subtype));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, t[1]->subtype));
  EXPECT_EQ(64, VideoInfoOf(*t[0]).bmiHeader.biWidth);
  EXPECT_EQ(24, VideoInfoOf(*t[1]).bmiHeader.biHeight);
  EXPECT_EQ(k100Fps, VideoInfoOf(*t[1]).AvgTimePerFrame);
  EXPECT_EQ(32u * 24u * 4u, VideoInfoOf(*t[1]).bmiHeader.biSizeImage);
  // Separate format blocks are what makes it valid to free the two types independently below.
  EXPECT_NE(t[0]->pbFormat, t[1]->pbFormat);
  dshow::DeleteMediaTypeCopy(t[0]);
  dshow::DeleteMediaTypeCopy(t[1]);
  EXPECT_HR(E_POINTER, types->Next(1, nullptr, nullptr));
}

// The capabilities mirror the offered formats: one entry per format, under the same index the
// media type enumerator uses.
TEST_F(Machinery, StreamCapabilities) {
  int count = 0, size = 0;
  ASSERT_HR(S_OK, Config()->GetNumberOfCapabilities(&count, &size));
  EXPECT_EQ(2, count);
  EXPECT_EQ(static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)), size);
  EXPECT_HR(E_POINTER, Config()->GetNumberOfCapabilities(nullptr, &size));

  VIDEO_STREAM_CONFIG_CAPS caps;
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_HR(S_OK, Config()->GetStreamCaps(1, &type, reinterpret_cast<BYTE*>(&caps)));
  EXPECT_TRUE(dshow::SameMediaType(Offered(1).Get(), *type));
  dshow::DeleteMediaTypeCopy(type);
  EXPECT_TRUE(IsEqualGUID(FORMAT_VideoInfo, caps.guid));
  // The size is fixed per format, so the upper and the lower bound both equal the 32x24 of the
  // second format.
  EXPECT_EQ(32, caps.MaxOutputSize.cx);
  EXPECT_EQ(24, caps.MinOutputSize.cy);
  // Both the truncated and the rounded interval of the rate are inside.
  EXPECT_LE(caps.MinFrameInterval, k100Fps - 1);
  EXPECT_GE(caps.MaxFrameInterval, k100Fps);

  struct Case {
    int index;
    bool type, caps;
    HRESULT expected;
  };
  // Index 2 is just past the last entry and gives S_FALSE, a success code that ends a caller's
  // loop, whereas a negative index is an error.
  const Case cases[] = {{2, true, true, S_FALSE},
                        {-1, true, true, E_INVALIDARG},
                        {0, false, true, E_POINTER},
                        {0, true, false, E_POINTER}};
  for (const Case& c : cases) {
    type = nullptr;
    EXPECT_HR(c.expected,
              Config()->GetStreamCaps(c.index, c.type ? &type : nullptr,
                                      c.caps ? reinterpret_cast<BYTE*>(&caps) : nullptr))
        << c.index;
    // A refused call must not hand out a type, even where only the caps pointer was missing, since
    // the caller would not know to free it.
    EXPECT_EQ(nullptr, type);
  }
}

// Bit rates of formats whose bits per second do not fit the fields (a 4K
// RGB32 signal at 60 fps is about 16 Gbit/s) are the largest value, not a wrap.
TEST_F(Machinery, BitRatesSaturateWhereTheyDoNotFit) {
  struct Case {
    VideoFormat format;
    double bitsPerSecond;  // at the nominal interval
  };
  // The first rate is about 1.99e9 bits per second and fits both fields. The second, about
  // 1.59e10, fits neither. The third is 2^30 bits per frame at 1000 frames per second, a multiple
  // of 2^32, so plain truncation would give exactly 0.
  const Case cases[] = {
      {Format(Subtype::kYuy2, 1920, 1080, 166667), 1920.0 * 1080 * 16 * 1e7 / 166667},
      {Format(Subtype::kRgb32, 3840, 2160, 166667), 3840.0 * 2160 * 32 * 1e7 / 166667},
      {Format(Subtype::kYuy2, 8192, 8192, 10000), 8192.0 * 8192 * 16 * 1e3},
  };
  for (const Case& c : cases) {
    // The pin offers whatever the source lists, so replacing the list puts this format at index 0.
    filter_->source.formats = {c.format};
    const std::string name = std::to_string(c.format.width) + "x" + std::to_string(c.format.height);
    VIDEO_STREAM_CONFIG_CAPS caps;
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_HR(S_OK, Config()->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps))) << name;
    const DWORD bitRate = VideoInfoOf(*type).dwBitRate;
    dshow::DeleteMediaTypeCopy(type);
    const double longMax = 2147483647.0;
    const double dwordMax = 4294967295.0;
    EXPECT_NEAR(std::min(c.bitsPerSecond, dwordMax), static_cast<double>(bitRate), 1e-6 * dwordMax)
        << name;
    // These fields are signed, so a wrapped rate could show up as zero or as a negative number.
    EXPECT_GT(caps.MinBitsPerSecond, 0) << name;
    EXPECT_LE(caps.MinBitsPerSecond, caps.MaxBitsPerSecond) << name;
    // The tolerance is wider than for the media type because the maximum may be taken at a
    // slightly shorter interval. At 166666 instead of 166667 the first row gains about 12,000 bits
    // per second, inside the 21,000 or so allowed here but outside the 4,300 allowed above.
    EXPECT_NEAR(std::min(c.bitsPerSecond, longMax), static_cast<double>(caps.MaxBitsPerSecond),
                1e-5 * longMax)
        << name;
  }
}

TEST_F(Machinery, SetFormatLeadsTheTypesAndTheConnection) {
  MediaType rgb = Offered(1);
  // One unit longer is still within the accepted range, yet differs from every type the pin offers
  // by itself, so the comparisons below can tell the chosen type from a default.
  MediaType slower =
      WithVideoInfo(rgb, [](VIDEOINFOHEADER& v) { v.AvgTimePerFrame = k100Fps + 1; });
  ASSERT_HR(S_OK, Config()->SetFormat(&slower.Get()));
  EXPECT_TRUE(dshow::SameMediaType(slower.Get(), Offered(0).Get())) << "the chosen type first";
  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_HR(S_OK, Config()->GetFormat(&current));
  EXPECT_TRUE(dshow::SameMediaType(slower.Get(), *current));
  dshow::DeleteMediaTypeCopy(current);

  ASSERT_HR(S_OK, ConnectSink());
  EXPECT_TRUE(dshow::SameMediaType(slower.Get(), sink_->ConnectedType().Get()));

  // What SetFormat refuses.
  struct Case {
    const char* name;
    std::function<void(VIDEOINFOHEADER&)> edit;
    GUID subtype;
  };
  // Each row departs from the offered 32x24 RGB32 type in one respect only, so a refusal can have
  // no other cause.
  const Case cases[] = {
      {"another size", [](VIDEOINFOHEADER& v) { v.bmiHeader.biWidth = 48; }, MEDIASUBTYPE_RGB32},
      {"an interval out of range", [](VIDEOINFOHEADER& v) { v.AvgTimePerFrame = 2 * k100Fps; },
       MEDIASUBTYPE_RGB32},
      {"a bit depth not offered", [](VIDEOINFOHEADER& v) { v.bmiHeader.biBitCount = 24; },
       MEDIASUBTYPE_RGB32},
      {"a subtype not offered", [](VIDEOINFOHEADER&) {}, MEDIASUBTYPE_RGB24},
      {"a cut source rectangle",
       [](VIDEOINFOHEADER& v) {
         // A quarter of the 32x24 picture: the pin delivers whole frames and cannot honour a crop.
         v.rcSource = RECT{0, 0, 16, 12};
       },
       MEDIASUBTYPE_RGB32},
  };
  for (const Case& c : cases) {
    MediaType bad = WithVideoInfo(rgb, c.edit);
    bad.Get().subtype = c.subtype;
    EXPECT_HR(VFW_E_INVALIDMEDIATYPE, Config()->SetFormat(&bad.Get())) << c.name;
  }
  // A type without a format block must be refused before anything tries to read a VIDEOINFOHEADER
  // from it.
  MediaType noFormat = rgb;
  noFormat.SetFormat(nullptr, 0);
  EXPECT_HR(VFW_E_INVALIDMEDIATYPE, Config()->SetFormat(&noFormat.Get()));
  EXPECT_HR(E_POINTER, Config()->SetFormat(nullptr));
  EXPECT_HR(E_POINTER, Config()->GetFormat(nullptr));
}

// Walks through the answers to SetFormat on a live connection: the connected type needs no work,
// any other needs the sink's consent, then a graph to reconnect through, and a stopped filter.
TEST_F(Machinery, SetFormatWhileConnected) {
  sink_->acceptedSubtypes = {MEDIASUBTYPE_YUY2};
  ASSERT_HR(S_OK, ConnectSink());
  MediaType yuy2 = Offered(0);
  MediaType rgb = Offered(1);
  EXPECT_HR(S_OK, Config()->SetFormat(&yuy2.Get())) << "the connected type";
  EXPECT_HR(VFW_E_INVALIDMEDIATYPE, Config()->SetFormat(&rgb.Get())) << "downstream refuses it";
  // An empty list makes the sink accept any subtype, which removes the previous reason for refusal
  // and exposes the next.
  sink_->acceptedSubtypes.clear();
  EXPECT_HR(VFW_E_NOT_IN_GRAPH, Config()->SetFormat(&rgb.Get())) << "nobody to reconnect";
  ASSERT_HR(S_OK, filter_->Pause());
  EXPECT_HR(VFW_E_NOT_STOPPED, Config()->SetFormat(&rgb.Get()));
  AM_MEDIA_TYPE* current = nullptr;
  // None of the refused calls may have altered the connection or the format reported for it.
  ASSERT_HR(S_OK, Config()->GetFormat(&current));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_YUY2, current->subtype)) << "the connection's type";
  dshow::DeleteMediaTypeCopy(current);
}

// Runs the whole negotiation, type first and then allocator, against sinks that differ in one or
// two settings. The pin uses the sink's allocator if it can and falls back to its own when there
// is none or it refuses the buffer size.
TEST_F(Machinery, ConnectionAndAllocator) {
  enum class Allocator { kNone, kTheirs, kOurs };
  struct Case {
    const char* name;
    std::function<void(TestSink&)> setUp;
    HRESULT expected;
    // Null where the connection fails, as there is no agreed type to look at.
    const GUID* subtype;
    Allocator allocator;
  };
  const Case cases[] = {
      {"no allocator downstream", [](TestSink&) {}, S_OK, &MEDIASUBTYPE_YUY2, Allocator::kOurs},
      {"RGB32 only", [](TestSink& s) { s.acceptedSubtypes = {MEDIASUBTYPE_RGB32}; }, S_OK,
       &MEDIASUBTYPE_RGB32, Allocator::kOurs},
      {"its own allocator", [](TestSink& s) { s.offerAllocator = true; }, S_OK, &MEDIASUBTYPE_YUY2,
       Allocator::kTheirs},
      {"its allocator refuses the size",
       [](TestSink& s) {
         s.offerAllocator = true;
         s.setPropertiesResult = E_OUTOFMEMORY;
       },
       S_OK, &MEDIASUBTYPE_YUY2, Allocator::kOurs},
      {"no IMemInputPin", [](TestSink& s) { s.memInput = false; }, VFW_E_NO_TRANSPORT, nullptr,
       Allocator::kNone},
      {"NotifyAllocator fails", [](TestSink& s) { s.notifyResult = E_FAIL; }, E_FAIL, nullptr,
       Allocator::kNone},
      {"nothing it accepts", [](TestSink& s) { s.acceptedSubtypes = {MEDIASUBTYPE_RGB24}; },
       VFW_E_NO_ACCEPTABLE_TYPES, nullptr, Allocator::kNone},
  };
  for (const Case& c : cases) {
    // A new pair for each row keeps one row's settings and references out of the next; the
    // fixture's own pair stays idle.
    TestFilter* filter = TestFilter::Create();
    TestSink* sink = TestSink::Create();
    c.setUp(*sink);
    EXPECT_HR(c.expected, filter->Pin().Connect(sink, nullptr)) << c.name;
    // Both ends must agree. A failure in the allocator step has to undo the connection on the sink
    // as well, or it would go on believing it has a peer.
    EXPECT_EQ(SUCCEEDED(c.expected), sink->IsConnected()) << c.name;
    EXPECT_EQ(SUCCEEDED(c.expected), filter->Pin().IsConnected()) << c.name;
    if (c.subtype != nullptr) {
      EXPECT_TRUE(IsEqualGUID(*c.subtype, sink->ConnectedType().Get().subtype)) << c.name;
    }
    if (c.allocator != Allocator::kNone) {
      EXPECT_NE(nullptr, sink->NotifiedAllocator()) << c.name;
      EXPECT_EQ(c.allocator == Allocator::kTheirs, sink->NotifiedOwnAllocator()) << c.name;
      // The source keeps what it wrote in a buffer: downstream may not write to it.
      EXPECT_TRUE(sink->NotifiedReadOnly()) << c.name;
      // Streaming works with whichever allocator was agreed.
      ASSERT_HR(S_OK, filter->Run(0));
      EXPECT_TRUE(sink->WaitForSamples(2, kWait)) << c.name;
      filter->Stop();
    }
    filter->Pin().Disconnect();
    sink->Disconnect();
    EXPECT_EQ(1, filter->References()) << c.name;
    EXPECT_EQ(1u, sink->References()) << c.name;
    filter->Release();
    sink->Release();
  }
}

TEST_F(Machinery, ConnectArgumentsAndStates) {
  EXPECT_HR(E_POINTER, Pin()->Connect(nullptr, nullptr));
  // An output pin only starts connections, so it refuses to be the receiving end.
  EXPECT_HR(E_UNEXPECTED, Pin()->ReceiveConnection(sink_, &Offered(0).Get()));
  // Preset to a non-null address, without a reference, so that the null check shows the failing
  // call wrote to it.
  IPin* peer = sink_;
  EXPECT_HR(VFW_E_NOT_CONNECTED, Pin()->ConnectedTo(&peer));
  EXPECT_EQ(nullptr, peer);
  AM_MEDIA_TYPE type;
  EXPECT_HR(VFW_E_NOT_CONNECTED, Pin()->ConnectionMediaType(&type));
  EXPECT_HR(S_FALSE, Pin()->Disconnect());

  // A complete type not offered; a partial type picks among ours.
  MediaType other = WithVideoInfo(Offered(1), [](VIDEOINFOHEADER& v) { v.bmiHeader.biWidth = 40; });
  EXPECT_HR(VFW_E_TYPE_NOT_ACCEPTED, ConnectSink(&other.Get()));
  // Zeroed fields act as wildcards. Only the major type and subtype are set, so the pin must pass
  // over YUY2, its first type, and choose RGB32.
  AM_MEDIA_TYPE partial;
  std::memset(&partial, 0, sizeof(partial));
  partial.majortype = MEDIATYPE_Video;
  partial.subtype = MEDIASUBTYPE_RGB32;
  ASSERT_HR(S_OK, ConnectSink(&partial));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, sink_->ConnectedType().Get().subtype));
  EXPECT_HR(VFW_E_ALREADY_CONNECTED, ConnectSink());

  ASSERT_HR(S_OK, Pin()->ConnectedTo(&peer));
  EXPECT_EQ(static_cast<IPin*>(sink_), peer);
  peer->Release();
  ASSERT_HR(S_OK, Pin()->ConnectionMediaType(&type));
  EXPECT_TRUE(dshow::SameMediaType(type, sink_->ConnectedType().Get()));
  // This structure lives on the stack, so only what it points to is freed; DeleteMediaTypeCopy is
  // for types that were themselves allocated.
  dshow::FreeMediaTypeContents(type);

  ASSERT_HR(S_OK, filter_->Pause());
  EXPECT_HR(VFW_E_NOT_STOPPED, Pin()->Disconnect());
  filter_->Stop();
  EXPECT_HR(S_OK, Pin()->Disconnect());
  EXPECT_FALSE(Pin()->QueryAccept(&other.Get()) == S_OK);
  EXPECT_HR(S_OK, Pin()->QueryAccept(&Offered(0).Get()));
}

TEST_F(Machinery, StreamsFramesWithTimes) {
  ASSERT_HR(S_OK, ConnectSink());
  ASSERT_HR(S_OK, filter_->Pause());
  FILTER_STATE state = State_Stopped;
  // A success code: the filter is paused, but a live source has no frame ready to show in that
  // state.
  EXPECT_HR(VFW_S_CANT_CUE, filter_->GetState(0, &state));
  EXPECT_EQ(State_Paused, state);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(0u, sink_->SampleCount()) << "a live source delivers nothing while paused";

  ASSERT_HR(S_OK, filter_->Run(0));
  EXPECT_HR(S_OK, filter_->GetState(0, &state));
  EXPECT_EQ(State_Running, state);
  ASSERT_TRUE(sink_->WaitForSamples(10, kWait));
  ASSERT_HR(S_OK, filter_->Stop());
  EXPECT_FALSE(filter_->Pin().Statistics().threadAlive);
  // Stop has joined the streaming thread by the time it returns, so nothing but the filter holds
  // the module.
  EXPECT_EQ(baseline_ + 1, dshow::ModuleLocks()) << "the filter only";

  const std::vector<ReceivedSample> samples = sink_->Samples();
  EXPECT_TRUE(samples.front().discontinuity);
  EXPECT_EQ(0, samples.front().mediaStart);
  // Frames may be skipped on a slow machine, so times are checked against each sample's own media
  // number and not its index. Frame 3 must run from 300000 to 400000 in units of 100 ns, whether
  // or not frame 2 arrived.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const ReceivedSample& s = samples[i];
    EXPECT_EQ(s.mediaStart * k100Fps, s.start) << i;
    EXPECT_EQ(s.start + k100Fps, s.stop) << i;
    EXPECT_EQ(s.mediaStart + 1, s.mediaStop) << i;
    EXPECT_EQ(static_cast<std::uint64_t>(s.mediaStart), s.number) << "the frame the source drew";
    // YUY2 takes two bytes per pixel: 6144 for 64x48.
    EXPECT_EQ(64 * 48 * 2, s.length);
    EXPECT_TRUE(s.syncPoint);
    if (i > 0) {
      EXPECT_GT(s.mediaStart, samples[i - 1].mediaStart) << i;
    }
  }
  const dshow::StreamStatistics stats = filter_->Pin().Statistics();
  EXPECT_EQ(samples.size(), stats.delivered);
  EXPECT_HR(S_OK, stats.error);
  EXPECT_EQ(1, filter_->source.begun.load());
  EXPECT_EQ(1, filter_->source.ended.load());
}

TEST_F(Machinery, PauseAndRunContinueStreamTime) {
  // The test measures with this clock in both rounds, even in the one where the filter is given
  // none.
  ComPtr<IReferenceClock> clock = Create<IReferenceClock>(CLSID_SystemClock, IID_IReferenceClock);
  ASSERT_TRUE(clock);
  for (bool withClock : {true, false}) {
    SCOPED_TRACE(withClock ? "graph clock" : "no clock");
    ASSERT_HR(S_OK, filter_->SetSyncSource(withClock ? clock.Get() : nullptr));
    ASSERT_HR(S_OK, ConnectSink());
    REFERENCE_TIME start = 0;
    clock->GetTime(&start);
    ASSERT_HR(S_OK, filter_->Run(start));
    ASSERT_TRUE(sink_->WaitForSamples(5, kWait));
    ASSERT_HR(S_OK, filter_->Pause());
    REFERENCE_TIME pausedAt = 0;
    clock->GetTime(&pausedAt);
    std::this_thread::sleep_for(50ms);  // a frame already on its way downstream arrives
    const std::size_t before = sink_->SampleCount();
    const ReceivedSample last = sink_->Samples().back();
    std::this_thread::sleep_for(300ms);  // 30 frame times
    EXPECT_EQ(before, sink_->SampleCount());

    // As a graph resumes: the new start keeps stream time where it stopped.
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    // Stream time is the clock minus the start, so the start moves on by the length of the pause.
    // Started at 0 ms, paused at 50 and resumed at 400, the new start is 350 and stream time goes
    // on from 50.
    ASSERT_HR(S_OK, filter_->Run(start + (now - pausedAt)));
    ASSERT_TRUE(sink_->WaitForSamples(before + 3, kWait));
    filter_->Stop();
    // Nothing arrived during the pause, so index `before` is the first sample after resuming.
    const ReceivedSample next = sink_->Samples()[before];
    EXPECT_GT(next.mediaStart, last.mediaStart);
    // The pause lasts at least 350 ms, or 35 frame times. Had stream time kept running, the gap
    // would exceed the 15 allowed here.
    EXPECT_LT(next.start - last.start, 15 * k100Fps) << "stream time went on during the pause";
    Pin()->Disconnect();
    sink_->Disconnect();
    // A new sink starts with no samples and no connection, so the counts of the second round begin
    // at zero.
    sink_->Release();
    sink_ = TestSink::Create();
  }
  filter_->SetSyncSource(nullptr);
}

// A pause that comes while a frame is downstream: the frame counts, and the
// stream resumes with the next one, not the same times again.
TEST_F(Machinery, FrameDeliveredDuringAPauseIsNotSentAgain) {
  ASSERT_HR(S_OK, ConnectSink());
  std::atomic<int> calls{0};
  // The hook runs inside the sink's Receive, on the streaming thread, so Pause must not wait for
  // that thread to finish its delivery.
  sink_->onReceive = [&](IMediaSample*) {
    if (++calls == 3) filter_->Pause();
  };
  ASSERT_HR(S_OK, filter_->Run(0));
  ASSERT_TRUE(WaitFor([&] { return filter_->State() == State_Paused; }, kWait));
  sink_->onReceive = nullptr;
  ASSERT_HR(S_OK, filter_->Run(0));
  ASSERT_TRUE(sink_->WaitForSamples(6, kWait));
  filter_->Stop();
  const std::vector<ReceivedSample> samples = sink_->Samples();
  // Strictly greater matters here: sending the interrupted frame again would give two equal
  // numbers.
  for (std::size_t i = 1; i < samples.size(); ++i) {
    EXPECT_GT(samples[i].mediaStart, samples[i - 1].mediaStart) << i;
    EXPECT_GT(samples[i].start, samples[i - 1].start) << i;
  }
}

// Makes the stream fail at each stage in turn. Every row must end in an end-of-stream at the sink;
// a real error must also reach the graph as one EC_ERRORABORT and remain in the statistics.
TEST_F(Machinery, DeliveryFailuresEndTheStreamAndReportIt) {
  struct Case {
    const char* name;
    std::function<void(TestSink&, TestSource&)> setUp;
    HRESULT error;  // S_OK: ended without an error event
    std::size_t samples;
  };
  const Case cases[] = {
      {"Receive fails",
       [](TestSink& s, TestSource&) {
         s.receiveFailsAfter = 3;
         s.receiveResult = E_FAIL;
       },
       E_FAIL, 3},
      {"Receive wants no more",
       [](TestSink& s, TestSource&) {
         s.receiveFailsAfter = 2;
         // S_FALSE is a success code by which the sink declines further samples, so the stream
         // ends without an error event.
         s.receiveResult = S_FALSE;
       },
       S_OK, 2},
      {"no buffer",
       [](TestSink& s, TestSource&) {
         s.offerAllocator = true;
         s.getBufferFailsAfter = 2;
         s.getBufferResult = E_OUTOFMEMORY;
       },
       E_OUTOFMEMORY, 2},
      {"the frame cannot be drawn", [](TestSink&, TestSource& src) { src.failAt = 4; }, E_FAIL, 4},
      {"the stream cannot begin", [](TestSink&, TestSource& src) { src.beginResult = E_ABORT; },
       E_ABORT, 0},
  };
  for (const Case& c : cases) {
    TestFilter* filter = TestFilter::Create();
    TestSink* sink = TestSink::Create();
    EventGraph* graph = EventGraph::Create();
    c.setUp(*sink, filter->source);
    ASSERT_HR(S_OK, filter->JoinFilterGraph(graph, L"capture"));
    // The graph holds its filters, so a reference in the other direction would form a cycle that
    // keeps both alive.
    EXPECT_EQ(1u, graph->References()) << "the filter holds no reference on its graph";
    ASSERT_HR(S_OK, filter->Pin().Connect(sink, nullptr)) << c.name;
    ASSERT_HR(S_OK, filter->Run(0)) << c.name;
    // End-of-stream is awaited because it comes in every row, with or without an error.
    ASSERT_TRUE(WaitFor([&] { return sink->EndOfStreams() > 0; }, kWait)) << c.name;
    std::this_thread::sleep_for(50ms);  // nothing more comes
    EXPECT_EQ(c.samples, sink->SampleCount()) << c.name;
    const std::vector<GraphEvent> events = graph->Events();
    if (c.error == S_OK) {
      EXPECT_TRUE(events.empty()) << c.name;
    } else {
      ASSERT_EQ(1u, events.size()) << c.name;
      EXPECT_EQ(EC_ERRORABORT, events[0].code) << c.name;
      EXPECT_HR(c.error, static_cast<HRESULT>(events[0].param1)) << c.name;
      EXPECT_HR(c.error, filter->Pin().Statistics().error) << c.name;
    }
    EXPECT_TRUE(filter->Pin().Statistics().threadAlive) << "it waits for Stop";
    ASSERT_HR(S_OK, filter->Stop()) << c.name;
    EXPECT_FALSE(filter->Pin().Statistics().threadAlive) << c.name;
    // Detaches the filter before the graph is released, because the filter keeps only an uncounted
    // pointer to it.
    filter->JoinFilterGraph(nullptr, nullptr);
    filter->Pin().Disconnect();
    sink->Disconnect();
    EXPECT_EQ(1, filter->References()) << c.name;
    filter->Release();
    sink->Release();
    graph->Release();
  }

  // An allocator that cannot commit fails the pause; nothing streams.
  sink_->offerAllocator = true;
  sink_->commitResult = E_OUTOFMEMORY;
  ASSERT_HR(S_OK, ConnectSink());
  // Connecting succeeded, since the allocator is committed only when the filter leaves the stopped
  // state. The failed commit must leave it stopped, with no thread started.
  EXPECT_HR(E_OUTOFMEMORY, filter_->Pause());
  EXPECT_EQ(State_Stopped, filter_->State());
  EXPECT_FALSE(filter_->Pin().Statistics().threadAlive);
}

TEST_F(Machinery, StopAtAnyMomentJoinsTheThread) {
  ASSERT_HR(S_OK, ConnectSink());
  for (int i = 0; i < 30; ++i) {
    ASSERT_HR(S_OK, filter_->Run(0));
    // Delays cycle through 0 to 6 ms and every third round pauses. As 7 and 3 share no factor, 30
    // rounds try each delay both with and without a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
    if (i % 3 == 0) {
      ASSERT_HR(S_OK, filter_->Pause());
    }
    ASSERT_HR(S_OK, filter_->Stop());
    ASSERT_FALSE(filter_->Pin().Statistics().threadAlive) << i;
    ASSERT_EQ(baseline_ + 1, dshow::ModuleLocks()) << i;
  }
  // Stop from inside the stream's own call downstream.
  sink_->onReceive = [this](IMediaSample*) { filter_->Stop(); };
  // Stop is called on the streaming thread, which cannot join itself, so the state becomes Stopped
  // while the thread is still to be joined by a later call.
  ASSERT_HR(S_OK, filter_->Run(0));
  ASSERT_TRUE(WaitFor([&] { return filter_->State() == State_Stopped; }, kWait));
  sink_->onReceive = nullptr;
  ASSERT_HR(S_OK, filter_->Run(0));  // joins the thread that stopped itself
  ASSERT_TRUE(sink_->WaitForSamples(3, kWait));
  filter_->Stop();
  EXPECT_EQ(baseline_ + 1, dshow::ModuleLocks());
}

// --- in a graph of the platform's own objects ------------------------------------------

class InGraph : public Machinery {
 protected:
  // Adds the filter and a null renderer to a new graph but leaves them unconnected. It returns
  // void because the ASSERT macros need that.
  void BuildGraph() {
    graph_ = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ASSERT_TRUE(graph_);
    renderer_ = Create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);
    ASSERT_TRUE(renderer_);
    ASSERT_HR(S_OK, graph_->AddFilter(filter_, L"capture"));
    ASSERT_HR(S_OK, graph_->AddFilter(renderer_.Get(), L"null"));
    IEnumPins* raw = nullptr;
    ASSERT_HR(S_OK, renderer_->EnumPins(&raw));
    ComPtr<IEnumPins> pins;
    pins.Attach(raw);
    IPin* in = nullptr;
    ASSERT_HR(S_OK, pins->Next(1, &in, nullptr));
    // Attach takes over the reference that Next already added, without adding another.
    rendererIn_.Attach(in);
    control_ = Query<IMediaControl>(graph_.Get(), IID_IMediaControl);
    ASSERT_TRUE(control_);
  }
  // Lets go of the graph last, so that this final release is what tears it down. It may be called
  // again on empty pointers, as TearDown does after a test that has already released the graph.
  void ReleaseGraph() {
    control_.Reset();
    rendererIn_.Reset();
    renderer_.Reset();
    graph_.Reset();
  }
  void TearDown() override {
    // Has to precede the base TearDown: a living graph holds references on the filter, and the
    // count checked there would be too high.
    ReleaseGraph();
    Machinery::TearDown();
  }

  ComPtr<IGraphBuilder> graph_;
  ComPtr<IBaseFilter> renderer_;
  ComPtr<IPin> rendererIn_;
  ComPtr<IMediaControl> control_;
};

TEST_F(InGraph, StreamsToTheNullRendererAndReconnectsOnSetFormat) {
  BuildGraph();
  ASSERT_HR(S_OK, graph_->ConnectDirect(Pin(), rendererIn_.Get(), nullptr));
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  ASSERT_TRUE(WaitFor([&] { return filter_->Pin().Statistics().delivered >= 10; }, kWait));
  ASSERT_HR(S_OK, control_->Stop());
  EXPECT_FALSE(filter_->Pin().Statistics().threadAlive);

  MediaType rgb = Offered(1);
  // Inside a graph the pin can have the connection remade in the new format, where the same call
  // without a graph answers VFW_E_NOT_IN_GRAPH. The filter was stopped first, as SetFormat
  // requires.
  ASSERT_HR(S_OK, Config()->SetFormat(&rgb.Get()));
  AM_MEDIA_TYPE now;
  ASSERT_HR(S_OK, Pin()->ConnectionMediaType(&now));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, now.subtype)) << "reconnected in the new format";
  dshow::FreeMediaTypeContents(now);
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  ASSERT_TRUE(WaitFor([&] { return filter_->Pin().Statistics().delivered >= 5; }, kWait));
  control_->Stop();
}

// Builds ten graphs around the same filter and drops each while it runs, after 0 to 27 ms, so
// anything a graph leaves behind in the filter would show in that round or the next.
TEST_F(InGraph, ReleasingARunningGraphJoinsTheThread) {
  for (int i = 0; i < 10; ++i) {
    BuildGraph();
    ASSERT_HR(S_OK, graph_->ConnectDirect(Pin(), rendererIn_.Get(), nullptr));
    ASSERT_TRUE(SUCCEEDED(control_->Run()));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * i));
    ReleaseGraph();  // without a Stop
    ASSERT_FALSE(filter_->Pin().Statistics().threadAlive) << i;
    ASSERT_FALSE(filter_->Pin().IsConnected()) << "the graph disconnected it, " << i;
    ASSERT_EQ(1, filter_->References()) << "the graph gave back every reference, " << i;
  }
}

}  // namespace
}  // namespace zqp::vcard::test
