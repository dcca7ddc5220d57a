/*
 * Copies, frees and compares AM_MEDIA_TYPE structures, whose format block and pUnk reference are
 * owned resources. CopyMediaTypeContents and FreeMediaTypeContents carry the ownership rules, and
 * both the heap copies and the MediaType class build on them. The comparisons look at the GUIDs
 * and the format bytes; sample size, flags and pUnk play no part.
 */
#include "vcard/dshow/media_type.h"

#include <cstring>
#include <utility>

namespace zqp::dshow {

void FreeMediaTypeContents(AM_MEDIA_TYPE& type) {
  if (type.pbFormat != nullptr) CoTaskMemFree(type.pbFormat);
  // Clearing pointer and length together lets the structure be freed again or refilled without
  // touching the old block.
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk != nullptr) type.pUnk->Release();
  type.pUnk = nullptr;
}

HRESULT CopyMediaTypeContents(AM_MEDIA_TYPE& to, const AM_MEDIA_TYPE& from) {
  to = from;
  // The assignment above also copied the source's pointer; it is dropped before allocating so that
  // the two structures never share a block.
  to.pbFormat = nullptr;
  to.cbFormat = 0;
  if (from.cbFormat != 0 && from.pbFormat != nullptr) {
    to.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(from.cbFormat));
    if (to.pbFormat == nullptr) {
      // The copied pUnk has not been counted yet, as AddRef comes last, so it is forgotten here;
      // otherwise freeing `to` would release a reference it never took.
      to.pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(to.pbFormat, from.pbFormat, from.cbFormat);
    to.cbFormat = from.cbFormat;
  }
  if (to.pUnk != nullptr) to.pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE& from) {
  auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (copy == nullptr) return nullptr;
  if (FAILED(CopyMediaTypeContents(*copy, from))) {
    // Freeing the structure alone is enough, since a failed copy leaves neither a format block nor
    // a pUnk in it.
    CoTaskMemFree(copy);
    return nullptr;
  }
  return copy;
}

void DeleteMediaTypeCopy(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeMediaTypeContents(*type);
  CoTaskMemFree(type);
}

bool MatchesPartial(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full) {
  if (!IsEqualGUID(partial.majortype, GUID_NULL) && !IsEqualGUID(partial.majortype, full.majortype))
    return false;
  if (!IsEqualGUID(partial.subtype, GUID_NULL) && !IsEqualGUID(partial.subtype, full.subtype))
    return false;
  // The format block is weighed only when the format type is named. A partial type with just the
  // major type set to video therefore admits video of every subtype and format.
  if (!IsEqualGUID(partial.formattype, GUID_NULL)) {
    if (!IsEqualGUID(partial.formattype, full.formattype)) return false;
    if (partial.cbFormat != 0 && partial.pbFormat != nullptr) {
      // Equal lengths are required first, which keeps memcmp inside both blocks.
      if (partial.cbFormat != full.cbFormat || full.pbFormat == nullptr) return false;
      if (std::memcmp(partial.pbFormat, full.pbFormat, full.cbFormat) != 0) return false;
    }
  }
  return true;
}

bool IsComplete(const AM_MEDIA_TYPE& type) {
  return !IsEqualGUID(type.majortype, GUID_NULL) && !IsEqualGUID(type.subtype, GUID_NULL) &&
         !IsEqualGUID(type.formattype, GUID_NULL) && type.cbFormat != 0 && type.pbFormat != nullptr;
}

bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  if (!IsEqualGUID(a.majortype, b.majortype) || !IsEqualGUID(a.subtype, b.subtype) ||
      !IsEqualGUID(a.formattype, b.formattype) || a.cbFormat != b.cbFormat)
    return false;
  if (a.cbFormat == 0) return true;
  // Here the lengths are equal and not zero; a missing block matches only another missing block,
  // and memcmp is never given null.
  if (a.pbFormat == nullptr || b.pbFormat == nullptr) return a.pbFormat == b.pbFormat;
  return std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

MediaType::MediaType() {
  std::memset(&type_, 0, sizeof(type_));
}

MediaType::MediaType(const AM_MEDIA_TYPE& from) : MediaType() {
  CopyMediaTypeContents(type_, from);
}

MediaType::MediaType(const MediaType& other) : MediaType(other.type_) {}

MediaType& MediaType::operator=(const MediaType& other) {
  // Self-assignment would otherwise free the block and then copy from it.
  if (this != &other) {
    FreeMediaTypeContents(type_);
    CopyMediaTypeContents(type_, other.type_);
  }
  return *this;
}

MediaType::MediaType(MediaType&& other) noexcept : type_(other.type_) {
  // The member copy took over the block and the reference uncounted, so the source must let go of
  // them or both destructors would free them.
  other.type_.pbFormat = nullptr;
  other.type_.cbFormat = 0;
  other.type_.pUnk = nullptr;
}

MediaType& MediaType::operator=(MediaType&& other) noexcept {
  if (this != &other) {
    FreeMediaTypeContents(type_);
    type_ = other.type_;
    other.type_.pbFormat = nullptr;
    other.type_.cbFormat = 0;
    other.type_.pUnk = nullptr;
  }
  return *this;
}

MediaType::~MediaType() {
  FreeMediaTypeContents(type_);
}

bool MediaType::SetFormat(const void* data, std::size_t size) {
  if (type_.pbFormat != nullptr) CoTaskMemFree(type_.pbFormat);
  type_.pbFormat = nullptr;
  type_.cbFormat = 0;
  // Size zero is a success that leaves no block; the format type is not touched in any case.
  if (size == 0) return true;
  type_.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
  if (type_.pbFormat == nullptr) return false;
  std::memcpy(type_.pbFormat, data, size);
  type_.cbFormat = static_cast<ULONG>(size);
  return true;
}

const VIDEOINFOHEADER* MediaType::VideoInfo() const {
  if (!IsEqualGUID(type_.formattype, FORMAT_VideoInfo)) return nullptr;
  // Longer blocks pass, because colour masks or a palette may follow the header; shorter ones
  // would be read past their end.
  if (type_.pbFormat == nullptr || type_.cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(type_.pbFormat);
}

}  // namespace zqp::dshow
