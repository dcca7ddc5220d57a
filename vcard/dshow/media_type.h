// AM_MEDIA_TYPE with owned contents: the format block (CoTaskMemAlloc) and the
// pUnk reference are copied deeply and freed with the object.
#pragma once

#include <cstddef>

#include "vcard/dshow/dshow_os.h"

namespace zqp::dshow {

// Frees a media type's format block and releases its pUnk; the fields are
// cleared. What FreeMediaType does in the SDK's base classes.
void FreeMediaTypeContents(AM_MEDIA_TYPE& type);
// A deep copy of `from` into `to` (whose contents are not freed first).
// E_OUTOFMEMORY leaves `to` without a format block.
HRESULT CopyMediaTypeContents(AM_MEDIA_TYPE& to, const AM_MEDIA_TYPE& from);
// A CoTaskMemAlloc'd deep copy for a caller that frees it with DeleteMediaType's
// rules (contents, then the structure). Null when out of memory.
AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE& from);
void DeleteMediaTypeCopy(AM_MEDIA_TYPE* type);

// Whether `partial` (whose GUID_NULL fields match anything, and whose format
// counts only when it has one) admits `full`.
bool MatchesPartial(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full);
// Whether every GUID is set and a format block is there.
bool IsComplete(const AM_MEDIA_TYPE& type);
// The same major type, subtype, format type and format bytes.
bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);

class MediaType {
 public:
  MediaType();
  explicit MediaType(const AM_MEDIA_TYPE& from);
  MediaType(const MediaType& other);
  MediaType& operator=(const MediaType& other);
  MediaType(MediaType&& other) noexcept;
  MediaType& operator=(MediaType&& other) noexcept;
  ~MediaType();

  const AM_MEDIA_TYPE& Get() const { return type_; }
  AM_MEDIA_TYPE& Get() { return type_; }
  // Replaces the format block with a copy of `size` bytes; false when out of memory.
  bool SetFormat(const void* data, std::size_t size);
  // The format block as a VIDEOINFOHEADER, or null when it is not one.
  const VIDEOINFOHEADER* VideoInfo() const;

 private:
  AM_MEDIA_TYPE type_;
};

}  // namespace zqp::dshow
