/*
 * Answers the HTTP requests of a running service for the devices found when it started, each kept
 * in a Slot. Admit judges a request by its header and sets how large its body may be; Handle then
 * routes it. Device calls other than the preview, the job state and the played signal run a verb
 * of the tool and turn its JSON document and exit status into the reply. A watcher thread polls
 * the signals and firmware jobs run on threads of their own; both send events to the open pages
 * through hub_. Start fills slots_ before the server runs and Stop clears it after the threads
 * have ended, so it is walked without a lock.
 */
#include "serve/service.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <system_error>

#include "errors.h"
#include "files.h"
#include "names.h"
#include "report.h"
#include "serve/metrics.h"
#include "serve/serve_assets.h"
#include "serve/verb_runner.h"
#include "sim_script.h"
#include "snapshot/snapshot.h"
#include "zqp.h"
#include "zqp_version.h"

namespace zqpctl::serve {
namespace {

constexpr std::size_t kJsonBodyLimit = 16 * 1024;
constexpr std::size_t kImageHeader = 64;  // the image file's header, beside the flash content
// How long the reply to an upgrade waits for the job's first line. Past it, the reply comes at the
// job's end instead.
constexpr auto kJobStartWait = std::chrono::seconds(60);

Reply JsonReply(int status, const Json& document) {
  Reply r;
  r.status = status;
  r.body = document.dump() + "\n";
  return r;
}

// A device id from the path: percent-escapes undone.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there and be hexadecimal, or the percent sign is kept as it stands:
    // "sim%3Ahd" becomes "sim:hd", while "50%" stays "50%". Without the digit checks std::stoi
    // could throw on a malformed path.
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 1;
  // The <= keeps an empty last part, so "/a/" gives "a" and "", and "/" gives one empty part. An
  // empty path gives none.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// What the device part of a path names: /api/devices/ID/WHAT...
struct DevicePath {
  bool matches = false;
  std::string id;
  std::string what;  // "info", "firmware/job", ...
};

DevicePath ParseDevicePath(const std::string& path) {
  DevicePath d;
  const std::vector<std::string> parts = Segments(path);
  // Four parts are the least that name something of a device, so "/api/devices" and
  // "/api/devices/ID" do not match. "/api/devices/ID/" does, with an empty what.
  if (parts.size() < 4 || parts[0] != "api" || parts[1] != "devices") return d;
  d.matches = true;
  // Undone only after the split, so an escaped slash in an id does not start a new part. The parts
  // after the id are joined as they came, escapes included.
  d.id = Unescaped(parts[2]);
  for (std::size_t i = 3; i < parts.size(); ++i)
    d.what += (i == 3 ? "" : "/") + parts[i];
  return d;
}

// A control name as the tool takes it: letters, digits, '_' (or an id).
bool PlainWord(const std::string& word) {
  // SetControls joins name and value with '=', so a name such as "a=b" would move the place where
  // the two are split. The cast is needed because std::isalnum is undefined for negative char
  // values.
  return !word.empty() && word.size() <= 64 && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
}

std::string ValueText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "on" : "off";
  if (value.is_number()) return value.dump();
  // Items go through this function again, so [0, 0, 1280, 720] becomes "0,0,1280,720" and a nested
  // list is flattened. An object or null, at any depth, ends in the exception below.
  if (value.is_array()) {
    std::string text;
    for (const Json& item : value)
      text += (text.empty() ? "" : ",") + ValueText(item);
    return text;
  }
  throw ToolError(kExitUsage, "a control's value is a number, a name, a switch or a list");
}

// A name for a downloaded file: the device id with anything but letters and
// digits as '-'.
std::string FileNameOf(const std::string& id) {
  std::string name;
  // "sim:hd" becomes "sim-hd". The name goes into a quoted header value and into a path under
  // uploads_, so no quote, line break or separator may come through.
  for (char c : id)
    name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '-';
  return name;
}

// A file the browser saves under `name`.
Reply Download(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  Reply r;
  r.contentType = "application/octet-stream";
  r.body.assign(bytes.begin(), bytes.end());
  r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
  return r;
}

}  // namespace

