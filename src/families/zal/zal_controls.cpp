// Zal family: capture controls (scaling, deinterlacing, flipping, RGB
// components, sampling phase and count, clipping) and the HDMI operations.
//
// Set operations read the device's whole settings record, change their own
// fields and write the record back.
#include <algorithm>
#include <cstring>

#include "families/zal/zal_handler.h"
#include "families/zal/zal_records.h"

namespace zqp {
namespace {

using I32 = std::int32_t;

constexpr std::uint8_t kMaxSamplingPhase = 63;
constexpr I32 kMinSamplingCount = 512;
constexpr I32 kMaxSamplingCount = 4095;

// Library scale types 0 to 2 by device scale code, and back.
constexpr std::array<I32, 3> kScaleCodes = {0, 2, 1};
// Library deinterlace types 0 to 4; type 2 has no device code.
constexpr I32 kNoCode = -1;
// The index is the library type and the entry the device code, so the codes shift after the gap:
// library type 3 is device code 2, and type 4 is code 3.
constexpr std::array<I32, 5> kDeinterlaceCodes = {0, 1, kNoCode, 2, 3};
// Device InfoFrame packet codes by library InfoFrame kind 1 to 5.
constexpr std::array<ULONG, 5> kPacketCodes = {4, 0, 2, 1, 3};

// Searches a table backwards, from device code to library type: scale code 2 stands at index 1, so
// it gives type 1. Entries without a code are skipped, so that a device answering -1 is not taken
// for the type that has none. The result is kNoCode when nothing fits.
template <std::size_t N>
I32 TypeOfCode(const std::array<I32, N>& codes, I32 code) {
  for (std::size_t type = 0; type < N; ++type) {
    if (codes[type] != kNoCode && codes[type] == code) return static_cast<I32>(type);
  }
  return kNoCode;
}

// Differences and sums of device and caller values wrap as 32-bit values.
I32 Wrapping(std::int64_t value) {
  // The detour through unsigned types drops the upper 32 bits instead of overflowing a signed
  // value: 2147483647 + 1, formed in 64 bits by the caller, becomes -2147483648.
  return static_cast<I32>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Both ends are inclusive: SetSamplingCount accepts the minimum and the maximum themselves.
struct SamplingBounds {
  I32 minimum = 0;
  I32 maximum = 0;
};

// The sampling-count range of the current timing: the minimum from the two
// lower-bound terms (at least 512), the maximum from the frame duration and
// the lines per frame (at most 4095). False when the timing gives no lines.
bool ComputeSamplingBounds(const ZAL_INPUT_TIMING& timing, SamplingBounds& bounds) {
  const std::uint16_t lines = timing.linesPerFrame();
  // The line count is the divisor below, so zero has to leave here.
  if (lines == 0) return false;
  bounds.minimum =
      std::max<I32>(I32{timing.lowerBoundA()} + I32{timing.lowerBoundB()}, kMinSamplingCount);
  // Multiplied in 64 bits before the one division, so the product does not wrap and only the final
  // quotient is truncated. A frame duration of 166667 with 1125 lines gives 27500055 / 11250 =
  // 2444; with 525 lines it gives 5238, which the next step cuts to 4095.
  const std::int64_t maximum =
      std::int64_t{timing.frameDuration()} * 165 / (std::int64_t{lines} * 10);
  bounds.maximum = static_cast<I32>(std::min<std::int64_t>(maximum, kMaxSamplingCount));
  return true;
}

}  // namespace

// --- scale and deinterlace -----------------------------------------------------

HRESULT CZalCapturePropertyHandler::GetScaleType(I32* type) {
  if (!Device()) return E_FAIL;
  ZAL_PROCESSING_SETTINGS settings;
  const HRESULT hr = Device()->GetProcessingSettings(&settings);
  if (FAILED(hr)) return hr;
  // A code the library has no type for would read as another mode.
  const I32 known = TypeOfCode(kScaleCodes, settings.scaleCode());
  // The caller's output is written only for a known code, so it keeps its old value on every
  // failure.
  if (known == kNoCode) return E_UNEXPECTED;
  if (type != nullptr) *type = known;
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::SetScaleType(I32 type) {
  if (!Device()) return E_FAIL;
  ZAL_PROCESSING_SETTINGS settings;
  HRESULT hr = Device()->GetProcessingSettings(&settings);
  if (FAILED(hr)) return hr;
  // A type outside 0 to 2 leaves the scale code as it was read; the record is written back all the
  // same, and the result is that of the write.
  if (type >= 0 && type < static_cast<I32>(kScaleCodes.size())) {
    settings.setScaleCode(kScaleCodes[static_cast<std::size_t>(type)]);
  }
  hr = Device()->SetProcessingSettings(&settings);
  if (FAILED(hr)) return hr;
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::GetDeinterlaceType(I32* type) {
  if (!Device()) return E_FAIL;
  ZAL_PROCESSING_SETTINGS settings;
  const HRESULT hr = Device()->GetProcessingSettings(&settings);
  if (FAILED(hr)) return hr;
  // Type 2 is never returned, since it has no device code; device code 2 reads as type 3.
  const I32 known = TypeOfCode(kDeinterlaceCodes, settings.deinterlaceCode());
  if (known == kNoCode) return E_UNEXPECTED;
  if (type != nullptr) *type = known;
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::SetDeinterlaceType(I32 type) {
  if (!Device()) return E_FAIL;
  ZAL_PROCESSING_SETTINGS settings;
  HRESULT hr = Device()->GetProcessingSettings(&settings);
  if (FAILED(hr)) return hr;
  if (type >= 0 && type < static_cast<I32>(kDeinterlaceCodes.size())) {
    const I32 code = kDeinterlaceCodes[static_cast<std::size_t>(type)];
    // Leaves before the write, so the device keeps its settings. This differs from a type outside
    // the table, which skips the change but still writes the record back.
    if (code == kNoCode) return E_FAIL;  // the device has no such mode
    settings.setDeinterlaceCode(code);
  }
  hr = Device()->SetProcessingSettings(&settings);
  if (FAILED(hr)) return hr;
  return S_OK;
}

// --- flip and RGB components: the device has neither -----------------------------

HRESULT CZalCapturePropertyHandler::GetFlipMode(I32* first, I32* second) {
  // Nothing is flipped: both switches read as off, the only state SetFlipMode
  // accepts.
  if (first != nullptr) *first = 0;
  if (second != nullptr) *second = 0;
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::SetFlipMode(I32 first, I32 second) {
  // Accepting two zeros lets a caller write back what GetFlipMode returned without an error; any
  // other value would ask for a flip.
  return first == 0 && second == 0 ? S_OK : E_NOTIMPL;
}

HRESULT CZalCapturePropertyHandler::GetRGBComponentProcParam(I32* c1a, I32* c1b, I32* c2a, I32* c2b,
                                                             I32* c3a, I32* c3b) {
  // Zeros are the one set of values that SetRGBComponentProcParam accepts, so what is read here
  // can be written back.
  for (I32* out : {c1a, c1b, c2a, c2b, c3a, c3b}) {
    if (out != nullptr) *out = 0;
  }
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::SetRGBComponentProcParam(I32 c1a, I32 c1b, I32 c2a, I32 c2b,
                                                             I32 c3a, I32 c3b) {
  // One nonzero component is enough for E_NOTIMPL.
  const bool allZero = c1a == 0 && c1b == 0 && c2a == 0 && c2b == 0 && c3a == 0 && c3b == 0;
  return allZero ? S_OK : E_NOTIMPL;
}

// --- sampling phase and count ----------------------------------------------------

HRESULT CZalCapturePropertyHandler::CheckSamplingInput(ZAL_INPUT_TIMING& timing) {
  // The gate in front of the sampling operations. They go on only for input type 1 with a valid
  // timing, and on success `timing` is filled and Device() is known to be set, which is why
  // callers use Device() afterwards without testing it again. Another input type gives
  // E_UNEXPECTED, a timing not marked valid E_FAIL.
  I32 type = 0;
  HRESULT hr = GetInputType(&type);
  if (FAILED(hr)) return hr;
  if (type != 1) return E_UNEXPECTED;
  if (!Device()) return E_FAIL;
  hr = Device()->GetInputTiming(&timing);
  if (FAILED(hr)) return hr;
  if (timing.valid() == 0) return E_FAIL;
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::ReadSamplingDefaults(std::uint8_t* defaultPhase,
                                                         I32* defaultCount) {
  // Either output may be null, but both device queries are made regardless, so a caller wanting
  // only the phase also gets the failure of the timing query.
  if (!Device()) return E_FAIL;
  BYTE phase = 0;
  HRESULT hr = Device()->GetPhase(&phase);
  // Handed out before the result is tested, so that the caller's variable is set even when the
  // phase query fails.
  if (defaultPhase != nullptr) *defaultPhase = phase;
  if (FAILED(hr)) return hr;
  ZAL_TIMING_DETAIL detail;
  ULONG value = 1;
  hr = Device()->GetTimingDetail(&detail, &value);
  if (FAILED(hr)) return hr;
  // The default count is not read as such: it is the sum of the four parts of the timing detail.
  I32 sum = 0;
  for (std::size_t i = 0; i < 4; ++i)
    sum += detail.part(i);
  if (defaultCount != nullptr) *defaultCount = sum;
  return hr;
}

HRESULT CZalCapturePropertyHandler::GetSamplingPhaseRange(std::uint8_t* minimum,
                                                          std::uint8_t* maximum,
                                                          std::uint8_t* defaultPhase) {
  ZAL_INPUT_TIMING timing;
  HRESULT hr = CheckSamplingInput(timing);
  if (FAILED(hr)) return hr;
  std::uint8_t phase = 0;  // stays 0 when GetPhase fails
  hr = ReadSamplingDefaults(&phase, nullptr);
  // The limits are constants, so the outputs are filled even when the defaults could not be read;
  // the returned result still carries that failure.
  if (minimum != nullptr) *minimum = 0;
  if (maximum != nullptr) *maximum = kMaxSamplingPhase;
  if (defaultPhase != nullptr) *defaultPhase = phase;
  return hr;
}

HRESULT CZalCapturePropertyHandler::GetSamplingPhase(std::uint8_t* phase) {
  ZAL_INPUT_TIMING timing;
  const HRESULT hr = CheckSamplingInput(timing);
  if (FAILED(hr)) return hr;
  return Device()->GetPhase(phase);
}

HRESULT CZalCapturePropertyHandler::SetSamplingPhase(I32 automatic, std::uint8_t phase) {
  ZAL_INPUT_TIMING timing;
  HRESULT hr = CheckSamplingInput(timing);
  if (FAILED(hr)) return hr;
  // Tested before the mode is looked at, so a phase of 64 is refused even when automatic phase is
  // asked for and the value would not be used.
  if (phase > kMaxSamplingPhase) return E_INVALIDARG;
  if (automatic != 0) {
    // The flag goes to the device as a byte; a flag whose low byte is zero
    // still asks for automatic phase.
    BYTE flag = static_cast<BYTE>(automatic & 0xFF);
    // A flag of 0x100 has the low byte 0, which would switch automatic phase off; it is sent as 1
    // instead.
    if (flag == 0) flag = 1;
    hr = Device()->SetAutoPhase(flag);
    if (FAILED(hr)) return hr;
    return S_OK;
  }
  // Automatic phase is switched off before the fixed phase is set. When SetPhase then fails,
  // automatic phase stays off, as nothing restores it.
  hr = Device()->SetAutoPhase(0);
  if (FAILED(hr)) return hr;
  hr = Device()->SetPhase(phase);
  if (FAILED(hr)) return hr;
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::GetSamplingCountRange(I32* minimum, I32* maximum,
                                                          I32* defaultCount) {
  ZAL_INPUT_TIMING timing;
  HRESULT hr = CheckSamplingInput(timing);
  if (FAILED(hr)) return hr;
  I32 count = 0;
  hr = ReadSamplingDefaults(nullptr, &count);
  if (FAILED(hr)) return hr;
  SamplingBounds bounds;
  if (!ComputeSamplingBounds(timing, bounds)) return E_UNEXPECTED;
  // The maximum is applied first and the minimum last, so the minimum wins should a timing give a
  // maximum below it. With bounds 512 and 2444, a default sum of 3000 becomes 2444 and one of 400
  // becomes 512.
  count = std::min(count, bounds.maximum);
  if (count <= bounds.minimum) count = bounds.minimum;
  if (minimum != nullptr) *minimum = bounds.minimum;
  if (maximum != nullptr) *maximum = bounds.maximum;
  if (defaultCount != nullptr) *defaultCount = count;
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::GetSamplingCount(I32* count) {
  ZAL_INPUT_TIMING timing;
  HRESULT hr = CheckSamplingInput(timing);
  if (FAILED(hr)) return hr;
  ZAL_SIGNAL_STATUS status;
  hr = Device()->GetVideoSignalStatus(&status);
  if (FAILED(hr)) return hr;
  // The count comes from the signal status; the timing read by CheckSamplingInput serves here only
  // as the gate.
  if (count != nullptr) *count = status.samplingCount();
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::SetSamplingCount(I32 count) {
  ZAL_INPUT_TIMING timing;
  const HRESULT hr = CheckSamplingInput(timing);
  if (FAILED(hr)) return hr;
  // Setting the count already in use succeeds without a write to the device, and before the bounds
  // are computed, so it works even where the current count lies outside them.
  if (count == I32{timing.samplingCount()}) return S_OK;
  SamplingBounds bounds;
  if (!ComputeSamplingBounds(timing, bounds)) return E_UNEXPECTED;
  if (count < bounds.minimum || count > bounds.maximum) return E_INVALIDARG;
  ZAL_TIMING_UPDATE update;
  // The update starts from the current timing, so that the sampling count is the one value meant
  // to change.
  std::memcpy(update.part1(), timing.part1(), ZAL_INPUT_TIMING::kPart1Width);
  std::memcpy(update.part2(), timing.part2(), ZAL_INPUT_TIMING::kPart2Width);
  // The cast loses nothing: the test above has confined the count to 512 to 4095 at the widest.
  update.setSamplingCount(static_cast<std::uint16_t>(count));
  return Device()->SetTiming(&update);
}

// --- clipping ------------------------------------------------------------------

HRESULT CZalCapturePropertyHandler::GetDefClip(I32* left, I32* top, I32* width, I32* height) {
  if (!Device()) return E_FAIL;
  ZAL_INPUT_TIMING timing;
  HRESULT hr = Device()->GetInputTiming(&timing);
  if (FAILED(hr)) return hr;
  // No valid timing is not an error here: the answer is an empty rectangle with S_OK, and the
  // signal status is not queried.
  if (timing.valid() == 0) {
    for (I32* out : {left, top, width, height}) {
      if (out != nullptr) *out = 0;
    }
    return S_OK;
  }
  ZAL_SIGNAL_STATUS status;
  hr = Device()->GetVideoSignalStatus(&status);
  if (FAILED(hr)) return hr;
  if (left != nullptr) *left = status.defaultClipLeft();
  if (top != nullptr) *top = status.defaultClipTop();
  if (width != nullptr) *width = status.defaultClipWidth();
  if (height != nullptr) *height = status.defaultClipHeight();
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::GetClip(I32* left, I32* top, I32* width, I32* height) {
  if (!Device()) return E_FAIL;
  ZAL_PROCESSING_SETTINGS settings;
  const HRESULT hr = Device()->GetProcessingSettings(&settings);
  if (FAILED(hr)) return hr;
  // The device stores the rectangle as left, top, right, bottom.
  if (left != nullptr) *left = settings.clipLeft();
  if (top != nullptr) *top = settings.clipTop();
  // Right minus left, formed in 64 bits: a left of 100 and a right of 740 give a width of 640. A
  // device rectangle whose right lies before its left gives a negative width.
  if (width != nullptr) {
    *width = Wrapping(std::int64_t{settings.clipRight()} - settings.clipLeft());
  }
  if (height != nullptr) {
    *height = Wrapping(std::int64_t{settings.clipBottom()} - settings.clipTop());
  }
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::SetClip(I32 left, I32 top, I32 width, I32 height) {
  if (!Device()) return E_FAIL;
  ZAL_PROCESSING_SETTINGS settings;
  // A failed read becomes E_FAIL whatever the device answered, while a failed write below returns
  // the device's own result.
  if (FAILED(Device()->GetProcessingSettings(&settings))) return E_FAIL;
  settings.setClipLeft(left);
  settings.setClipTop(top);
  // The inverse of GetClip: left 100 and width 640 are stored as right 740. Neither sign nor size
  // is checked here, and a sum beyond 32 bits wraps.
  settings.setClipRight(Wrapping(std::int64_t{left} + width));
  settings.setClipBottom(Wrapping(std::int64_t{top} + height));
  const HRESULT hr = Device()->SetProcessingSettings(&settings);
  if (FAILED(hr)) return hr;
  return S_OK;
}

// --- HDMI --------------------------------------------------------------------------

HRESULT CZalCapturePropertyHandler::IsHDMIPropertySupported() {
  if (!Device()) return E_FAIL;
  ULONG state = 0;
  const HRESULT hr = Device()->GetHDMIState(&state);
  if (FAILED(hr)) return hr;
  // S_FALSE means the query worked and the state was zero; a failing query returns its own error
  // code instead.
  return state != 0 ? S_OK : S_FALSE;
}

HRESULT CZalCapturePropertyHandler::GetHDMIInfoFrame(I32 kind, ZQP_INFOFRAME* record) {
  // The kind is checked first because it indexes the code table, less one: kind 1 takes entry 0,
  // device code 4, and kind 5 takes entry 4, device code 3.
  if (kind < 1 || kind > static_cast<I32>(kPacketCodes.size())) return E_INVALIDARG;
  if (!Device()) return E_FAIL;
  if (record == nullptr) return E_POINTER;
  ZAL_INFOFRAME_PACKET packet;
  const HRESULT hr =
      Device()->GetInfoFramePacket(kPacketCodes[static_cast<std::size_t>(kind - 1)], &packet);
  if (FAILED(hr)) return hr;

  // The packet holds 28 payload bytes; a length field beyond them names bytes
  // the packet does not have, so no more than 28 are summed and copied, and
  // the record's length says how many it holds.
  const std::size_t length =
      std::min<std::size_t>(packet.header3() & 0x1F, ZAL_INFOFRAME_PACKET::kPayloadSize);
  // An InfoFrame's checksum byte is chosen so that header, checksum and payload add up to 0 modulo
  // 256. A sum of 0x300 therefore counts as valid and 0x301 does not.
  unsigned sum = 0;
  for (std::size_t i = 0; i < ZAL_INFOFRAME_PACKET::kPayloadOffset + length; ++i)
    sum += packet.data()[i];

  // A wrong checksum does not fail the call: the record is filled either way and S_OK returned, so
  // callers have to look at `valid`.
  record->valid = (sum & 0xFF) == 0 ? 1 : 0;
  record->type = packet.type();
  record->version = packet.version();
  record->length = static_cast<unsigned char>(length);
  record->checksum = packet.checksum();
  // Only `length` bytes are written; the rest of the caller's payload array keeps what it held.
  std::memcpy(record->payload, packet.payload(), length);
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::GetAKSV(std::uint8_t*) {
  return E_NOTIMPL;
}

HRESULT CZalCapturePropertyHandler::SetRepeaterMode(const std::uint8_t*) {
  return E_NOTIMPL;
}

HRESULT CZalCapturePropertyHandler::SetEDID(const std::uint8_t* data, I32 length) {
  if (!Device()) return E_FAIL;
  // Length limits and buffer sizes are the device's to check.
  if (FAILED(Device()->WriteEDID(data, length))) return E_FAIL;
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::GetEDID(std::uint8_t* data, I32* length) {
  if (!Device()) return E_FAIL;
  // The device's own error code is replaced by E_FAIL, as in SetEDID, so callers cannot tell from
  // the result why the transfer failed.
  if (FAILED(Device()->ReadEDID(data, length))) return E_FAIL;
  return S_OK;
}

}  // namespace zqp
