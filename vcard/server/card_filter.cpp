/*
 * Joins a simulated card to a DirectShow capture source. BeginStream fixes the frame layout, then
 * FillFrame reads the card's state anew for each frame, makes a Picture of it and has the renderer
 * write it, so a changed setting shows without restarting the stream. Formats and FillFrame both
 * go through ReadState, which puts last_ in place of a missing signal, so they still have a size.
 * mutex_ guards last_ and devicePath_ and is taken after calls into the card have returned, not
 * around them.
 */
#include "vcard/server/card_filter.h"

#include <new>

#include "vcard/server/card_formats.h"

namespace zqp::vcard {

CardFilter* CardFilter::Create(const CardInfo& info) {
  std::unique_ptr<Card> card = MakeCard(info);
  if (!card) return nullptr;
  return new (std::nothrow) CardFilter(info, std::move(card));
}

CardFilter::CardFilter(const CardInfo& info, std::unique_ptr<Card> card)
    : CardFilterBase(*info.clsid, L"Capture", *this),
      card_(std::move(card)),
      devicePath_(info.devicePath) {
  card_->Device().SetOuter(static_cast<IBaseFilter*>(this));
  // Gives ReadState a size to fall back on when the card has had no signal since it was made.
  last_ = UsualSignal(info.family);
  const CardSignal signal = card_->Read().device.signal;
  if (signal.present) last_ = signal;
}

CardFilter::~CardFilter() {
  // The stream draws from the card and the renderer, which go before the base.
  Stop();
}

HRESULT CardFilter::QueryMore(REFIID iid, void** object) {
  const HRESULT hr = CardFilterBase::QueryMore(iid, object);
  if (hr != E_NOINTERFACE) return hr;
  // Asks for the device's own interfaces only: its ordinary QueryInterface passes unknown IIDs to
  // the filter and would lead back here.
  return card_->Device().QueryOwnInterface(iid, object);
}

std::wstring CardFilter::DevicePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return devicePath_;
}

// --- IPersistPropertyBag --------------------------------------------------------------

HRESULT CardFilter::InitNew() {
  return S_OK;
}

HRESULT CardFilter::Load(IPropertyBag* bag, IErrorLog* log) {
  if (bag == nullptr) return E_POINTER;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  // A bag without a usable DevicePath is no failure: the path from CardInfo stays.
  if (SUCCEEDED(bag->Read(L"DevicePath", &value, log)) && value.vt == VT_BSTR &&
      value.bstrVal != nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    devicePath_.assign(value.bstrVal, SysStringLen(value.bstrVal));
  }
  VariantClear(&value);
  return S_OK;  // the class says which card this is; the bag only names it
}

HRESULT CardFilter::Save(IPropertyBag*, BOOL, BOOL) {
  return E_NOTIMPL;
}

// --- IZqpVirtualCard --------------------------------------------------------------

HRESULT CardFilter::SetSignal(BOOL present, LONG width, LONG height, LONGLONG frameDuration) {
  CardSignal s{present != FALSE, width, height, frameDuration};
  HRESULT hr = E_UNEXPECTED;
  // The signal is the test's, not a setting: the state store does not keep it.
  card_->Keeper().Unkept([&] { hr = card_->SetSignal(s); });
  // Switching the signal off leaves last_ alone, so the size before it went is still offered.
  if (SUCCEEDED(hr) && s.present) {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = s;
  }
  return hr;
}

HRESULT CardFilter::GetSignal(BOOL* present, LONG* width, LONG* height, LONGLONG* frameDuration) {
  if (present == nullptr || width == nullptr || height == nullptr || frameDuration == nullptr)
    return E_POINTER;
  // Reads the card directly, not through ReadState, so the caller gets the device's own values and
  // not the size remembered in last_.
  const CardSignal s = card_->Read().device.signal;
  *present = s.present ? TRUE : FALSE;
  *width = s.width;
  *height = s.height;
  *frameDuration = s.frameDuration;
  return S_OK;
}

HRESULT CardFilter::GetStatistics(ZQP_VCARD_STATISTICS* statistics) {
  if (statistics == nullptr) return E_POINTER;
  const dshow::StreamStatistics s = Pin().Statistics();
  statistics->framesDelivered = s.delivered;
  statistics->framesSkipped = s.skipped;
  statistics->streamingCpuTime = s.cpuTime;
  statistics->streaming = s.threadAlive ? 1 : 0;
  statistics->lastError = s.error;
  return S_OK;
}

HRESULT CardFilter::GetStateMessages(BSTR* messages) {
  if (messages == nullptr) return E_POINTER;
  *messages = nullptr;
  std::wstring text;
  try {
    for (const std::string& m : card_->Keeper().Messages()) {
      if (!text.empty()) text += L'\n';
      text += Utf16(m);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *messages = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (*messages == nullptr) return E_OUTOFMEMORY;
  // With no messages the caller still gets an empty string, told apart by S_FALSE, and has to free
  // it like any other BSTR.
  return text.empty() ? S_FALSE : S_OK;
}

// --- the picture -----------------------------------------------------------------------

CardState CardFilter::ReadState() {
  CardState state = card_->Read();
  CardSignal& signal = state.device.signal;
  std::lock_guard<std::mutex> lock(mutex_);
  if (signal.present) {
    last_ = signal;
  } else {
    // signal refers into the local state, so this changes the returned copy and not the device.
    // After 1920x1080 is lost, the copy still says 1920x1080, with present false.
    signal = last_;
    signal.present = false;
  }
  return state;
}

std::vector<dshow::VideoFormat> CardFilter::Formats() {
  const CardState state = ReadState();
  return CardFormats(card_->Info().kind, state.device.signal, state.device.scaleDivisor);
}

HRESULT CardFilter::BeginStream(const dshow::VideoFormat& format) {
  layout_ = format.Layout();
  // The allocator was just committed: its buffers are new memory.
  renderer_.Forget();
  return layout_.Valid() ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

HRESULT CardFilter::FillFrame(std::uint64_t number, BYTE* data, DWORD size) {
  const CardState state = ReadState();
  const Picture picture = PictureOf(state.device, card_->Info().family, state.pattern, state.solid);
  // Prepare needs the layout_ set by BeginStream and must succeed before Update writes into the
  // buffer.
  if (!renderer_.Prepare(layout_, picture)) return E_UNEXPECTED;
  return renderer_.Update(number, data, size) ? S_OK : E_UNEXPECTED;
}

void CardFilter::EndStream() {
  renderer_.Forget();
}

}  // namespace zqp::vcard
