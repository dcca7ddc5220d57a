// The virtual cards' own interface, for applications and tests that drive a
// virtual card beyond what a real card offers: the simulated input signal, the
// stream's counts and what the card's state store had to say. C++ (COM, MinGW
// or MSVC); link ole32, oleaut32 and uuid.
//
// Each card is a DirectShow video capture source of its own class; the system
// device enumerator lists them in the video input category once zqpvcard.dll
// is registered (regsvr32 zqpvcard.dll). See docs/virtual-cards.md.
//
// The GUIDs below are declared; one source file of a program defines them by
// including <initguid.h> just before this header.
#pragma once

#include <objbase.h>

// The classes, one per simulated family.
// {D35D92B7-B0D4-4298-9A45-7DC997691E7F}
DEFINE_GUID(CLSID_ZqpVirtualCvbsCard, 0xd35d92b7, 0xb0d4, 0x4298, 0x9a, 0x45, 0x7d, 0xc9, 0x97,
            0x69, 0x1e, 0x7f);
// {B905E6DC-C2BD-4311-BBEB-405D2D4C1E4A}
DEFINE_GUID(CLSID_ZqpVirtualHdCard, 0xb905e6dc, 0xc2bd, 0x4311, 0xbb, 0xeb, 0x40, 0x5d, 0x2d, 0x4c,
            0x1e, 0x4a);
// {B617DAEA-BAEA-4821-82E8-130E63468402}
DEFINE_GUID(CLSID_ZqpVirtualZalCard, 0xb617daea, 0xbaea, 0x4821, 0x82, 0xe8, 0x13, 0x0e, 0x63, 0x46,
            0x84, 0x02);
// {8C6CC9AC-AA83-4A92-999D-A5023DC22F52}
DEFINE_GUID(IID_IZqpVirtualCard, 0x8c6cc9ac, 0xaa83, 0x4a92, 0x99, 0x9d, 0xa5, 0x02, 0x3d, 0xc2,
            0x2f, 0x52);

// What a card's stream has done since it last left the Stopped state.
struct ZQP_VCARD_STATISTICS {
  unsigned long long framesDelivered;   // samples the downstream pin accepted
  unsigned long long framesSkipped;     // frame times that passed without a sample
  unsigned long long streamingCpuTime;  // the streaming thread's CPU time, 100 ns units
  int streaming;                        // nonzero while a streaming thread exists
  long lastError;                       // the HRESULT that ended delivery, or S_OK
};

// Queried from the card's filter (the same object as its IBaseFilter).
struct IZqpVirtualCard : public IUnknown {
  // The simulated input: present or not, its picture size and frame duration
  // (100 ns units). Width and height 16 to 8192 (the width even), duration
  // 10000 to 10000000; the CVBS card takes only its two frame durations,
  // 400000 (25 fps) and 333667 (29.97 fps). E_INVALIDARG otherwise. Without
  // a signal the card plays its "no signal" picture at the last size.
  virtual HRESULT STDMETHODCALLTYPE SetSignal(BOOL present, LONG width, LONG height,
                                              LONGLONG frameDuration) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSignal(BOOL* present, LONG* width, LONG* height,
                                              LONGLONG* frameDuration) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatistics(ZQP_VCARD_STATISTICS* statistics) = 0;
  // What the card's state store had to say since the card was made (the
  // settings it keeps from one process to the next, shared with zqpctl's
  // simulated device of the same family): a stored state found damaged or
  // unreadable and replaced by the defaults, a stored setting the card could
  // not take, a change that could not be written. One message a line
  // ('\n' between them), each beginning with the device's name ("sim:hd: "),
  // oldest first, the last 64 at most. *messages is a new string the caller
  // frees with SysFreeString: S_OK with the messages, S_FALSE with an empty
  // string when there are none, E_POINTER for a null pointer, E_OUTOFMEMORY.
  virtual HRESULT STDMETHODCALLTYPE GetStateMessages(BSTR* messages) = 0;
};