// A firmware job of one device: the verb on a thread of its own, its lines
// as they come.
struct Service::Job {
  std::string kind;  // "upgrade" or "backup"
  std::filesystem::path file;
  // Atomic because Stop and JobState set it without the mutex while the verb reads it through
  // stopRequested on the job's thread.
  std::atomic<bool> abort{false};
  std::mutex mutex;
  // Notified at each line and at the end; StartJob waits on it to make its reply.
  std::condition_variable changed;
  std::vector<Json> lines;
  std::string text;  // what was not a line of its own (the document of a refusal)
  bool done = false;
  int status = 0;
  // Must be joined before the job is destroyed, since destroying a joinable std::thread ends the
  // program. StartJob joins an earlier job before replacing it, and Stop joins the last one.
  std::thread thread;

  // Takes the mutex itself, so it must not be called with it held. The result is a copy that stays
  // valid while the job adds more lines.
  Json State() {
    std::lock_guard<std::mutex> lock(mutex);
    Json j{{"job", kind}, {"running", !done}, {"lines", lines}};
    if (done) j["status"] = status;
    return j;
  }
};

// Held by unique_ptr so that its address never changes: the mutexes cannot move and the
// MetricsWriter keeps a pointer to labels. The watchMutex covers the stored signal and the reads
// through the handle in ReadSignal and Metrics. The jobMutex covers only the pointer job, whose
// progress has a mutex of its own; where both are needed, jobMutex is taken first.
struct Service::Slot {
  DeviceInfo info;
  std::string labels;  // of its series (metrics.h)
  // The labels of its input and firmware series, and what they were made of.
  std::string inputLabel;
  int inputFor = -1;
  std::string firmwareLabels;
  // Model byte and firmware value packed into one number, as Metrics makes it. All bits set stands
  // for no labels made yet, which a model byte from 0 to 255 can never produce.
  std::uint64_t firmwareFor = ~std::uint64_t(0);
  std::unique_ptr<OpenDevice> watch;  // the handle for the signal and the metrics
  std::string note;                   // why it has none
  std::mutex watchMutex;
  std::mutex callMutex;  // API calls, one at a time
  std::mutex pictureMutex;
  Json signal;  // the last reading, as `signal --json` shows it
  bool signalRead = false;

  std::mutex jobMutex;
  std::shared_ptr<Job> job;  // the running or the last one

  // Also false when no job has ever run, since job is then null.
  bool JobRunning() {
    std::lock_guard<std::mutex> lock(jobMutex);
    return job && job->State()["running"].get<bool>();
  }
};

Service::Service(ServiceOptions options)
    : options_(std::move(options)),
      access_(options_.address, options_.hostNames, options_.accessToken),
      hub_(options_.liveLimit),
      catalog_([](const std::string&, bool) {}) {
  catalog_.KeepSimulatedDevices();
}

Service::~Service() {
  Stop();
}

void Service::Start() {
  for (const DeviceInfo& info : catalog_.List()) {
    if (info.family == 0) continue;
    auto slot = std::make_unique<Slot>();
    slot->info = info;
    slot->labels = DeviceLabels(info.id, FamilyName(info.family), info.name);
    // A device that cannot be opened still gets its slot, so it stays reachable by id. Its watch
    // is null, which ReadSignal, Metrics, PlaySignal and Preview each test, and note keeps the
    // reason.
    try {
      slot->watch = catalog_.Open(info.id, nullptr);
      ReadSignal(*slot, false);
    } catch (const std::exception& e) {
      slot->note = e.what();
    }
    slots_.push_back(std::move(slot));
  }

  // Gathered after the last slot is in place, in the order of slots_. Metrics passes its readings
  // in that same order, and the writer matches the two by position.
  std::vector<const std::string*> labels;
  for (const auto& slot : slots_)
    labels.push_back(&slot->labels);
  metrics_ = std::make_unique<MetricsWriter>(labels);

  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) throw std::runtime_error("no folder for temporary files: " + ec.message());
  uploads_ = temp / ("zqpctl-serve-" + RandomToken().substr(0, 16));
  // create_directory returns false without an error when the folder exists already. That is
  // refused too, so the folder is one made here, and Stop may delete it with all it holds.
  if (!std::filesystem::create_directory(uploads_, ec) || ec) {
    throw std::runtime_error("cannot make " + uploads_.u8string() + ": " + ec.message());
  }
  std::filesystem::permissions(uploads_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);

  server_ = std::make_unique<HttpServer>(*this, options_.limits);
  // Requests can arrive from here on, so the slots, the metrics writer and the upload folder are
  // made before it. The access check gets the port afterwards because port 0 is settled only by
  // listening.
  server_->Start(options_.address, options_.port);
  access_.SetPort(server_->Port());
  started_ = true;
  watcher_ = std::thread([this] { Watch(); });
}

