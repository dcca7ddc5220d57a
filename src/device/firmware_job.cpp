// Firmware backup and upgrade jobs of the base handler: the start, the two
// worker thread bodies and the finish.
//
// The caller's thread starts a job (flash detection included), the worker
// reads or writes the flash and reports each stage and its progress to the
// caller's callback, and FinishFirmwareOperations waits for the worker and
// collects the outcome. The worker and the caller's thread share only the
// stage and the abort flag, both atomic; the rest of the job state is written
// before the worker starts and read by it afterwards.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "device/firmware_image.h"
#include "frame/property_handler.h"

namespace zqp {
namespace {

// The unit in which the jobs move the image and report progress.
constexpr std::uint32_t kUnit = 256;

// Bytes done × 100 ÷ total, truncated; 64-bit, so that no image size can
// overflow it.
int Percent(std::uint32_t done, std::uint32_t total) {
  return static_cast<int>(static_cast<std::uint64_t>(done) * 100 / total);
}

bool AllErased(const std::uint8_t* bytes, std::uint32_t count) {
  return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0xFF; });
}

// Length of `text` if it is shorter than `limit`, else `limit`; reads no
// further than its NUL.
std::size_t BoundedLength(const char* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != '\0')
    ++n;
  return n;
}

// A stage change: the stage, then the callback with 0 percent.
void ReportStage(FirmwareJobState& job, std::int32_t stage) {
  job.stage.store(stage);
  if (job.callback != nullptr) job.callback(stage, 0, job.context);
}

// Progress within a stage.
void ReportProgress(FirmwareJobState& job, std::int32_t stage, std::uint32_t done,
                    std::uint32_t total) {
  job.stage.store(stage);
  if (job.callback != nullptr) job.callback(stage, Percent(done, total), job.context);
}

enum class JobKind { Backup, Upgrade };

// The thread body: no exception may leave it, whatever escapes a worker fails
// the job.
void RunWorker(CZQPropertyHandler* handler, FirmwareJobState* job, JobKind kind) {
  try {
    if (kind == JobKind::Backup) {
      handler->BackupFirmwareWorker();
    } else {
      handler->UpgradeFirmwareWorker();
    }
  } catch (...) {
    ReportStage(*job, FIRMWARE_STAGE_FAILED);
  }
}

