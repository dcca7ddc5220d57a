// What a capture filter delivers: its formats and its frames.
#pragma once

#include <cstdint>
#include <vector>

#include "vcard/dshow/dshow_os.h"
#include "vcard/dshow/video_format.h"

namespace zqp::dshow {

// Formats may be asked from any thread; the stream calls come from the
// streaming thread, between Pause and Stop.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The formats offered now, the preferred first.
  virtual std::vector<VideoFormat> Formats() = 0;
  // Before the first frame after Stopped, in the connection's format.
  virtual HRESULT BeginStream(const VideoFormat& format) = 0;
  // Writes frame `number` (0 after BeginStream; skipped frames count) into
  // `data`, which holds at least the format's frame size (`size`).
  virtual HRESULT FillFrame(std::uint64_t number, BYTE* data, DWORD size) = 0;
  virtual void EndStream() = 0;
};

}  // namespace zqp::dshow