std::uint16_t Service::Port() const {
  return server_ ? server_->Port() : 0;
}

void Service::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop.
  if (!started_) return;
  started_ = false;
  // The jobs are told to abort before the server is stopped, because a request thread may be
  // waiting in StartJob for its job to end.
  for (const auto& slot : slots_) {
    std::shared_ptr<Job> job;
    {
      std::lock_guard<std::mutex> lock(slot->jobMutex);
      job = slot->job;
    }
    if (job) job->abort = true;
  }
  {
    std::lock_guard<std::mutex> lock(watchMutex_);
    // Set under the mutex that Watch holds while it tests the flag. Otherwise the notification
    // could fall between its test and its wait, and Stop would sit out a whole poll interval.
    stopping_ = true;
  }
  watchWake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  server_->Stop();
  hub_.Clear();
  server_.reset();
  // Joined after the server has stopped, when no request can start another job. Job threads use
  // hub_, the error counts and files in uploads_, so the slots and the folder go only after them.
  for (const auto& slot : slots_) {
    std::shared_ptr<Job> job;
    {
      std::lock_guard<std::mutex> lock(slot->jobMutex);
      job = slot->job;
    }
    if (job && job->thread.joinable()) job->thread.join();
  }
  slots_.clear();
  std::error_code ec;
  std::filesystem::remove_all(uploads_, ec);
}

Service::Slot* Service::Find(const std::string& id) {
  // The id must match exactly. The pointer stays valid until Stop clears the slots.
  for (const auto& slot : slots_) {
    if (slot->info.id == id) return slot.get();
  }
  return nullptr;
}

void Service::CountError(const std::string& device, const std::string& exportName) {
  std::lock_guard<std::mutex> lock(errorsMutex_);
  // A pair seen for the first time starts at zero, so its first failure makes it 1.
  ++exportErrors_[{device, exportName}];
}

void Service::CountErrors(const std::string& device, const Json& document) {
  ForEachExportError(document, [&](const std::string& name) { CountError(device, name); });
}

// --- the watch: the signal's change query, and the streams' heartbeat

void Service::ReadSignal(Slot& slot, bool announce) {
  if (!slot.watch) return;
  Json reading;
  {
    std::lock_guard<std::mutex> lock(slot.watchMutex);
    void* h = slot.watch->handle();
    // Asked first because it can spare the full reading: when the answer is S_FALSE and a reading
    // is stored, nothing more is read. The first call for a slot always goes on to read.
    const long changed = ZQPHD_IsSignalChanged(h);
    if (Failed(changed)) CountError(slot.info.id, "ZQPHD_IsSignalChanged");
    // Without an answer of the change query, the reading itself tells.
    if (slot.signalRead && changed == 1 /* S_FALSE: unchanged */) return;
    try {
      std::string text;
      reading = ReadSignalJson(h, text);
    } catch (const ExportError& e) {
      // A failed reading is kept and announced like any other, as an object with "error", so pages
      // show the failure in place of the signal.
      CountError(slot.info.id, e.exportName());
      reading = Json{{"error", e.ToJson()}};
    }
    // The change query may report a change that leaves the document the same, or fail at every
    // poll. Comparing the documents keeps such polls from sending events.
    if (slot.signalRead && reading == slot.signal) return;
    slot.signal = reading;
    slot.signalRead = true;
  }
  // Sent after the slot's mutex is released, from the local copy, so a scrape or a page being
  // opened does not wait for the broadcast. Start passes false, since no page is connected yet.
  if (announce) hub_.Broadcast("signal", Json{{"device", slot.info.id}, {"signal", reading}});
}

