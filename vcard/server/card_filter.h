// A virtual card's filter: a DirectShow capture source whose picture is the
// test pattern of its simulated device, and the same COM object as that
// device, so the library opens it as it opens a card.
//
// One identity: the filter is the simulated device's outer object
// (sim::SimFilter::SetOuter). QueryInterface on the filter answers its own
// interfaces (IBaseFilter, IMediaFilter, IPersist, IAMFilterMiscFlags,
// IPersistPropertyBag, IZqpVirtualCard) and then the device's
// (IKsPropertySet, IKsControl, IAMVideoProcAmp and, on the Zal card,
// IZalCaptureDevice); the device's interfaces answer IUnknown and every IID
// they lack from the filter, and their references are the filter's.
//
// Formats: those of CardFormats (card_formats.h) for the signal and the
// scale setting. Without a signal the last size with a signal is offered.
// Each frame reads the device's settings; the pattern's still part is
// computed again only when they changed, and a frame rewrites of the
// allocator's buffer only what moved since that buffer's last frame
// (PatternRenderer::Update).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/com_object.h"
#include "vcard/dshow/capture_filter.h"
#include "vcard/pattern/card_picture.h"
#include "vcard/pattern/pattern.h"
#include "vcard/server/cards.h"
#include "vcard/server/vcard.h"

namespace zqp::vcard {

// The filter's own interfaces beyond the capture filter's.
using CardFilterBase =
    ComExtension<dshow::CaptureFilter, ComInterface<IPersistPropertyBag, IID_IPersistPropertyBag>,
                 ComInterface<IZqpVirtualCard, IID_IZqpVirtualCard>>;

class CardFilter final : public CardFilterBase, public dshow::FrameSource {
 public:
  // A new filter with one reference, or null when out of memory.
  static CardFilter* Create(const CardInfo& info);

  // IPersist, of IBaseFilter and IPersistPropertyBag alike.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    return CaptureFilter::GetClassID(clsid);
  }

  // IPersistPropertyBag: Load reads DevicePath (kept as the card's path).
  HRESULT STDMETHODCALLTYPE InitNew() override;
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

  // IZqpVirtualCard
  HRESULT STDMETHODCALLTYPE SetSignal(BOOL present, LONG width, LONG height,
                                      LONGLONG frameDuration) override;
  HRESULT STDMETHODCALLTYPE GetSignal(BOOL* present, LONG* width, LONG* height,
                                      LONGLONG* frameDuration) override;
  HRESULT STDMETHODCALLTYPE GetStatistics(ZQP_VCARD_STATISTICS* statistics) override;
  HRESULT STDMETHODCALLTYPE GetStateMessages(BSTR* messages) override;

  // FrameSource
  std::vector<dshow::VideoFormat> Formats() override;
  HRESULT BeginStream(const dshow::VideoFormat& format) override;
  HRESULT FillFrame(std::uint64_t number, BYTE* data, DWORD size) override;
  void EndStream() override;

  Card& TheCard() { return *card_; }
  std::wstring DevicePath() const;

 protected:
  HRESULT QueryMore(REFIID iid, void** object) override;

 private:
  CardFilter(const CardInfo& info, std::unique_ptr<Card> card);
  ~CardFilter() override;

  // The card's state with the last size with a signal in place of none.
  CardState ReadState();

  std::unique_ptr<Card> card_;
  mutable std::mutex mutex_;
  CardSignal last_;  // the last signal present
  std::wstring devicePath_;

  // The streaming thread's own.
  FrameLayout layout_;
  PatternRenderer renderer_;
};

}  // namespace zqp::vcard
