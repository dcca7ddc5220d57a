// Firmware backup and upgrade jobs of the base handler: the start, the two
// worker thread bodies and the finish.
//
// The caller's thread starts a job (flash detection and, for a backup, the
// examination of the target included), the worker reads or writes the flash
// and reports each stage and its progress to the caller's callback, and
// FinishFirmwareOperations waits for the worker and collects the outcome. The
// worker and the caller's thread share only the stage and the abort flag, both
// atomic; the rest of the job state is written before the worker starts and
// used by it afterwards.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "device/firmware_image.h"
#include "device/property_handler.h"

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

// Calls the caller's callback. One that throws is not called again, and the
// job stops as an abort request would stop it, then fails. After a close from
// the callback nothing more is reported.
void Notify(FirmwareJobState& job, std::int32_t stage, int percent) {
  if (job.callback == nullptr || job.callbackFailed || job.closing) return;
  try {
    job.callback(stage, percent, job.context);
  } catch (...) {
    job.callbackFailed = true;
    job.abort.store(1);
  }
}

// A stage change: the stage, then the callback with 0 percent.
void ReportStage(FirmwareJobState& job, std::int32_t stage) {
  job.stage.store(stage);
  Notify(job, stage, 0);
}

// Progress within a stage.
void ReportProgress(FirmwareJobState& job, std::int32_t stage, std::uint32_t done,
                    std::uint32_t total) {
  job.stage.store(stage);
  Notify(job, stage, Percent(done, total));
}

enum class JobKind { Backup, Upgrade };

// The thread body: no exception may leave it, whatever escapes a worker fails
// the job. A handle closed from the callback is destroyed here, once the
// worker is done with it.
void RunWorker(CZQPropertyHandler* handler, FirmwareJobState* job, JobKind kind) {
  {
    // The start has stored this thread's object once it lets go.
    const std::lock_guard<std::mutex> launched(job->launch);
  }
  try {
    if (kind == JobKind::Backup) {
      handler->BackupFirmwareWorker();
    } else {
      handler->UpgradeFirmwareWorker();
    }
  } catch (...) {
    ReportStage(*job, FIRMWARE_STAGE_FAILED);
  }
  job->target.Discard();
  if (job->closing) {
    job->worker.detach();
    delete handler;
  }
}

// The start of either job: claims the idle stage (a second start, racing or
// not, answers E_FAIL), then `prepare` runs the flash detection and whatever
// else must be known before the worker starts.
template <class Prepare>
HRESULT StartJob(CZQPropertyHandler* handler, FirmwareJobState& job, JobKind kind, const char* path,
                 FirmwareProgressCallback callback, void* context, Prepare&& prepare) {
  std::int32_t idle = FIRMWARE_STAGE_IDLE;
  const std::int32_t first =
      kind == JobKind::Backup ? FIRMWARE_STAGE_READING : FIRMWARE_STAGE_ERASING;
  if (!job.stage.compare_exchange_strong(idle, first)) return E_FAIL;

  HRESULT hr = E_FAIL;
  try {
    // A path of IMAGE_FILE_PATH_MAX bytes or more with its NUL does not fit
    // the job state; refused before anything changes.
    const std::size_t length = path == nullptr ? 0 : BoundedLength(path, sizeof(job.path));
    if (path == nullptr || length + 1 >= sizeof(job.path)) {
      hr = E_INVALIDARG;
    } else {
      hr = prepare(path);
      if (SUCCEEDED(hr)) {
        std::memcpy(job.path, path, length + 1);
        job.callback = callback;
        job.context = context;
        job.abort.store(0);
        job.callbackFailed = false;
        job.closing = false;
        const std::lock_guard<std::mutex> launching(job.launch);
        job.worker = std::thread(RunWorker, handler, &job, kind);
      }
    }
  } catch (...) {  // out of memory, or no thread could be made
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    job.target.Discard();
    job.stage.store(FIRMWARE_STAGE_IDLE);
  }
  return hr;
}

// Reads an upgrade's image file once: every check applies to the bytes that
// are then flashed, whatever happens to the file meanwhile.
HRESULT LoadImage(const FirmwareJobState& job, std::unique_ptr<std::uint8_t[]>& image,
                  std::uint32_t& length) {
  const FirmwareIdentity& id = job.identity;
  firmware::ImageReader reader;
  if (!reader.Open(job.path)) return E_FAIL;
  const firmware::ImageHeader& header = reader.header();

  // An image made for another model is refused before anything else.
  char modelName[firmware::kModelNameWidth];
  if (!header.ModelName(modelName) || std::strcmp(modelName, id.modelName) != 0 ||
      header.modelByte() != id.modelByte || header.versionByte() != id.versionByte) {
    return E_FAIL;
  }
  // An image larger than the flash can never be written whole: refused
  // before the erase, not left to the driver after it.
  length = header.imageLength();
  if (length > id.flashSize) return E_FAIL;

  image.reset(new (std::nothrow) std::uint8_t[length == 0 ? 1 : length]);
  if (!image) return E_OUTOFMEMORY;
  if (!reader.ReadImage(image.get(), length)) return E_FAIL;
  if (firmware::ImageChecksum(image.get(), length) != header.checksum()) return E_FAIL;
  return S_OK;
}

}  // namespace

HRESULT CZQPropertyHandler::BackupFirmware(const char* path, FirmwareProgressCallback callback,
                                           void* context) {
  return StartJob(this, m_job, JobKind::Backup, path, callback, context, [this](const char* p) {
    if (!DetectFlash()) return E_FAIL;
    return m_job.target.Prepare(p);
  });
}