void Service::Watch() {
  auto beat = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(watchMutex_);
  while (!stopping_) {
    // This mutex is the service's own, not a slot's, and guards stopping_. It is released during
    // the readings so that Stop can set the flag while a device is slow to answer.
    lock.unlock();
    for (const auto& slot : slots_)
      ReadSignal(*slot, true);
    // Tested once per pass, so a heartbeat comes with the first pass after its time is up and
    // never more often than the signals are polled.
    if (std::chrono::steady_clock::now() - beat >= options_.heartbeat) {
      hub_.Heartbeat();
      beat = std::chrono::steady_clock::now();
    }
    lock.lock();
    watchWake_.wait_for(lock, options_.pollInterval, [this] { return stopping_; });
  }
}

// --- requests

Handler::Verdict Service::Admit(const Request& header) {
  Verdict v;
  // A status of 0 means the request is admitted; Check uses the same convention in what it
  // returns.
  v.refusal.status = 0;
  Reply refused = access_.Check(header);
  if (refused.status != 0) {
    v.refusal = std::move(refused);
    return v;
  }
  if (!header.query.empty()) {
    v.refusal = Refusal(400, "this service takes no query parameters (and never a file name)");
    return v;
  }
  const std::string& m = header.method;
  const DevicePath d = ParseDevicePath(header.path);
  // The limit is chosen from method and path before the body is read, so that only an upgrade may
  // send a whole flash image. A new call with a larger body needs its own case here.
  if (d.matches) {
    if (m == "PUT" && d.what == "edid") {
      v.bodyLimit = EDID_DATA_MAX;
    } else if (m == "POST" && d.what == "firmware/upgrade") {
      v.bodyLimit = kLargestFlash + kImageHeader;
    } else if (m == "PUT" || m == "POST") {
      v.bodyLimit = kJsonBodyLimit;
    }
  } else if (m == "POST" && header.path == "/api/sign-in") {
    v.bodyLimit = 1024;
  }
  return v;
}

Reply Service::Handle(const Request& request) {
  // The routes are tried in order, with the fixed paths before the device paths. What fits none of
  // them gets the 404 at the end.
  const std::string& m = request.method;
  const std::string& p = request.path;
  if (m == "GET" && (p == "/" || FindAsset(p) != nullptr))
    return Page(p == "/" ? "/index.html" : p);
  if (m == "GET" && p == "/api/session") return Session();
  if (m == "POST" && p == "/api/sign-in") return access_.SignIn(request);
  if (m == "GET" && p == "/metrics") {
    Reply r;
    r.contentType = "text/plain; version=0.0.4; charset=utf-8";
    r.body = Metrics();
    return r;
  }
  if (m == "GET" && p == "/api/devices") {
    // The list is read anew at each request, while slots_ stays as Start made it. A device plugged
    // in later can be listed here and still get a 404 on its own paths.
    const VerbRun run = RunVerb(catalog_, {"list"});
    return JsonReply(HttpStatusOf(run.status), run.Document());
  }
  if (m == "GET" && p == "/api/events") {
    if (!hub_.HasRoom()) {
      Reply r = Refusal(503, "as many pages as this service serves live are open (" +
                                 std::to_string(hub_.Limit()) + ")");
      r.headers.emplace_back("Retry-After", "10");
      return r;
    }
    Reply r;
    r.contentType = "text/event-stream";
    r.stream = true;
    // The first line tells the browser to wait 2000 ms before it reconnects. After it comes the
    // last known signal of each device, because Watch announces only changes and a new page would
    // otherwise show nothing until one happens.
    r.body = "retry: 2000\n\n";
    for (const auto& slot : slots_) {
      std::lock_guard<std::mutex> lock(slot->watchMutex);
      if (slot->signalRead) {
        r.body += EventText("signal", Json{{"device", slot->info.id}, {"signal", slot->signal}});
      }
    }
    return r;
  }
  const DevicePath d = ParseDevicePath(p);
  if (d.matches) {
    Slot* slot = Find(d.id);
    if (slot == nullptr)
      return Refusal(404, "no device " + d.id + " (GET /api/devices lists them)");
    return DeviceCall(*slot, d.what, request);
  }
  return Refusal(404, "nothing here (GET / is the panel, /api/devices the devices)");
}

