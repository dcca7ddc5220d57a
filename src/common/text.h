// Conversion of UTF-16 texts from drivers and devices into narrow texts.
#pragma once

#include <cstddef>

#include "zqp_os.h"

namespace zqp {

// Converts a wide text into a heap-allocated narrow text in a given code page
// and frees it when destroyed.
class CAutoConvertString {
 public:
  CAutoConvertString(const WCHAR* source, UINT codePage);
  virtual ~CAutoConvertString();
  CAutoConvertString(const CAutoConvertString&) = delete;
  CAutoConvertString& operator=(const CAutoConvertString&) = delete;

  // The converted text with its NUL, valid until the object is destroyed, or
  // null when the text cannot be sized, allocated or converted. Once a text
  // has been converted, later calls return that same text.
  const char* Convert();

 private:
  const WCHAR* m_source;  // NUL-terminated, not owned
  const char* m_converted = nullptr;
  char* m_owned = nullptr;
  UINT m_codePage;
};

// Converts the text at `source`, which ends at its first NUL or after
// `maxUnits` code units, into `out` (room for `outSize` bytes, at least 1).
// A converted text that does not fit is cut at a character boundary; the
// result is always terminated. A text that cannot be converted comes out empty.
// Returns the number of bytes written before the NUL.
std::size_t ConvertToField(const WCHAR* source, std::size_t maxUnits, UINT codePage, char* out,
                           std::size_t outSize);

// The length of a UTF-16 text up to its NUL, at most `maxUnits`.
std::size_t BoundedLength(const WCHAR* text, std::size_t maxUnits);

}  // namespace zqp
