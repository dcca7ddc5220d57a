#include "vcard/server/card_keeper.h"

#include <utility>

#include "ks/sets.h"
#include "sim/zal_device.h"

namespace zqp::vcard {

std::wstring Utf16(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], length);
  return text;
}

CardKeeper::CardKeeper(sim::SimFilter& device, const char* name,
                       std::unique_ptr<sim::state::StateBinding> binding)
    : device_(device),
      keeper_(sim::state::StateStore::FromEnvironment(), name, std::move(binding)) {}

CardKeeper::~CardKeeper() {
  std::lock_guard<std::recursive_mutex> lock(device_.Mutex());
  if (!loaded_) return;
  device_.SetDriverHook(nullptr);
  try {
    Commit();
  } catch (...) {
    // Out of memory while the card goes: what was not written is lost.
  }
}

void CardKeeper::Load() {
  std::lock_guard<std::recursive_mutex> lock(device_.Mutex());
  if (loaded_) return;
  try {
    const sim::state::Outcome outcome = keeper_.Load();
    for (const std::string& w : outcome.warnings)
      Note(keeper_.Device() + ": " + w);
    if (!outcome.ok) {
      Note(keeper_.Device() + ": the stored state cannot be read (" + outcome.error +
           "); the card starts from its defaults");
    }
  } catch (...) {
    NoteOutOfMemory("loading the stored state");
  }
  loaded_ = true;
  device_.SetDriverHook(this);
}

void CardKeeper::Unkept(const std::function<void()>& change) {
  std::lock_guard<std::recursive_mutex> lock(device_.Mutex());
  if (!loaded_) {
    change();
    return;
  }
  try {
    Commit();
  } catch (...) {
    NoteOutOfMemory("writing the state");
  }
  change();
  try {
    keeper_.Rebase();
  } catch (...) {
    // Out of memory: the reference stays the last one written, and the next
    // write may carry what this change brought.
  }
}

std::vector<std::string> CardKeeper::Messages() const {
  std::lock_guard<std::mutex> lock(messagesMutex_);
  return std::vector<std::string>(messages_.begin(), messages_.end());
}

CardKeeper::Change CardKeeper::Classify(const sim::Call& call) {
  switch (call.kind) {
    case sim::CallKind::Set:
    case sim::CallKind::ProcAmpSet:
      return Change::kSetting;
    case sim::CallKind::KsProperty:
      return (call.flags & KSPROPERTY_TYPE_SET) != 0 ? Change::kSetting : Change::kNone;
    case sim::CallKind::Zal:
      switch (call.id) {
        case sim::kZalSetAutoInputDetection:
        case sim::kZalSetInputSource:
        case sim::kZalWriteEDID:
        case sim::kZalSetProcessingSettings:
        case sim::kZalSetPhase:
        case sim::kZalSetAutoPhase:
        case sim::kZalSetTiming:
          return Change::kSetting;
        default:
          return Change::kNone;
      }
    case sim::CallKind::KsMethod:
      if (!IsEqualGUID(call.set, METHODSETID_DEVICE)) return Change::kNone;
      if (call.id == KSMETHOD_DEVICE_FLASH_ERASE || call.id == KSMETHOD_DEVICE_FLASH_WRITE)
        return Change::kFlash;
      return call.id == KSMETHOD_DEVICE_FLASH_READ ? Change::kFlashRead : Change::kNone;
    default:
      return Change::kNone;
  }
}

HRESULT CardKeeper::Answer(const sim::Call& call, HRESULT result, const sim::CallOutputs&) {
  try {
    switch (Classify(call)) {
      case Change::kSetting:
        if (SUCCEEDED(result)) Commit();
        break;
      case Change::kFlash:
        // Even a failed transfer may have changed cells; written at the job's end.
        flashChanged_ = true;
        break;
      case Change::kFlashRead:
        if (flashChanged_) Commit();
        break;
      case Change::kNone:
        break;
    }
  } catch (...) {
    NoteOutOfMemory("writing the state");
  }
  return result;
}

void CardKeeper::Commit() {
  // Cleared whatever the outcome: the keeper still holds what it could not
  // write, and the next write (a setting, the card's release) tries again,
  // not every read of a verification.
  flashChanged_ = false;
  const sim::state::Outcome outcome = keeper_.Commit();
  for (const std::string& w : outcome.warnings)
    Note(keeper_.Device() + ": " + w);
  if (!outcome.ok) Note(keeper_.Device() + ": a change is not kept: " + outcome.error);
}

void CardKeeper::NoteOutOfMemory(const char* during) noexcept {
  try {
    Note(keeper_.Device() + ": out of memory while " + during);
  } catch (...) {
    // Not even that: nothing is said.
  }
}

void CardKeeper::Note(const std::string& message) noexcept {
  try {
    const std::wstring text = L"zqpvcard: " + Utf16(message) + L"\n";
    OutputDebugStringW(text.c_str());
    std::lock_guard<std::mutex> lock(messagesMutex_);
    messages_.push_back(message);
    while (messages_.size() > kMessageLimit)
      messages_.pop_front();
  } catch (...) {
    // Out of memory: the message is lost, the card works on.
  }
}

}  // namespace zqp::vcard