void Service::StreamOpened(const Request&, std::shared_ptr<EventStream> stream) {
  hub_.Add(std::move(stream));
}

Reply Service::Page(const std::string& name) {
  const Asset* asset = FindAsset(name);
  if (asset == nullptr) return Refusal(404, "no such page");
  Reply r;
  r.contentType = asset->type;
  // The size is passed because the data is raw bytes: it may hold zeros and need not end with one.
  r.body.assign(reinterpret_cast<const char*>(asset->data), asset->size);
  // The browser then takes scripts and styles only from this service and refuses inline ones, so
  // new panel code has to go into the asset files. The blob: source lets the page show pictures it
  // has fetched itself.
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'self'; img-src 'self' blob:; object-src 'none'; "
                         "frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
  return r;
}

Reply Service::Session() {
  Json j{{"session_token", access_.SessionToken()},
         {"version", ZQP_VERSION_STRING},
         {"live_limit", hub_.Limit()},
         {"upload_limit", kLargestFlash + kImageHeader}};
  return JsonReply(200, j);
}

// Runs one verb for a device and makes the reply from it. An empty changed means the call only
// reads; otherwise it names what the open pages are told to fetch again after a success. The verb
// runs under callMutex, so calls through here on one device take turns, while other devices are
// not held up.
Reply Service::Verb(Slot& slot, const std::vector<std::string>& args, const std::string& changed,
                    std::istream* in) {
  VerbRun run;
  {
    std::lock_guard<std::mutex> lock(slot.callMutex);
    VerbInput input;
    input.stream = in;
    run = RunVerb(catalog_, args, input);
  }
  Json document = run.Document();
  if (document.is_discarded()) {
    return Refusal(500, "the verb printed no document: " + run.err);
  }
  CountErrors(slot.info.id, document);
  // A failure reported in the document ends with its exit status.
  int status = run.status;
  // A verb can end with kExitOk and still report a failure in its document. {"error":
  // {"exit_status": 4}} is then answered as exit status 4, not as a success, and no "changed"
  // event goes out.
  if (status == kExitOk && document.contains("error")) {
    status = document["error"].value("exit_status", static_cast<int>(kExitFailed));
  }
  if (!changed.empty() && status == kExitOk) {
    hub_.Broadcast("changed", Json{{"device", slot.info.id}, {"what", changed}});
  }
  return JsonReply(HttpStatusOf(status), document);
}

Reply Service::DeviceCall(Slot& slot, const std::string& what, const Request& request) {
  const std::string& m = request.method;
  const std::string& id = slot.info.id;
  // Reads and the job calls come before the test for a running job, so a device can still be
  // looked at, and its job followed or aborted, during a firmware job. What matches none of them
  // falls through: an unknown GET is a 409 while a job runs and a 404 otherwise.
  if (m == "GET") {
    if (what == "info") return Verb(slot, {"info", "-d", id}, "");
    if (what == "signal") return Verb(slot, {"signal", "-d", id}, "");
    if (what == "controls") return Verb(slot, {"get", "-d", id}, "");
    if (what == "edid") return Verb(slot, {"edid", "get", "-d", id}, "");
    if (what == "edid.bin") return EdidBytes(slot);
    if (what == "infoframes") return Verb(slot, {"infoframe", "-d", id}, "");
    if (what == "firmware/job") return JobState(slot, false);
    if (what == "preview.png") return Preview(slot);
  }
  if (m == "DELETE" && what == "firmware/job") return JobState(slot, true);
  if (m == "POST" && what == "firmware/upgrade") return StartJob(slot, "upgrade", request);
  if (m == "POST" && what == "firmware/backup") return StartJob(slot, "backup", request);
  if (slot.JobRunning()) {
    return Refusal(409,
                   "a firmware job runs on this device; nothing else changes it until it ends");
  }
  if (m == "PUT" && what == "controls") return SetControls(slot, request);
  if (m == "PUT" && what == "edid") {
    // The "-" makes the verb read the EDID from its input stream, here the raw request body. The
    // stream has to live until Verb returns.
    std::istringstream in(request.body);
    return Verb(slot, {"edid", "set", "-d", id, "-"}, "edid", &in);
  }
  if (m == "PUT" && what == "signal") return PlaySignal(slot, request);
  return Refusal(404, "a device has no " + m + " " + what);
}

