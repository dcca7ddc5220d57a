/*
 * Turns HRESULT values into names, explanations and exceptions. A code is first cut to 32 bits,
 * then looked up in a table, with generic wording for codes the table lacks. ExportError builds
 * its message and its JSON from that same lookup, and the two check functions throw it, so call
 * sites can wrap an export's result directly.
 */
#include "errors.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace zqpctl {
namespace {

// One table row. A linear search takes the first row with an equal code, so a second row for the
// same code would never be used.
struct KnownHresult {
  std::uint32_t code;
  const char* name;
  const char* meaning;
};

// The library's own codes first, then what drivers and the system answer.
constexpr KnownHresult kKnown[] = {
    {0x00000000u, "S_OK", "success"},
    {0x00000001u, "S_FALSE", "success, with the answer no"},
    {0x80004001u, "E_NOTIMPL", "the device does not offer this"},
    {0x80004002u, "E_NOINTERFACE", "the filter does not offer the interface"},
    {0x80004003u, "E_POINTER", "an interface the operation needs is missing"},
    {0x80004004u, "E_ABORT", "the operation was aborted"},
    {0x80004005u, "E_FAIL", "the operation failed"},
    {0x8000FFFFu, "E_UNEXPECTED", "not possible in the device's present state"},
    {0x80070057u, "E_INVALIDARG", "a value was refused"},
    {0x8007000Eu, "E_OUTOFMEMORY", "out of memory"},
    {0x80070005u, "E_ACCESSDENIED", "access denied"},
    {0x80070006u, "E_HANDLE", "the handle is not valid"},
    {0x80070001u, "ERROR_INVALID_FUNCTION", "the driver does not take this request"},
    {0x80070015u, "ERROR_NOT_READY", "the device is not ready"},
    {0x8007001Fu, "ERROR_GEN_FAILURE", "the device did not work"},
    {0x80070032u, "ERROR_NOT_SUPPORTED", "the request is not supported"},
    {0x80070079u, "ERROR_SEM_TIMEOUT", "the device did not answer in time"},
    {0x8007007Au, "ERROR_INSUFFICIENT_BUFFER", "the buffer is too small for the answer"},
    {0x800700AAu, "ERROR_BUSY", "the device is busy"},
    {0x800703E3u, "ERROR_OPERATION_ABORTED", "the request was aborted"},
    {0x80070490u, "E_PROP_ID_UNSUPPORTED", "the driver does not know this property"},
    {0x80070492u, "E_PROP_SET_UNSUPPORTED", "the driver does not know this property set"},
    {0x80040154u, "REGDB_E_CLASSNOTREG", "the component is not registered"},
    {0x800401F0u, "CO_E_NOTINITIALIZED", "COM is not initialised"},
};

// Drops any sign extension where long has 64 bits: 0xFFFFFFFF80070057 becomes 0x80070057 and
// matches the unsigned table codes.
std::uint32_t Code(long hr) {
  return static_cast<std::uint32_t>(hr);
}

}  // namespace

std::string HresultHex(long hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(Code(hr)));
  return text;
}

// Goes from the specific to the general. The table must come before the Win32 test, or 0x80070057
// would show as HRESULT_FROM_WIN32(87) instead of E_INVALIDARG.
HresultText DescribeHresult(long hr) {
  const std::uint32_t code = Code(hr);
  for (const KnownHresult& known : kKnown) {
    if (known.code == code) return {known.name, known.meaning};
  }
  // The upper half 0x8007 marks a wrapped Win32 error, whose number is the lower half: 0x80070002
  // gives HRESULT_FROM_WIN32(2).
  if ((code & 0xFFFF0000u) == 0x80070000u) {
    return {"HRESULT_FROM_WIN32(" + std::to_string(code & 0xFFFFu) + ")", "a system error"};
  }
  // With the top bit clear the code is a success, even if it has no row of its own.
  if ((code & 0x80000000u) == 0) return {"success code", "success"};
  return {"unknown", "a failure the tool does not know"};
}

ExportError::ExportError(std::string exportName, long hr, std::string note)
    : std::runtime_error([&] {
        // The base class is initialised before the members, so this lambda still reads exportName
        // and note intact; they are moved from only afterwards.
        const HresultText text = DescribeHresult(hr);
        std::string message =
            exportName + " failed: " + HresultHex(hr) + " " + text.name + " (" + text.meaning + ")";
        if (!note.empty()) message += ": " + note;
        return message;
      }()),
      exportName_(std::move(exportName)),
      hr_(hr),
      note_(std::move(note)) {}

// The message leaves out the export, code and name that what() includes, as they have keys of
// their own here.
Json ExportError::ToJson() const {
  const HresultText text = DescribeHresult(hr_);
  Json j;
  j["export"] = exportName_;
  j["hresult"] = HresultHex(hr_);
  j["name"] = text.name;
  j["message"] = note_.empty() ? text.meaning : text.meaning + ": " + note_;
  return j;
}

// Success codes other than S_OK pass through, so a caller that cares about S_FALSE must look at
// the returned value.
long Check(long hr, const char* exportName) {
  if (Failed(hr)) throw ExportError(exportName, hr);
  return hr;
}

// Stricter than Check: a code such as 0x00000002 isn't a failure, yet it throws, because taking it
// for yes or no would be a guess.
bool CheckPredicate(long hr, const char* exportName) {
  if (Code(hr) == 0) return true;
  if (Code(hr) == 1) return false;
  if (Failed(hr)) throw ExportError(exportName, hr);
  throw ExportError(exportName, hr, "a yes-or-no question answered neither S_OK nor S_FALSE");
}

}  // namespace zqpctl
