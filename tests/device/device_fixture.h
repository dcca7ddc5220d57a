// Device information on the kernel-streaming families: a handle on a simulated
// HD or CVBS card, and helpers for texts and raw driver answers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ks/sets.h"
#include "sim/cvbs_device.h"
#include "sim/hd_device.h"
#include "support/test_support.h"

namespace zqp::test {

inline constexpr unsigned char kPattern = 0xA5;

struct Family {
  const char* name;
  int type;
  std::function<std::unique_ptr<sim::KsDevice>()> make;
};

inline const Family kHdFamily{"HD", DEVICE_TYPE_HD,
                              [] { return std::make_unique<sim::HdDevice>(); }};
inline const Family kCvbsFamily{"CVBS", DEVICE_TYPE_CVBS,
                                [] { return std::make_unique<sim::CvbsDevice>(); }};

inline std::string FamilyName(const ::testing::TestParamInfo<Family>& info) {
  return info.param.name;
}

// A handle of the family, opened through the exports.
class DeviceTest : public ::testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    device_ = GetParam().make();
    handle_ = Open(*device_);
    ASSERT_NE(nullptr, handle_.get());
    ASSERT_EQ(GetParam().type, ZQP_GetDeviceType(handle_));
    device_->ClearJournal();
  }
  CZQPropertyHandler* Handler() const { return static_cast<CZQPropertyHandler*>(handle_.get()); }
  // Ids of the method calls made since the journal was cleared.
  std::vector<ULONG> MethodIds(REFGUID set) const {
    std::vector<ULONG> ids;
    for (const sim::Call& c : device_->Calls(sim::CallKind::KsMethod, set))
      ids.push_back(c.id);
    return ids;
  }
  // Replaces a method of the driver with one that writes `answer` as it is.
  void AnswerRaw(REFGUID set, ULONG id, std::vector<std::uint8_t> answer) {
    device_->SetMethod(set, id, [answer](std::uint8_t* data, ULONG size, ULONG* returned) {
      const std::size_t n = std::min<std::size_t>(size, answer.size());
      if (n > 0) std::memcpy(data, answer.data(), n);
      *returned = static_cast<ULONG>(n);
      return S_OK;
    });
  }

  std::unique_ptr<sim::KsDevice> device_;
  Handle handle_;
};

// The text as WideCharToMultiByte gives it in the ANSI code page (UTF-8 on
// the host, a single-byte code page under Wine).
inline std::string Narrow(const std::u16string& text, UINT codePage = CP_ACP) {
  if (text.empty()) return std::string();
  std::vector<WCHAR> wide(text.begin(), text.end());
  const int n = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(codePage, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(codePage, 0, wide.data(), n, &out[0], size, nullptr, nullptr);
  return out;
}

// What a text field of `room` bytes plus its NUL holds: the conversion of the
// longest run of whole characters (surrogate pairs kept together) that fits.
inline std::string LongestFit(const std::u16string& text, std::size_t room) {
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t step = 1;
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      step = 2;
    }
    if (Narrow(text.substr(0, i + step)).size() > room) break;
    i += step;
    kept = i;
  }
  return Narrow(text.substr(0, kept));
}

}  // namespace zqp::test