// PUT controls {"brightness": 50, "clip": [0, 0, 1280, 720], "flip": "mirrored"}:
// `set brightness=50 clip=0,0,1280,720 flip=mirrored`, in the order given.
Reply Service::SetControls(Slot& slot, const Request& request) {
  // With false as the last argument, parse returns a discarded value instead of throwing. That is
  // not an object, so broken JSON gets the 400 below.
  const Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object() || body.empty()) {
    return Refusal(400, "the body is a JSON object of controls and their values");
  }
  // The "--" ends the options, so everything after it is taken as a control.
  std::vector<std::string> args{"set", "-d", slot.info.id, "--"};
  try {
    for (const auto& item : body.items()) {
      if (!PlainWord(item.key())) return Refusal(400, "not a control name: " + item.key());
      args.push_back(item.key() + "=" + ValueText(item.value()));
    }
  } catch (const ToolError& e) {
    return Refusal(400, e.what());
  }
  return Verb(slot, args, "controls");
}

Reply Service::EdidBytes(Slot& slot) {
  Reply shown = Verb(slot, {"edid", "get", "-d", slot.info.id}, "");
  // A failure has been put into a reply by Verb already and is passed on as it is. Only a success
  // has the hexadecimal text that is turned into bytes below.
  if (shown.status != 200) return shown;
  const Json document = Json::parse(shown.body, nullptr, false);
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ParseHexText(document.value("edid", std::string()), "the EDID");
  } catch (const ToolError& e) {
    return Refusal(502, e.what());
  }
  return Download(bytes, FileNameOf(slot.info.id) + "-edid.bin");
}

// PUT signal {"signal": "720p50"}: a simulated device's input, as a cable
// would change it (the names of --sim-state's "signal").
Reply Service::PlaySignal(Slot& slot, const Request& request) {
  SimDevice* sim = slot.watch ? slot.watch->simulated() : nullptr;
  if (sim == nullptr) return Refusal(404, "only a simulated device has a signal to play");
  const Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("signal") || !body["signal"].is_string()) {
    return Refusal(400,
                   "the body is {\"signal\": NAME}: none, 720p50, 1080i50, 1280x720p59.94, ...");
  }
  try {
    // PrepareSignal returns a callable, and the second pair of parentheses runs it. Nothing is
    // stored in the slot or broadcast here; that is left to the watcher's next readings.
    sim->PrepareSignal(ParseSignalName(body["signal"].get<std::string>()))();
  } catch (const ToolError& e) {
    return Refusal(HttpStatusOf(e.exitStatus()), e.what());
  }
  return JsonReply(200, Json{{"device", slot.info.id}, {"signal", body["signal"]}});
}

