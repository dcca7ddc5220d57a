// UTF-16 to UTF-8 conversion standing in for WideCharToMultiByte on the host.
#include <cstddef>

#include "zqp_os.h"

namespace {

// Decodes one code point at source[i], advancing i; unpaired surrogates give U+FFFD.
char32_t NextCodePoint(LPCWSTR source, std::size_t length, std::size_t& i) {
  const char32_t unit = source[i++];
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (i < length) {
      const char32_t low = source[i];
      // A high surrogate at the very end is caught by the length check, so nothing past the input
      // is read. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++i;
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
    }
    // Only the high surrogate is consumed; the unit after it is decoded by itself on the next
    // call.
    return 0xFFFD;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) return 0xFFFD;
  return unit;
}

// Writes one to four bytes without a NUL and returns their count, so `out` needs room for four.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
int EncodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength,
                        LPSTR destination, int destinationSize, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar) {
  (void)flags;
  (void)defaultChar;
  if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
  if ((codePage != CP_ACP && codePage != CP_UTF8) || source == nullptr || sourceLength == 0 ||
      sourceLength < -1 || destinationSize < 0 || (destinationSize > 0 && destination == nullptr)) {
    return 0;
  }
  std::size_t length = 0;
  if (sourceLength == -1) {
    while (source[length] != 0)
      ++length;
    ++length;  // the NUL is converted too
  } else {
    length = static_cast<std::size_t>(sourceLength);
  }

  int written = 0;
  std::size_t i = 0;
  while (i < length) {
    char bytes[4];
    const int n = EncodeUtf8(NextCodePoint(source, length, i), bytes);
    // Counting goes through the same encoder as writing, so both passes agree on the size;
    // `destination` may be null here.
    if (destinationSize == 0) {
      written += n;
      continue;
    }
    // Checked per whole character, so none is split, but characters already stored stay in
    // `destination` after the failure.
    if (written + n > destinationSize) return 0;  // too small: fails as on Windows
    for (int k = 0; k < n; ++k)
      destination[written + k] = bytes[k];
    written += n;
  }
  // With an explicit length the output ends in a NUL only if the source range held one.
  return written;
}