HRESULT CZQPropertyHandler::UpgradeFirmware(const char* path, FirmwareProgressCallback callback,
                                            void* context) {
  return StartJob(this, m_job, JobKind::Upgrade, path, callback, context,
                  [this](const char*) { return DetectFlash() ? S_OK : E_FAIL; });
}

bool CZQPropertyHandler::OnWorkerThread() const {
  return m_job.worker.joinable() && m_job.worker.get_id() == std::this_thread::get_id();
}

HRESULT CZQPropertyHandler::FinishFirmwareOperations(std::int32_t abort) {
  // A request to stop is handed on; none is no reason to withdraw the stop a
  // failed callback or a close from the worker already asked for (the flag is
  // cleared when a job starts).
  if (abort != 0) m_job.abort.store(abort);
  // The job's own callback cannot wait for its worker: the request stands,
  // and another thread finishes the job.
  if (OnWorkerThread()) return E_FAIL;
  if (m_job.worker.joinable()) m_job.worker.join();
  const HRESULT result = m_job.stage.load() == FIRMWARE_STAGE_DONE ? S_OK : E_FAIL;
  m_job.stage.store(FIRMWARE_STAGE_IDLE);
  return result;
}

void CZQPropertyHandler::StopFirmwareJob() {
  if (m_job.worker.joinable()) CZQPropertyHandler::FinishFirmwareOperations(1);
}

bool CZQPropertyHandler::CloseFromWorker() {
  if (!OnWorkerThread()) return false;
  m_job.closing = true;
  m_job.abort.store(1);
  return true;
}

void CZQPropertyHandler::BackupFirmwareWorker() {
  ReportStage(m_job, SUCCEEDED(BackUp()) ? FIRMWARE_STAGE_DONE : FIRMWARE_STAGE_FAILED);
}

void CZQPropertyHandler::UpgradeFirmwareWorker() {
  ReportStage(m_job, SUCCEEDED(Upgrade()) ? FIRMWARE_STAGE_DONE : FIRMWARE_STAGE_FAILED);
}

HRESULT CZQPropertyHandler::BackUp() {
  std::uint32_t length = GetImageLength();
  // A disk without room for the file fails the job before the flash is read.
  HRESULT hr = m_job.target.Reserve(firmware::kHeaderSize + std::uint64_t{length});
  if (FAILED(hr)) return hr;
  std::unique_ptr<std::uint8_t[]> image(new (std::nothrow) std::uint8_t[length == 0 ? 1 : length]);
  if (!image) return E_OUTOFMEMORY;
  ReportStage(m_job, FIRMWARE_STAGE_READING);

  // Erased flash (all 0xFF) in the trailing units is not saved.
  std::uint32_t trailingErased = 0;
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t n = std::min(kUnit, length - done);
    hr = ReadFlash(image.get() + done, done, n);
    if (FAILED(hr)) return hr;
    trailingErased = AllErased(image.get() + done, n) ? trailingErased + n : 0;
    done += n;
    ReportProgress(m_job, FIRMWARE_STAGE_READING, done, length);
  }
  if (m_job.callbackFailed) return E_ABORT;
  length -= trailingErased;

  firmware::ImageHeader header;
  header.SetMagic();
  header.SetModelName(m_job.identity.modelName);
  header.setModelByte(m_job.identity.modelByte);
  header.setVersionByte(m_job.identity.versionByte);
  header.setFirmwareValue(m_job.identity.firmwareValue);
  header.setImageLength(length);
  header.setChecksum(firmware::ImageChecksum(image.get(), length));
  return firmware::WriteImageFile(m_job.target, header, image.get(), length, m_job.abort);
}

HRESULT CZQPropertyHandler::Upgrade() {
  std::unique_ptr<std::uint8_t[]> image;
  std::uint32_t length = 0;
  HRESULT hr = LoadImage(m_job, image, length);
  if (FAILED(hr)) return hr;

  ReportStage(m_job, FIRMWARE_STAGE_ERASING);
  hr = EraseFlash();
  if (FAILED(hr)) return hr;

  // Stage 3 and stage 4 are each reported twice, as the step begins and as
  // its transfer begins: callers see both reports, as they always have.
  ReportStage(m_job, FIRMWARE_STAGE_PROGRAMMING);
  ReportStage(m_job, FIRMWARE_STAGE_PROGRAMMING);
  // An abort request does not stop the programming: a flash left half
  // written is worse than one written whole and not verified.
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t n = std::min(kUnit, length - done);
    hr = WriteFlash(image.get() + done, done, n);
    if (FAILED(hr)) return hr;
    done += n;
    ReportProgress(m_job, FIRMWARE_STAGE_PROGRAMMING, done, length);
  }

  ReportStage(m_job, FIRMWARE_STAGE_VERIFYING);
  ReportStage(m_job, FIRMWARE_STAGE_VERIFYING);
  std::uint8_t readBack[kUnit];
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t n = std::min(kUnit, length - done);
    hr = ReadFlash(readBack, done, n);  // stops at an abort request
    if (FAILED(hr)) return hr;
    if (std::memcmp(readBack, image.get() + done, n) != 0) return E_FAIL;
    done += n;
    ReportProgress(m_job, FIRMWARE_STAGE_VERIFYING, done, length);
  }
  return m_job.callbackFailed ? E_ABORT : S_OK;
}

}  // namespace zqp
