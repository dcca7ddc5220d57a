/*
 * Converts UTF-16 texts with WideCharToMultiByte in two ways: into a heap block that the
 * converting object owns, or into a fixed field supplied by the caller. Both first ask for the
 * converted size by passing a null output buffer, then convert. The heap form relies on the
 * source's NUL, while the field form takes a unit limit and so also accepts a text that has none.
 */
#include "common/text.h"

#include <climits>
#include <new>

namespace zqp {

CAutoConvertString::CAutoConvertString(const WCHAR* source, UINT codePage)
    : m_source(source), m_codePage(codePage) {}

CAutoConvertString::~CAutoConvertString() {
  delete[] m_owned;
}

const char* CAutoConvertString::Convert() {
  // A text handed out stays valid until the object is destroyed, so a later
  // call returns the same text instead of replacing it.
  if (m_converted != nullptr) return m_converted;
  delete[] m_owned;
  m_owned = nullptr;
  m_converted = nullptr;
  if (m_source == nullptr) return nullptr;
  // With a length of -1 the count includes the NUL, so an empty text yields 1 and a size of 0 can
  // only mean failure.
  const int size = WideCharToMultiByte(m_codePage, 0, m_source, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return nullptr;
  char* block = new (std::nothrow) char[static_cast<std::size_t>(size)];
  if (block == nullptr) return nullptr;
  m_owned = block;
  // On a mismatch the block stays in m_owned but not in m_converted, so the next call frees it and
  // tries again.
  if (WideCharToMultiByte(m_codePage, 0, m_source, -1, block, size, nullptr, nullptr) != size) {
    return nullptr;
  }
  block[size - 1] = '\0';
  m_converted = block;
  return m_converted;
}

std::size_t BoundedLength(const WCHAR* text, std::size_t maxUnits) {
  std::size_t n = 0;
  while (n < maxUnits && text[n] != 0)
    ++n;
  return n;
}

namespace {

bool IsHighSurrogate(WCHAR c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(WCHAR c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

int ConvertedSize(UINT codePage, const WCHAR* source, std::size_t units) {
  // WideCharToMultiByte reports a length of 0 as an error; an empty text has to be answered before
  // the call.
  if (units == 0) return 0;
  return WideCharToMultiByte(codePage, 0, source, static_cast<int>(units), nullptr, 0, nullptr,
                             nullptr);
}

}  // namespace

std::size_t ConvertToField(const WCHAR* source, std::size_t maxUnits, UINT codePage, char* out,
                           std::size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  out[0] = '\0';
  if (source == nullptr) return 0;
  const std::size_t room = outSize - 1;
  std::size_t units = BoundedLength(source, maxUnits);
  if (units > static_cast<std::size_t>(INT_MAX)) units = static_cast<std::size_t>(INT_MAX);

  int size = ConvertedSize(codePage, source, units);
  if (size <= 0 && units > 0) return 0;
  if (static_cast<std::size_t>(size) > room) {
    // Too long: keep whole characters (surrogate pairs stay together) while
    // their conversion fits.
    std::size_t kept = 0;
    std::size_t keptSize = 0;
    // With UTF-8 and room for 4 bytes, characters of 1, 2 and 3 bytes give keptSize 1, then 3; the
    // third would make 6, so two units and 3 bytes remain.
    while (kept < units) {
      std::size_t step = 1;
      if (IsHighSurrogate(source[kept]) && kept + 1 < units && IsLowSurrogate(source[kept + 1])) {
        step = 2;
      }
      const int charSize = ConvertedSize(codePage, source + kept, step);
      if (charSize <= 0 || keptSize + static_cast<std::size_t>(charSize) > room) break;
      keptSize += static_cast<std::size_t>(charSize);
      kept += step;
    }
    units = kept;
    size = static_cast<int>(keptSize);
  }
  if (units == 0) return 0;
  // An explicit length converts no NUL, and room leaves out the last byte of the field, which
  // keeps out[written] inside it.
  const int written = WideCharToMultiByte(codePage, 0, source, static_cast<int>(units), out,
                                          static_cast<int>(room), nullptr, nullptr);
  if (written <= 0 || static_cast<std::size_t>(written) > room) {
    out[0] = '\0';
    return 0;
  }
  out[written] = '\0';
  return static_cast<std::size_t>(written);
}

}  // namespace zqp