// Starts the verb on a new thread and waits for enough of its output to reply. An upgrade is
// answered with 202 at its first line and goes on by itself, followed through events or GET
// firmware/job. A backup holds the request until the file is whole and returns it. The test for a
// running job and the storing of the new one share one hold of jobMutex, so two requests cannot
// both start one.
Reply Service::StartJob(Slot& slot, const std::string& kind, const Request& request) {
  const bool upgrade = kind == "upgrade";
  if (upgrade && request.Header("x-confirm") != "upgrade") {
    return Refusal(428,
                   "an upgrade erases the flash: confirm it with the header X-Confirm: upgrade");
  }
  std::shared_ptr<Job> job;
  {
    std::lock_guard<std::mutex> lock(slot.jobMutex);
    if (slot.job && slot.job->State()["running"].get<bool>()) {
      Json refusal{{"error",
                    {{"message", "a firmware " + slot.job->kind +
                                     " runs on this device already; wait for its end"}}},
                   {"job", slot.job->State()}};
      return JsonReply(409, refusal);
    }
    // The earlier job sets done before it removes its file and sends its last events. Joining
    // waits for those steps, so its removal cannot hit the new image, which may have the same
    // name. The job thread never takes jobMutex, so joining with it held cannot deadlock.
    if (slot.job && slot.job->thread.joinable()) slot.job->thread.join();
    job = std::make_shared<Job>();
    job->kind = kind;
    job->file = uploads_ / (FileNameOf(slot.info.id) + (upgrade ? "-upgrade.zfb" : "-backup.zfb"));
    std::error_code ec;
    std::filesystem::remove(job->file, ec);
    if (upgrade) {
      std::ofstream file(job->file, std::ios::binary);
      file.write(request.body.data(), static_cast<std::streamsize>(request.body.size()));
      if (!file.flush()) return Refusal(500, "the uploaded image cannot be kept");
    }
    // Stored only after the image has been written: when that fails, the slot keeps its earlier
    // job, already joined.
    slot.job = job;
  }

  const std::string id = slot.info.id;
  // The thread holds its own share of the job and a copy of the id, so it does not depend on this
  // request, which may be answered long before the job ends.
  job->thread = std::thread([this, job, id, upgrade] {
    const auto line = [this, job, id](const std::string& text) {
      const Json parsed = Json::parse(text, nullptr, false);
      std::lock_guard<std::mutex> lock(job->mutex);
      // Only a line that is a whole object counts as progress. An inner line of an indented
      // document, such as two spaces and {"a": 1}, would parse as well, but it starts with a space
      // and goes to text with the rest of its document.
      if (parsed.is_object() && !text.empty() && text.front() == '{' && text.back() == '}') {
        job->lines.push_back(parsed);
        hub_.Broadcast("job", Json{{"device", id}, {"job", job->kind}, {"line", parsed}});
        CountErrors(id, parsed);
      } else {
        job->text += text + "\n";
      }
      job->changed.notify_all();
    };
    LineSink sink(line);
    std::ostream out(&sink);
    VerbInput input;
    input.out = &out;
    input.stopRequested = [job] { return job->abort.load(); };
    const std::string file = job->file.u8string();
    std::vector<std::string> args{"firmware", job->kind, "-d", id};
    if (upgrade) args.push_back("--yes");
    args.push_back(file);
    const VerbRun run = RunVerb(catalog_, args, input);
    // Flushed before the mutex is taken, because a line handed over by the flush goes through the
    // callback above, which locks the same mutex.
    out.flush();
    {
      std::lock_guard<std::mutex> lock(job->mutex);
      job->status = run.status;
      // What was gathered line by line is parsed as one document, such as a refusal printed over
      // several lines, and becomes the last entry of lines. Text that is not JSON is left out of
      // them.
      if (!job->text.empty()) {
        const Json refusal = Json::parse(job->text, nullptr, false);
        if (!refusal.is_discarded()) {
          job->lines.push_back(refusal);
          CountErrors(id, refusal);
        }
      }
      // Set last under the lock, so whoever sees it finds status and lines complete. The job_end
      // event follows, and a page that asks for the state on hearing it sees the job ended.
      job->done = true;
      job->changed.notify_all();
    }
    // Only the uploaded image is removed here. A backup's file is still needed by the waiting
    // request, which removes it after reading.
    if (upgrade) {
      std::error_code ec;
      std::filesystem::remove(job->file, ec);
    }
    hub_.Broadcast("job_end", Json{{"device", id},
                                   {"job", job->kind},
                                   {"status", run.status},
                                   {"http_status", HttpStatusOf(run.status)}});
    if (upgrade && run.status == kExitOk) {
      hub_.Broadcast("changed", Json{{"device", id}, {"what", "firmware"}});
    }
  });

  std::unique_lock<std::mutex> lock(job->mutex);
  if (upgrade) {
    // The reply once the job has begun (its first line) or was refused.
    job->changed.wait_for(lock, kJobStartWait, [&] { return job->done || !job->lines.empty(); });
    // A first line with "job" shows that the work has begun. Otherwise, or when no line came in
    // time, the wait goes on without a limit until the job ends, and its last line is the reply.
    if (!job->lines.empty() && job->lines.front().contains("job")) {
      return JsonReply(202, job->lines.front());
    }
    job->changed.wait(lock, [&] { return job->done; });
    const Json last = job->lines.empty() ? Json{{"error", {{"message", "the job said nothing"}}}}
                                         : job->lines.back();
    return JsonReply(HttpStatusOf(job->status), last);
  }
  // A backup is a download: the reply once it is whole.
  job->changed.wait(lock, [&] { return job->done; });
  const int status = job->status;
  const Json last = job->lines.empty() ? Json() : job->lines.back();
  // The status and last line are copied first, so the file can be read without holding the job's
  // mutex and keeping State waiting.
  lock.unlock();
  std::error_code ec;
  if (status != kExitOk) {
    std::filesystem::remove(job->file, ec);
    return JsonReply(HttpStatusOf(status), last);
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadFileBytes(job->file.u8string(), kLargestFlash + kImageHeader);
  } catch (const ToolError& e) {
    std::filesystem::remove(job->file, ec);
    return Refusal(500, e.what());
  }
  std::filesystem::remove(job->file, ec);
  return Download(bytes, FileNameOf(slot.info.id) + "-firmware.zfb");
}

