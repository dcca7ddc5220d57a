// The COM object base (common/com_object.h) and the sharing ComPtr, over
// interfaces of the test's own: the interface table and the identity, one
// count per object that deletes it once, a part counting on its owner, an
// extension adding interfaces, and the references ComPtr takes and gives.
#include <gtest/gtest.h>

#include <vector>

#include "common/com_object.h"
#include "common/com_ptr.h"

namespace zqp {
namespace {

// {3C0E52A1-7D4B-4F36-8E2A-5B9D1C7E0F01} and on: the test's interfaces.
constexpr IID kIidShape = {
    0x3C0E52A1, 0x7D4B, 0x4F36, {0x8E, 0x2A, 0x5B, 0x9D, 0x1C, 0x7E, 0x0F, 0x01}};
constexpr IID kIidSolid = {
    0x3C0E52A1, 0x7D4B, 0x4F36, {0x8E, 0x2A, 0x5B, 0x9D, 0x1C, 0x7E, 0x0F, 0x02}};
constexpr IID kIidColour = {
    0x3C0E52A1, 0x7D4B, 0x4F36, {0x8E, 0x2A, 0x5B, 0x9D, 0x1C, 0x7E, 0x0F, 0x03}};
constexpr IID kIidExtra = {
    0x3C0E52A1, 0x7D4B, 0x4F36, {0x8E, 0x2A, 0x5B, 0x9D, 0x1C, 0x7E, 0x0F, 0x04}};
constexpr IID kIidNobodys = {
    0x3C0E52A1, 0x7D4B, 0x4F36, {0x8E, 0x2A, 0x5B, 0x9D, 0x1C, 0x7E, 0x0F, 0x05}};

struct IShape : IUnknown {
  virtual int STDMETHODCALLTYPE Sides() = 0;
};
struct ISolid : IShape {
  virtual int STDMETHODCALLTYPE Faces() = 0;
};
struct IColour : IUnknown {
  virtual int STDMETHODCALLTYPE Hue() = 0;
};

// ISolid (answered for IShape too) and IColour; counts its deletions.
class Cube final : public ComObject<ComInterface<ISolid, kIidSolid, kIidShape>,
                                    ComInterface<IColour, kIidColour>> {
 public:
  explicit Cube(int& deleted) : deleted_(deleted) {}
  int STDMETHODCALLTYPE Sides() override { return 4; }
  int STDMETHODCALLTYPE Faces() override { return 6; }
  int STDMETHODCALLTYPE Hue() override { return 120; }

 private:
  ~Cube() override { ++deleted_; }
  int& deleted_;
};

IUnknown* Identity(Cube* cube) {
  return static_cast<IUnknown*>(static_cast<ISolid*>(cube));
}

void* Ask(IUnknown* from, REFIID iid, HRESULT* hr) {
  void* out = reinterpret_cast<void*>(1);
  *hr = from->QueryInterface(iid, &out);
  return out;
}

TEST(ComObject, TheTableTheIdentityAndOneCount) {
  int deleted = 0;
  Cube* cube = new Cube(deleted);
  EXPECT_EQ(1u, cube->References()) << "the creator's";
  struct Case {
    const char* name;
    const IID* iid;
    void* expected;  // null: refused
  };
  const Case cases[] = {
      {"the identity", &IID_IUnknown, Identity(cube)},
      {"the first interface", &kIidSolid, static_cast<ISolid*>(cube)},
      {"an interface it extends", &kIidShape, static_cast<IShape*>(static_cast<ISolid*>(cube))},
      {"the second interface", &kIidColour, static_cast<IColour*>(cube)},
      {"another", &kIidNobodys, nullptr},
  };
  // Asked of every interface alike.
  IUnknown* froms[] = {Identity(cube), static_cast<IColour*>(cube)};
  for (IUnknown* from : froms) {
    for (const Case& c : cases) {
      HRESULT hr = E_FAIL;
      void* got = Ask(from, *c.iid, &hr);
      EXPECT_EQ(c.expected, got) << c.name;
      if (c.expected == nullptr) {
        EXPECT_EQ(E_NOINTERFACE, hr) << c.name;
        EXPECT_EQ(1u, cube->References()) << c.name;
        continue;
      }
      EXPECT_EQ(S_OK, hr) << c.name;
      EXPECT_EQ(2u, cube->References()) << c.name << ": the pointer carries a reference";
      HRESULT again = E_FAIL;
      IUnknown* identity =
          static_cast<IUnknown*>(Ask(static_cast<IUnknown*>(got), IID_IUnknown, &again));
      EXPECT_EQ(Identity(cube), identity) << c.name;
      identity->Release();
      static_cast<IUnknown*>(got)->Release();
    }
  }
  EXPECT_EQ(E_POINTER, cube->QueryInterface(kIidSolid, nullptr));
  // Each pointer is the interface it was asked as.
  void* raw = nullptr;
  ASSERT_EQ(S_OK, Identity(cube)->QueryInterface(kIidColour, &raw));
  EXPECT_EQ(120, static_cast<IColour*>(raw)->Hue());
  static_cast<IColour*>(raw)->Release();
  ASSERT_EQ(S_OK, static_cast<IColour*>(cube)->QueryInterface(kIidShape, &raw));
  EXPECT_EQ(4, static_cast<IShape*>(raw)->Sides());
  static_cast<IShape*>(raw)->Release();

  // The count, through any interface, deletes the object as the last goes.
  EXPECT_EQ(2u, static_cast<IColour*>(cube)->AddRef());
  EXPECT_EQ(3u, Identity(cube)->AddRef());
  EXPECT_EQ(2u, Identity(cube)->Release());
  EXPECT_EQ(1u, static_cast<IColour*>(cube)->Release());
  EXPECT_EQ(0, deleted);
  EXPECT_EQ(0u, static_cast<IColour*>(cube)->Release());
  EXPECT_EQ(1, deleted);
}

// A base class with an IID answered beyond its table, recording what it is asked.
class Block : public ComObject<ComInterface<ISolid, kIidSolid, kIidShape>> {
 public:
  explicit Block(int& deleted) : deleted_(deleted) {}
  int STDMETHODCALLTYPE Sides() override { return 4; }
  int STDMETHODCALLTYPE Faces() override { return 6; }
  std::vector<IID> askedMore;