// The start of either job; `detect` runs the flash detection.
template <class Detect>
HRESULT StartJob(CZQPropertyHandler* handler, FirmwareJobState& job, JobKind kind, const char* path,
                 FirmwareProgressCallback callback, void* context, Detect&& detect) {
  if (job.stage.load() != FIRMWARE_STAGE_IDLE) return E_FAIL;
  // A path of IMAGE_FILE_PATH_MAX bytes or more with its NUL does not fit the
  // job state; refused before anything changes.
  if (path == nullptr) return E_INVALIDARG;
  const std::size_t length = BoundedLength(path, sizeof(job.path));
  if (length + 1 >= sizeof(job.path)) return E_INVALIDARG;

  job.stage.store(kind == JobKind::Backup ? FIRMWARE_STAGE_READING : FIRMWARE_STAGE_ERASING);
  if (!detect()) {
    job.stage.store(FIRMWARE_STAGE_IDLE);
    return E_FAIL;
  }
  std::memcpy(job.path, path, length + 1);
  job.callback = callback;
  job.context = context;
  job.abort.store(0);
  try {
    job.worker = std::thread(RunWorker, handler, &job, kind);
  } catch (...) {  // no thread could be made
    job.stage.store(FIRMWARE_STAGE_IDLE);
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace

HRESULT CZQPropertyHandler::BackupFirmware(const char* path, FirmwareProgressCallback callback,
                                           void* context) {
  return StartJob(this, m_job, JobKind::Backup, path, callback, context,
                  [this] { return DetectFlash(); });
}

HRESULT CZQPropertyHandler::UpgradeFirmware(const char* path, FirmwareProgressCallback callback,
                                            void* context) {
  return StartJob(this, m_job, JobKind::Upgrade, path, callback, context,
                  [this] { return DetectFlash(); });
}

HRESULT CZQPropertyHandler::FinishFirmwareOperations(std::int32_t abort) {
  m_job.abort.store(abort);
  if (m_job.worker.joinable()) m_job.worker.join();
  const HRESULT result = m_job.stage.load() == FIRMWARE_STAGE_DONE ? S_OK : E_FAIL;
  m_job.stage.store(FIRMWARE_STAGE_IDLE);
  return result;
}

void CZQPropertyHandler::StopFirmwareJob() {
  if (m_job.worker.joinable()) CZQPropertyHandler::FinishFirmwareOperations(1);
}

void CZQPropertyHandler::BackupFirmwareWorker() {
  std::uint32_t length = GetImageLength();
  std::unique_ptr<std::uint8_t[]> image(new (std::nothrow) std::uint8_t[length]);
  if (!image) {
    ReportStage(m_job, FIRMWARE_STAGE_FAILED);
    return;
  }
  ReportStage(m_job, FIRMWARE_STAGE_READING);

  // Erased flash (all 0xFF) in the trailing units is not saved.
  std::uint32_t trailingErased = 0;
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t n = std::min(kUnit, length - done);
    if (FAILED(ReadFlash(image.get() + done, done, n))) {
      image.reset();
      ReportStage(m_job, FIRMWARE_STAGE_FAILED);
      return;
    }
    trailingErased = AllErased(image.get() + done, n) ? trailingErased + n : 0;
    done += n;
    ReportProgress(m_job, FIRMWARE_STAGE_READING, done, length);
  }
  length -= trailingErased;

  firmware::ImageHeader header;
  header.SetMagic();
  header.SetModelName(m_job.identity.modelName);
  header.setModelByte(m_job.identity.modelByte);
  header.setVersionByte(m_job.identity.versionByte);
  header.setFirmwareValue(m_job.identity.firmwareValue);
  header.setImageLength(length);
  header.setChecksum(firmware::ImageChecksum(image.get(), length));
  const bool written = firmware::WriteImageFile(m_job.path, header, image.get(), length);
  image.reset();
  ReportStage(m_job, written ? FIRMWARE_STAGE_DONE : FIRMWARE_STAGE_FAILED);
}

void CZQPropertyHandler::UpgradeFirmwareWorker() {
  const FirmwareIdentity& id = m_job.identity;
  firmware::ImageReader reader;

  // First look: the file must be an image of this model before anything else.
  if (!reader.Open(m_job.path)) {
    reader.Close();
    ReportStage(m_job, FIRMWARE_STAGE_FAILED);
    return;
  }
  const firmware::ImageHeader first = reader.header();
  reader.Close();
  char modelName[firmware::kModelNameWidth];
  if (!first.ModelName(modelName) || std::strcmp(modelName, id.modelName) != 0 ||
      first.modelByte() != id.modelByte || first.versionByte() != id.versionByte) {
    ReportStage(m_job, FIRMWARE_STAGE_FAILED);
    return;
  }

  // The file's size bounds the header's length, and so the buffer.
  const std::uint32_t capacity = first.imageLength();
  std::unique_ptr<std::uint8_t[]> image(new (std::nothrow) std::uint8_t[capacity]);
  if (!image) {
    ReportStage(m_job, FIRMWARE_STAGE_FAILED);
    return;
  }

  // Second look: the same checks on the header read again, then the image.
  const bool loaded = reader.Open(m_job.path) && reader.header().imageLength() <= capacity &&
                      reader.ReadImage(image.get(), reader.header().imageLength()) &&
                      firmware::ImageChecksum(image.get(), reader.header().imageLength()) ==
                          reader.header().checksum();
  const std::uint32_t length = reader.header().imageLength();
  reader.Close();
  if (!loaded) {
    image.reset();
    ReportStage(m_job, FIRMWARE_STAGE_FAILED);
    return;
  }

  ReportStage(m_job, FIRMWARE_STAGE_ERASING);
  if (FAILED(EraseFlash())) {
    ReportStage(m_job, FIRMWARE_STAGE_FAILED);
    return;
  }

  ReportStage(m_job, FIRMWARE_STAGE_PROGRAMMING);
  ReportStage(m_job, FIRMWARE_STAGE_PROGRAMMING);
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t n = std::min(kUnit, length - done);
    if (FAILED(WriteFlash(image.get() + done, done, n))) {
      ReportStage(m_job, FIRMWARE_STAGE_FAILED);
      return;
    }
    done += n;
    ReportProgress(m_job, FIRMWARE_STAGE_PROGRAMMING, done, length);
  }

  ReportStage(m_job, FIRMWARE_STAGE_VERIFYING);
  ReportStage(m_job, FIRMWARE_STAGE_VERIFYING);
  std::uint8_t readBack[kUnit];
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t n = std::min(kUnit, length - done);
    if (FAILED(ReadFlash(readBack, done, n)) || std::memcmp(readBack, image.get() + done, n) != 0) {
      ReportStage(m_job, FIRMWARE_STAGE_FAILED);
      return;
    }
    done += n;
    ReportProgress(m_job, FIRMWARE_STAGE_VERIFYING, done, length);
  }

  image.reset();
  ReportStage(m_job, FIRMWARE_STAGE_DONE);
}

}  // namespace zqp