Reply Service::JobState(Slot& slot, bool abort) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard<std::mutex> lock(slot.jobMutex);
    job = slot.job;
  }
  if (!job) return Refusal(404, "no firmware job has run on this device");
  if (abort) {
    if (!job->State()["running"].get<bool>()) return Refusal(409, "the firmware job has ended");
    // Only asks for the end: the verb sees the flag when it next calls stopRequested. Hence the
    // 202, and an "aborting" mark that is in this reply but not in later states.
    job->abort = true;
    Json j = job->State();
    j["aborting"] = true;
    return JsonReply(202, j);
  }
  return JsonReply(200, job->State());
}

Reply Service::Preview(Slot& slot) {
  std::lock_guard<std::mutex> lock(slot.pictureMutex);
  std::string png;
  std::string why;
  const OpenDevice* device = slot.watch.get();
  if (device == nullptr || !snapshot::TakePng(*device, png, why)) {
    // When the device was never opened, TakePng is not called and why stays empty; the reason kept
    // by Start is given instead.
    return Refusal(502, why.empty() ? slot.note : why);
  }
  Reply r;
  r.contentType = "image/png";
  r.body = std::move(png);
  return r;
}

std::string Service::Metrics() {
  // One reading per slot in the order of slots_. A device without a handle keeps the defaults,
  // with up false, and so still has its place in the text.
  std::vector<DeviceReading> readings(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = *slots_[i];
    DeviceReading& r = readings[i];
    r.simulated = slot.info.simulated;
    if (slot.watch) {
      std::lock_guard<std::mutex> lock(slot.watchMutex);
      ReadDevice(slot.watch->handle(), slot.info.family, r);
      // The label text is made again only when the input type differs from the one it was made
      // for.
      if (r.hasInput && r.inputType != slot.inputFor) {
        slot.inputLabel = InputLabel(r);
        slot.inputFor = r.inputType;
      }
      // Widened before the shift, since shifting a 32-bit int by 32 is undefined. Model byte 3
      // with firmware value 0x0102 gives 0x300000102, so a change in either part makes the labels
      // anew.
      const std::uint64_t firmware = (std::uint64_t(r.modelByte) << 32) | r.firmwareValue;
      if (r.hasFirmware && firmware != slot.firmwareFor) {
        slot.firmwareLabels = FirmwareLabels(r);
        slot.firmwareFor = firmware;
      }
      r.inputLabel = &slot.inputLabel;
      r.firmwareLabels = &slot.firmwareLabels;
    }
    for (int k = 0; k < r.failures; ++k)
      CountError(slot.info.id, r.failed[k]);
  }
  MetricsCounters counters;
  {
    std::lock_guard<std::mutex> lock(errorsMutex_);
    for (const auto& e : exportErrors_) {
      // The failures are counted by device id but written by position, so each id is looked up
      // among the slots. A count whose id has no slot is left out.
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i]->info.id == e.first.first)
          counters.exportErrors[{i, e.first.second}] = e.second;
      }
    }
  }
  counters.liveStreams = hub_.Count();
  counters.liveLimit = hub_.Limit();
  return metrics_->Text(readings, counters);
}

}  // namespace zqpctl::serve