 protected:
  ~Block() override { ++deleted_; }
  HRESULT QueryMore(REFIID iid, void** object) override {
    askedMore.push_back(iid);
    if (!IsEqualGUID(iid, kIidExtra)) return ComObject::QueryMore(iid, object);
    *object = static_cast<IShape*>(this);
    AddRef();
    return S_OK;
  }

 private:
  int& deleted_;
};

class PaintedBlock final : public ComExtension<Block, ComInterface<IColour, kIidColour>> {
 public:
  using ComExtension::ComExtension;
  int STDMETHODCALLTYPE Hue() override { return 30; }

 private:
  ~PaintedBlock() override = default;
};

TEST(ComObject, AnExtensionAddsInterfacesBeforeTheBasesQueryMore) {
  int deleted = 0;
  PaintedBlock* block = new PaintedBlock(deleted);
  IUnknown* identity = static_cast<ISolid*>(block);
  HRESULT hr = E_FAIL;
  auto* colour = static_cast<IColour*>(Ask(identity, kIidColour, &hr));
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ(30, colour->Hue());
  EXPECT_TRUE(block->askedMore.empty()) << "the added table comes first";
  EXPECT_EQ(identity, Ask(colour, IID_IUnknown, &hr)) << "the base's identity";
  identity->Release();
  EXPECT_EQ(static_cast<IShape*>(block), Ask(colour, kIidShape, &hr)) << "the base's table";
  identity->Release();
  EXPECT_EQ(2u, block->References()) << "one count: the base's";

  EXPECT_EQ(static_cast<IShape*>(block), Ask(colour, kIidExtra, &hr));
  EXPECT_EQ(S_OK, hr);
  identity->Release();
  EXPECT_EQ(nullptr, Ask(colour, kIidNobodys, &hr));
  EXPECT_EQ(E_NOINTERFACE, hr);
  ASSERT_EQ(2u, block->askedMore.size());
  EXPECT_TRUE(IsEqualGUID(kIidExtra, block->askedMore[0]));

  identity->Release();
  EXPECT_EQ(0, deleted);
  EXPECT_EQ(0u, colour->Release()) << "the last reference, through an added interface";
  EXPECT_EQ(1, deleted);
}

// An object inside a Cube: its own identity and table, the cube's count.
class Face final : public ComPart<ComInterface<IShape, kIidShape>> {
 public:
  explicit Face(IUnknown& owner) : ComPart(owner) {}
  int STDMETHODCALLTYPE Sides() override { return 4; }
};

TEST(ComObject, APartCountsOnItsOwner) {
  int deleted = 0;
  Cube* cube = new Cube(deleted);
  {
    Face face(*Identity(cube));
    IUnknown* own = static_cast<IShape*>(&face);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(own, Ask(own, IID_IUnknown, &hr)) << "its own identity";
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(2u, cube->References()) << "the reference is the owner's";
    EXPECT_EQ(own, Ask(own, kIidShape, &hr));
    EXPECT_EQ(nullptr, Ask(own, kIidSolid, &hr)) << "the owner's table is not the part's";
    EXPECT_EQ(E_NOINTERFACE, hr);
    EXPECT_EQ(E_POINTER, own->QueryInterface(kIidShape, nullptr));
    EXPECT_EQ(3u, cube->References());
    EXPECT_EQ(2u, own->Release());
    EXPECT_EQ(1u, own->Release());
  }
  EXPECT_EQ(0, deleted) << "a part's end is not its owner's";
  Identity(cube)->Release();
  EXPECT_EQ(1, deleted);
}

TEST(ComPtr, SharesCopiesAndHandsOutReferences) {
  int deleted = 0;
  Cube* cube = new Cube(deleted);
  ISolid* raw = cube;
  {
    ComPtr<ISolid> a;
    a.Share(raw);
    EXPECT_EQ(2u, cube->References()) << "its own reference; the caller keeps its one";
    a.Share(a.Get());
    EXPECT_EQ(2u, cube->References()) << "sharing what it holds keeps it";
    EXPECT_EQ(raw, a.Get());

    ComPtr<ISolid> b(a);
    EXPECT_EQ(3u, cube->References());
    ComPtr<ISolid> c;
    c = b;
    EXPECT_EQ(4u, cube->References());
    const ComPtr<ISolid>& same = c;
    c = same;
    EXPECT_EQ(4u, cube->References()) << "assigned to itself";
    c = ComPtr<ISolid>();
    EXPECT_EQ(3u, cube->References()) << "assigning an empty one releases";

    ISolid* out = nullptr;
    b.CopyTo(&out);
    EXPECT_EQ(raw, out);
    EXPECT_EQ(4u, cube->References());
    out->Release();
    out = raw;
    c.CopyTo(&out);
    EXPECT_EQ(nullptr, out) << "an empty pointer hands out null";

    b.Share(nullptr);
    EXPECT_FALSE(b);
    EXPECT_EQ(2u, cube->References());

    ComPtr<IColour> colour = Query<IColour>(a.Get(), kIidColour);
    ASSERT_TRUE(colour);
    EXPECT_EQ(120, colour->Hue());
    EXPECT_EQ(3u, cube->References());
    EXPECT_FALSE(Query<IColour>(a.Get(), kIidNobodys));
    EXPECT_FALSE(Query<IColour>(nullptr, kIidColour));
    EXPECT_EQ(3u, cube->References());
  }
  EXPECT_EQ(1u, cube->References()) << "every copy gave its reference back";
  raw->Release();
  EXPECT_EQ(1, deleted);
}

}  // namespace
}  // namespace zqp
