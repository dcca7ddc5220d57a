// zqpctl serve in the test's process, on the loopback interface, reached by
// an HTTP client: the API's documents against the verbs', changes seen by the
// next process and by other pages, the firmware job, the live updates, the
// metrics, and the security rules as a table of refusals that change nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "errors.h"
#include "http_client.h"
#include "interrupt.h"
#include "serve/service.h"
#include "serve/verb_runner.h"
#include "state/environment.h"
#include "support/test_support.h"
#include "tool.h"
#include "tool/run_tool.h"

namespace zqpctl::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Built before main, as a namespace-scope object, so it is there for the first test. The tests
// lean on state not carrying over from one to the next: one leaves sim:hd at brightness 42, while
// others expect 0 without setting it.
const zqp::test::StateFolderPerTest kStateFolders;

// What a separate `zqpctl --json ARGS` run prints: its own catalog, its
// devices from the state store.
Json Printed(std::vector<std::string> args, int* status = nullptr) {
  // The option goes in front of the verb. The vector is taken by value, so a caller's table row
  // keeps its own arguments and can be used again.
  args.insert(args.begin(), "--json");
  const ToolRun run = test::Zqpctl(args);
  if (status != nullptr) *status = run.status;
  return run.Document();
}

// Reads the value by a run of the tool and not over HTTP, so an assertion on it checks what
// reached the state store, whatever the service answers about itself. One control is named, so the
// answer's first element is that control.
int Brightness(const std::string& device) {
  const Json j = Printed({"get", "-d", device, "brightness"});
  return j["controls"][0]["value"].get<int>();
}

// The service is made by Start and not by SetUp, so that a test can first fill in options and
// auth_. Until Start has run, port is 0, token is empty and Change has nothing useful to send.
class Served : public ::testing::Test {
 protected:
  // Port and poll interval are set here whatever the caller passed. Port 0 lets the system pick a
  // free one, so the real number can be read only after the service has started. The session is
  // asked for with auth_, which must therefore be set before this call when the options hold an
  // access token.
  void Start(serve::ServiceOptions options = serve::ServiceOptions()) {
    options.port = 0;
    options.pollInterval = std::chrono::milliseconds(20);
    service_ = std::make_unique<serve::Service>(options);
    service_->Start();
    port = service_->Port();
    const Response session = Send(port, "GET", "/api/session", auth_);
    token = session.Document().value("session_token", std::string());
  }
  void SetUp() override {}
  void TearDown() override {
    // A test that ended before Start made the service has a null pointer here.
    if (service_) service_->Stop();
  }

  // The headers of a change the page makes.
  Headers Change(Headers more = {}) const {
    // The caller's headers come first and the page's own are appended, so a test can add one, such
    // as X-Confirm, without having to repeat the token and the origin.
    more.emplace_back("X-Session-Token", token);
    more.emplace_back("Origin", "http://127.0.0.1:" + std::to_string(port));
    for (const auto& a : auth_)
      more.push_back(a);
    return more;
  }

  std::unique_ptr<serve::Service> service_;
  // Sent with the session request and with each change built by Change. Empty unless a test
  // demands an access token.
  Headers auth_;
  std::uint16_t port = 0;
  std::string token;
};

// --- the API answers what the verbs print

TEST_F(Served, EveryReadIsTheVerbsDocument) {
  Start();
  struct Row {
    const char* path;
    std::vector<std::string> verb;
  };
  // The row with %3A names its device with an escaped colon, so it passes only if the service
  // decodes the path before it looks the device up.
  const Row rows[] = {
      {"/api/devices", {"list"}},
      {"/api/devices/sim:hd/info", {"info", "-d", "sim:hd"}},
      {"/api/devices/sim%3Azal/info", {"info", "-d", "sim:zal"}},
      {"/api/devices/sim:cvbs/signal", {"signal", "-d", "sim:cvbs"}},
      {"/api/devices/sim:hd/controls", {"get", "-d", "sim:hd"}},
      {"/api/devices/sim:usb/controls", {"get", "-d", "sim:usb"}},
      {"/api/devices/sim:zal/edid", {"edid", "get", "-d", "sim:zal"}},
      {"/api/devices/sim:hd/infoframes", {"infoframe", "-d", "sim:hd"}},
  };
  for (const Row& row : rows) {
    Response r = Send(port, "GET", row.path);
    // EXPECT and not ASSERT, here and below, so that one failing row does not hide the others; the
    // path in the message tells them apart.
    EXPECT_EQ(r.status, 200) << row.path << r.body;
    EXPECT_EQ(r.headers["content-type"], "application/json") << row.path;
    EXPECT_EQ(r.Document(), Printed(row.verb)) << row.path;
  }
  // A refusal is the verb's too, with its status.
  const Response edid = Send(port, "GET", "/api/devices/sim:cvbs/edid");
  int status = 0;
  // The run writes its exit status through the pointer, and the next line maps it to the expected
  // HTTP status by the service's own function. The 404 further down is written out as a number
  // instead.
  EXPECT_EQ(edid.Document(), Printed({"edid", "get", "-d", "sim:cvbs"}, &status));
  EXPECT_EQ(edid.status, serve::HttpStatusOf(status));
  EXPECT_EQ(Send(port, "GET", "/api/devices/sim:nope/info").status, 404);
}

TEST_F(Served, AChangeIsSetsAndTheNextProcessSeesIt) {
  Start();
  const Response set = Send(port, "PUT", "/api/devices/sim:hd/controls", Change(),
                            R"({"brightness": 42, "flip": "mirrored", "clip": [0, 0, 1280, 720]})");
  ASSERT_EQ(set.status, 200) << set.body;
  const Json controls = set.Document()["controls"];
  // The answer keeps the order of the body: brightness, flip, clip. Sorted by name, clip would
  // come second and the indexes below would be wrong. The size is asserted first because those
  // indexes rely on it.
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[0]["now"]["value"], 42);
  EXPECT_EQ(controls[1]["now"]["value_name"], "mirrored");
  EXPECT_EQ(controls[2]["kept"], true);
  EXPECT_EQ(Brightness("sim:hd"), 42);
  EXPECT_EQ(Printed({"get", "-d", "sim:hd", "flip"})["controls"][0]["value_name"], "mirrored");

  // Refused as `set` refuses it: nothing sent.
  const Response outside =
      Send(port, "PUT", "/api/devices/sim:hd/controls", Change(), R"({"brightness": 300})");
  // 300 is well-formed but above the limit of 127, which gives 422; the malformed bodies further
  // down give 400. Brightness must still be the 42 of the first change, not a clamped 127.
  EXPECT_EQ(outside.status, 422);
  EXPECT_THAT(outside.Document()["error"]["message"].get<std::string>(),
              HasSubstr("outside the device's range -128 to 127"));
  EXPECT_EQ(Brightness("sim:hd"), 42);
  // Names that are no control's, or that would be options.
  for (const char* body : {R"({"--sim-state": "x"})", R"({"": 1})", "[1]", "{}", "not json"}) {
    // Five kinds of body: a name spelled like an option, an empty name, an array, an object with
    // no members, and text that is not JSON.
    EXPECT_EQ(Send(port, "PUT", "/api/devices/sim:hd/controls", Change(), body).status, 400)
        << body;
  }
}

TEST_F(Served, PagesSeeEachOthersChangesAndTheSignalLive) {
  Start();
  // Both pages are connected before the first change, so each can be held to receiving it.
  EventReader first(port);
  EventReader second(port);
  ASSERT_EQ(first.Status(), 200);
  ASSERT_EQ(second.Status(), 200);
  // The present signal of every device, at once.
  EXPECT_FALSE(
      first.WaitFor("signal", [](const Json& d) { return d["device"] == "sim:zal"; }).is_null());

  // The change goes over a connection of its own, belonging to neither reader, so both have to
  // learn of it from the service.
  ASSERT_EQ(
      Send(port, "PUT", "/api/devices/sim:hd/controls", Change(), R"({"contrast": 100})").status,
      200);
  for (EventReader* page : {&first, &second}) {
    const Json changed =
        page->WaitFor("changed", [](const Json& d) { return d["device"] == "sim:hd"; });
    EXPECT_EQ(changed["what"], "controls");
  }

  // A signal played on the simulated card reaches both through the change
  // query the service watches.
  ASSERT_EQ(
      Send(port, "PUT", "/api/devices/sim:hd/signal", Change(), R"({"signal": "720p50"})").status,
      200);
  for (EventReader* page : {&first, &second}) {
    const Json signal = page->WaitFor("signal", [](const Json& d) {
      // Matching the device alone would not do: each page is sent the present signal on
      // connecting, and for sim:hd that is 1920 wide. Asking for 1280 passes over it and stops at
      // 720p50. The default of 0 covers a signal without a width.
      return d["device"] == "sim:hd" && d["signal"].value("width", 0) == 1280;
    });
    ASSERT_FALSE(signal.is_null());
    EXPECT_EQ(signal["signal"]["frame_rate"], 50.0);
  }
  EXPECT_EQ(Send(port, "GET", "/api/devices/sim:hd/signal").Document()["height"], 720);
  ASSERT_EQ(
      Send(port, "PUT", "/api/devices/sim:hd/signal", Change(), R"({"signal": "none"})").status,
      200);
  EXPECT_FALSE(first
                   .WaitFor("signal",
                            [](const Json& d) {
                              // Waits for the signal to be reported as absent, so the events of
                              // the earlier signals of the same device do not match.
                              return d["device"] == "sim:hd" && d["signal"]["present"] == false;
                            })
                   .is_null());
  EXPECT_EQ(
      Send(port, "PUT", "/api/devices/sim:hd/signal", Change(), R"({"signal": "wide"})").status,
      422);
}

TEST_F(Served, TheEdidIsDownloadedAndAnUploadChecked) {
  Start();
  Response bytes = Send(port, "GET", "/api/devices/sim:zal/edid.bin");
  ASSERT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.headers["content-type"], "application/octet-stream");
  // Two EDID blocks of 128 bytes. Asserted, since the test later changes byte 127 of this body and
  // uploads the whole of it as a valid EDID.
  ASSERT_EQ(bytes.body.size(), 256u);

  const Response put = Send(port, "PUT", "/api/devices/sim:hd/edid", Change(), bytes.body);
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(put.Document()["verified"], true);
  // Only the edid members are compared, as the two documents are about different devices. Equality
  // shows that sim:hd now holds the bytes read from sim:zal.
  EXPECT_EQ(Printed({"edid", "get", "-d", "sim:hd"})["edid"],
            Printed({"edid", "get", "-d", "sim:zal"})["edid"]);

  // The uploaded bytes are the ones just accepted for sim:hd, so the refusal comes from the device
  // and not from a check of the content. That is why it is 502, where the bad checksum below is
  // 422.
  const Response none = Send(port, "PUT", "/api/devices/sim:cvbs/edid", Change(), bytes.body);
  EXPECT_EQ(none.status, 502) << none.body;
  EXPECT_THAT(none.body, HasSubstr("the CVBS family has no EDID"));
  std::string bad = bytes.body;
  // The bytes of a block must add up to 0 modulo 256. One more in the last byte makes the sum 1,
  // and the cast lets 255 wrap to 0, so any starting value is spoiled.
  bad[127] = static_cast<char>(bad[127] + 1);  // the base block's checksum
  const Response checksum = Send(port, "PUT", "/api/devices/sim:zal/edid", Change(), bad);
  EXPECT_EQ(checksum.status, 422);
  EXPECT_THAT(checksum.body, HasSubstr("checksum"));
}

TEST_F(Served, AFirmwareJobRunsOncePerDeviceAndEveryPageFollowsIt) {
  Start();
  // Taken before the card is slowed down. The image is used again below, as the upgrade that fits
  // sim:hd and as the one that does not fit sim:zal.
  const Response backup = Send(port, "POST", "/api/devices/sim:hd/firmware/backup", Change());
  ASSERT_EQ(backup.status, 200) << backup.body;
  ASSERT_GT(backup.body.size(), 64u);
  EXPECT_EQ(backup.body.substr(0, 4), "ZFB1");

  // A card whose every call takes a while, so that the job is still on when
  // the others come.
  const auto slow = [this](int ms) {
    // Reaches the simulated card through the running service's own catalog, so the delay applies
    // to the calls the service makes.
    service_->Catalog()
        .Open("sim:hd", nullptr)
        ->simulated()
        ->Filter()
        .SetCallDelay(std::chrono::milliseconds(ms));
  };
  slow(3);
  // Connected before the job is started, so that its progress can be followed from the beginning.
  EventReader page(port);
  ASSERT_EQ(page.Status(), 200);
  // Without its confirmation, nothing starts.
  EXPECT_EQ(
      Send(port, "POST", "/api/devices/sim:hd/firmware/upgrade", Change(), backup.body).status,
      428);
  // The same request as the one before plus X-Confirm, so the header alone makes the difference
  // between 428 and 202. The answer comes when the job has started, not when it is over.
  const Response started = Send(port, "POST", "/api/devices/sim:hd/firmware/upgrade",
                                Change({{"X-Confirm", "upgrade"}}), backup.body);
  ASSERT_EQ(started.status, 202) << started.body;
  EXPECT_EQ(started.Document()["job"], "upgrade");
  EXPECT_EQ(started.Document()["checks"][0]["match"], true);

  // The second page is told, and nothing else changes the device meanwhile.
  const Response second = Send(port, "POST", "/api/devices/sim:hd/firmware/upgrade",
                               Change({{"X-Confirm", "upgrade"}}), backup.body);
  // Sent while the job is on. This answer and the one before it are kept and compared only after
  // the job has ended.
  const Response set =
      Send(port, "PUT", "/api/devices/sim:hd/controls", Change(), R"({"brightness": 5})");
  // Progress comes as the job's callback gives it, up to the end.
  EXPECT_FALSE(page.WaitFor(
                       "job",
                       [](const Json& d) {
                         // Not every line has a stage, so a missing one reads as an empty string
                         // and does not match.
                         return d["device"] == "sim:hd" &&
                                d["line"].value("stage", std::string()) == "done";
                       },
                       std::chrono::seconds(60))
                   .is_null());
  const Json end = page.WaitFor("job_end", [](const Json& d) { return d["device"] == "sim:hd"; });
  // The second upgrade is turned away with the running job's description, from which a page can
  // show what is going on. The change of brightness meets the same 409.
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.Document()["job"]["job"], "upgrade");
  EXPECT_EQ(set.status, 409);
  EXPECT_EQ(end["status"], 0);
  // The job's record can still be read after its end: running is false and the lines are kept, the
  // last of them with the result. The check for emptiness must come before back().
  const Json state = Send(port, "GET", "/api/devices/sim:hd/firmware/job").Document();
  EXPECT_EQ(state["running"], false);
  ASSERT_FALSE(state["lines"].empty());
  EXPECT_EQ(state["lines"].back()["result"], "completed");

  // Aborted as Ctrl-C aborts it: programming goes on, verification is skipped.
  ASSERT_EQ(Send(port, "POST", "/api/devices/sim:hd/firmware/upgrade",
                 Change({{"X-Confirm", "upgrade"}}), backup.body)
                .status,
            202);
  // 202 means that the abort was accepted, not that the job has stopped; the end is reported by
  // the job_end event awaited next.
  const Response abort = Send(port, "DELETE", "/api/devices/sim:hd/firmware/job", Change());
  EXPECT_EQ(abort.status, 202) << abort.body;
  EXPECT_EQ(abort.Document()["aborting"], true);
  // The wait above took the first job's job_end, so this one belongs to the aborted job. The first
  // had status 0, this one has the exit status of an interrupted run.
  const Json aborted = page.WaitFor(
      "job_end", [](const Json& d) { return d["device"] == "sim:hd"; }, std::chrono::seconds(60));
  EXPECT_EQ(aborted["status"], kExitInterrupted);
  const Json after = Send(port, "GET", "/api/devices/sim:hd/firmware/job").Document();
  EXPECT_EQ(after["lines"].back()["result"], "interrupted");
  // Takes the delay away again, now that no job has to be kept running.
  slow(0);

  // An image for another device is refused by the same checks as the tool's.
  const Response other = Send(port, "POST", "/api/devices/sim:zal/firmware/upgrade",
                              Change({{"X-Confirm", "upgrade"}}), backup.body);
  EXPECT_EQ(other.status, 422) << other.body;
  EXPECT_THAT(other.body, HasSubstr("the upgrade was not started"));
  // The refused upgrade left no job on sim:zal, so there is nothing to abort and the answer is
  // 409, not 202.
  EXPECT_EQ(Send(port, "DELETE", "/api/devices/sim:zal/firmware/job", Change()).status, 409);
}

TEST_F(Served, MetricsHoldASeriesOfEachDeviceThatFollowsTheDevice) {
  Start();
  std::string metrics = Send(port, "GET", "/metrics").body;
  for (const char* id : {"sim:cvbs", "sim:hd", "sim:zal", "sim:usb"}) {
    // Matches only up to the closing quote of the device label, since the labels after it differ
    // from device to device.
    EXPECT_THAT(metrics, HasSubstr(std::string("zqp_signal_present{device=\"") + id + "\""));
  }
  // The line break after the number is part of the match: without it, a value such as 19200 would
  // pass as well.
  EXPECT_THAT(metrics,
              HasSubstr("zqp_signal_width{device=\"sim:hd\",family=\"HD\",name=\"simulated "
                        "HD capture card with an HDMI input\"} 1920\n"));
  // The version is given as a label and as one number, a byte for each part: 1 * 65536 + 2 * 256 +
  // 3 = 66051.
  EXPECT_THAT(metrics, HasSubstr("zqp_firmware_version{device=\"sim:hd\",family=\"HD\",name=\""
                                 "simulated HD capture card with an HDMI input\",version=\"1.2.3\","
                                 "model_byte=\"0x21\"} 66051\n"));
  ASSERT_EQ(
      Send(port, "PUT", "/api/devices/sim:hd/signal", Change(), R"({"signal": "none"})").status,
      200);
  // With the signal gone the series must stay and read 0. They must neither vanish nor keep the
  // last width of 1920.
  metrics = Send(port, "GET", "/metrics").body;
  EXPECT_THAT(metrics, HasSubstr("zqp_signal_present{device=\"sim:hd\",family=\"HD\",name=\""
                                 "simulated HD capture card with an HDMI input\"} 0\n"));
  EXPECT_THAT(metrics, HasSubstr("zqp_signal_width{device=\"sim:hd\",family=\"HD\",name=\""
                                 "simulated HD capture card with an HDMI input\"} 0\n"));
  // An export that fails is counted, once a failure.
  EXPECT_THAT(metrics, Not(HasSubstr("zqp_export_errors_total{device=\"sim:hd\"")));
  // The answer is not looked at. The request is there for the failing export call it causes, which
  // the next reading must count as exactly 1.
  Send(port, "PUT", "/api/devices/sim:hd/controls", Change(), R"({"sampling_phase": 3})");
  EXPECT_THAT(
      Send(port, "GET", "/metrics").body,
      HasSubstr(
          "zqp_export_errors_total{device=\"sim:hd\",family=\"HD\",name=\"simulated "
          "HD capture card with an HDMI input\",export=\"ZQPHD_GetSamplingPhaseRange\"} 1\n"));
}

// --- security: each refusal with its status, and the device as it was

struct Refused {
  // Names the row in a failure's message.
  const char* what;
  const char* method;
  std::string target;
  Headers headers;  // beside the page's own unless `bare`
  std::string body;
  int status;
  // When true, only the row's own headers are sent, without the page's token and origin, so a row
  // can leave one of them out or give a different one. It stands last with a default, so the other
  // rows need not mention it.
  bool bare = false;
};

TEST_F(Served, RefusalsChangeNothing) {
  Start();
  const std::string self = "http://127.0.0.1:" + std::to_string(port);
  // A file a backup's query names, in the test's own folder.
  const zqp::test::TempDir dir;
  const std::filesystem::path named = std::filesystem::u8path(dir.File("backup"));
  // 99 is within the range and differs from the starting 0, so a change that slipped through would
  // show.
  const std::string set = R"({"brightness": 99})";
  // Each row is meant to be wrong in one respect. The cross-origin row carries the right token,
  // and the oversized body begins with a valid brightness. 257 bytes is one more than the 256-byte
  // EDID accepted in another test.
  const std::vector<Refused> rows = {
      {"a foreign Host", "GET", "/api/devices", {{"Host", "evil.example"}}, "", 403, true},
      {"a foreign Host on a change",
       "PUT",
       "/api/devices/sim:hd/controls",
       {{"Host", "evil.example:" + std::to_string(port)}},
       set,
       403},
      {"another port", "GET", "/metrics", {{"Host", "127.0.0.1:1"}}, "", 403, true},
      {"a cross-origin change",
       "PUT",
       "/api/devices/sim:hd/controls",
       {{"X-Session-Token", token}, {"Origin", "http://evil.example"}},
       set,
       403,
       true},
      {"a cross-site fetch",
       "PUT",
       "/api/devices/sim:hd/controls",
       {{"X-Session-Token", token}, {"Sec-Fetch-Site", "cross-site"}},
       set,
       403,
       true},
      {"no session token",
       "PUT",
       "/api/devices/sim:hd/controls",
       {{"Origin", self}},
       set,
       403,
       true},
      {"a wrong session token",
       "PUT",
       "/api/devices/sim:hd/controls",
       {{"Origin", self}, {"X-Session-Token", std::string(64, '0')}},
       set,
       403,
       true},
      {"a body larger than a control change",
       "PUT",
       "/api/devices/sim:hd/controls",
       {},
       "{\"brightness\": 99, \"x\": \"" + std::string(20000, 'a') + "\"}",
       413},
      {"an EDID of 257 bytes", "PUT", "/api/devices/sim:hd/edid", {}, std::string(257, '\0'), 413},
      {"a file name in the query",
       "POST",
       "/api/devices/sim:hd/firmware/backup?file=" + named.generic_u8string(),
       {},
       "",
       400},
      {"a query of a read", "GET", "/api/devices/sim:hd/info?path=/etc/passwd", {}, "", 400},
      {"a path of the machine", "GET", "/../../etc/passwd", {}, "", 404},
      {"an escaped path", "GET", "/api/devices/..%2F..%2Fetc%2Fpasswd/info", {}, "", 404},
      {"an unknown call", "PUT", "/api/devices/sim:hd/file", {}, "/etc/passwd", 404},
  };
  for (const Refused& row : rows) {
    Headers headers = row.bare ? row.headers : Change(row.headers);
    // A Host given replaces the client's own.
    const Response r = Send(port, row.method, row.target, headers, row.body);
    EXPECT_EQ(r.status, row.status) << row.what << ": " << r.body;
    // Read after every row, not once at the end, so a failure names the refusal that let a change
    // through.
    EXPECT_EQ(Brightness("sim:hd"), 0) << row.what;
  }
  EXPECT_FALSE(std::filesystem::exists(named));

  // An upgrade larger than any flash is refused on its header alone.
  bool closed = false;
  // Announces 999999999 bytes and sends none of them, so a 413 can only come from the header. The
  // piece size of 1 << 20 is larger than the request, which therefore goes out at once.
  const std::string huge =
      Raw(port,
          "POST /api/devices/sim:hd/firmware/upgrade HTTP/1.1\r\nHost: 127.0.0.1:" +
              std::to_string(port) + "\r\nOrigin: " + self + "\r\nX-Session-Token: " + token +
              "\r\nX-Confirm: upgrade\r\nContent-Length: 999999999\r\n\r\n",
          1 << 20, std::chrono::milliseconds(0), std::chrono::seconds(10), closed);
  EXPECT_THAT(huge, HasSubstr("HTTP/1.1 413"));
  // The job document has no job member when none was started, so the confirmed upgrade above did
  // not begin one.
  EXPECT_FALSE(Send(port, "GET", "/api/devices/sim:hd/firmware/job").Document().contains("job"));
}

TEST_F(Served, SlowAndIdleClientsAreLetGo) {
  serve::ServiceOptions options;
  // The request line alone has 41 characters. At one byte every 100 ms it needs about 4 s, far
  // beyond 300 ms, so the header cannot be complete in time.
  options.limits.headerTimeout = std::chrono::milliseconds(300);
  options.limits.idleTimeout = std::chrono::milliseconds(300);
  Start(options);
  // A complete and valid change with the right token; the length of 18 is that of the body. Sent
  // at normal speed it would set brightness to 99, so the 0 read below shows that it was cut off.
  const std::string request =
      "PUT /api/devices/sim:hd/controls HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nX-Session-Token: " + token + "\r\nContent-Length: 18\r\n\r\n{\"brightness\": 99}";
  // A byte every 100 ms: the header is not whole when its time is up.
  bool closed = false;
  const auto start = std::chrono::steady_clock::now();
  const std::string slow =
      Raw(port, request, 1, std::chrono::milliseconds(100), std::chrono::seconds(10), closed);
  EXPECT_TRUE(closed);
  // Below the 10 s given to Raw, so the end came from the service closing the connection and not
  // from the client giving up.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_THAT(slow, Not(HasSubstr("200 OK")));
  EXPECT_EQ(Brightness("sim:hd"), 0);
  // A connection that says nothing.
  const std::string idle =
      Raw(port, "", 1, std::chrono::milliseconds(0), std::chrono::seconds(10), closed);
  EXPECT_TRUE(closed);
  // An idle connection is closed without any answer, not even an error.
  EXPECT_TRUE(idle.empty());
}

TEST_F(Served, LiveUpdatesAreBounded) {
  serve::ServiceOptions options;
  options.liveLimit = 2;
  Start(options);
  // Held by pointer so that this page can be closed in the middle of the test while the second
  // stays connected.
  auto first = std::make_unique<EventReader>(port);
  EventReader second(port);
  ASSERT_EQ(first->Status(), 200);
  ASSERT_EQ(second.Status(), 200);
  EventReader third(port);
  EXPECT_EQ(third.Status(), 503);
  first.reset();  // a page goes: its room is given to the next
  bool admitted = false;
  // The service may notice the closed connection only after a while, so the next page tries up to
  // 100 times with 20 ms between, about 2 s of waiting in all.
  for (int i = 0; i < 100 && !admitted; ++i) {
    // Lives for one round only: a refused reader is gone before the next try, and the admitted one
    // gives its place back as well.
    EventReader next(port);
    admitted = next.Status() == 200;
    if (!admitted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(admitted);
  // A page of another site opens none.
  EventReader foreign(port, {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.Status(), 403);
}

TEST_F(Served, TheAccessTokenIsAskedForEveryRequest) {
  serve::ServiceOptions options;
  options.accessToken = "an access token of this test, long enough";
  // Must be set before Start, whose session request would otherwise be refused and leave the
  // session token empty.
  auth_ = {{"Authorization", "Bearer an access token of this test, long enough"}};
  Start(options);
  ASSERT_FALSE(token.empty());
  struct Row {
    const char* what;
    Headers headers;
    int status;
  };
  const std::vector<Row> rows = {
      {"no token", {}, 401},
      {"a wrong token", {{"Authorization", "Bearer an access token of another"}}, 401},
      {"a token in another scheme", {{"Authorization", "Basic YWJj"}}, 401},
      {"a wrong sign-in cookie", {{"Cookie", "zqp_sign_in=0123"}}, 401},
      {"the token", auth_, 200},
  };
  for (const Row& row : rows) {
    // Both the API and the metrics are asked with the same headers, so neither can be left open
    // while the other is guarded.
    EXPECT_EQ(Send(port, "GET", "/api/devices", row.headers).status, row.status) << row.what;
    EXPECT_EQ(Send(port, "GET", "/metrics", row.headers).status, row.status) << row.what;
  }
  // The session token is right here, but it does not stand in for the access token: the answer is
  // 401 and brightness stays as it was.
  EXPECT_EQ(Send(port, "PUT", "/api/devices/sim:hd/controls", {{"X-Session-Token", token}},
                 R"({"brightness": 99})")
                .status,
            401);
  EXPECT_EQ(Brightness("sim:hd"), 0);
  // The page itself, which asks for the token.
  EXPECT_EQ(Send(port, "GET", "/").status, 200);

  // Signing in: the token in the body once, a cookie that stands for it after.
  EXPECT_EQ(Send(port, "POST", "/api/sign-in", {}, "a wrong one").status, 401);
  Response in = Send(port, "POST", "/api/sign-in", {}, "an access token of this test, long enough");
  ASSERT_EQ(in.status, 200);
  const std::string cookie = in.headers["set-cookie"];
  EXPECT_THAT(cookie, HasSubstr("HttpOnly"));
  EXPECT_THAT(cookie, HasSubstr("SameSite=Strict"));
  EXPECT_THAT(cookie, Not(HasSubstr("access token")));
  // A client sends back only the name and value. Everything from the first semicolon on is
  // attributes for the browser and must not go into the Cookie header.
  const std::string pair = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(Send(port, "GET", "/api/devices", {{"Cookie", pair}}).status, 200);
}

// --- the verb

TEST(ServeVerb, BeyondLoopbackOnlyWithAPrivateTokenAndCtrlCEndsWith130) {
  zqp::test::TempDir dir;
  const std::string tokenFile = dir.File("token");
  std::ostringstream out;
  std::ostringstream err;
  std::atomic<int> status{-1};
  // RunTool does not return while the service is listening, so it needs a thread of its own. The
  // test ends it with RequestInterrupt further down.
  std::thread run([&] {
    const char* argv[] = {"zqpctl",    "--json",       "serve",          "--listen",
                          "0.0.0.0:0", "--token-file", tokenFile.c_str()};
    status = RunTool(7, argv, out, err);
  });
  std::string first;
  for (int i = 0; i < 500 && first.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string text = out.str();
    if (text.find('\n') != std::string::npos) first = text.substr(0, text.find('\n'));
  }
  // With exceptions turned off, text that is not JSON gives a discarded value. That is no object,
  // so the assertion fails and prints both outputs.
  const Json started = Json::parse(first, nullptr, false);
  ASSERT_TRUE(started.is_object()) << out.str() << err.str();
  EXPECT_EQ(started["token_file"], tokenFile);
  // The folder is new and empty, so the verb had to make the token file itself.
  EXPECT_EQ(started["token_made"], true);
  // The command line asked for port 0, so the number really in use is known only from this
  // document.
  const std::uint16_t port = started["port"].get<std::uint16_t>();
  std::ifstream file(tokenFile);
  std::string secret;
  std::getline(file, secret);
  ASSERT_EQ(secret.size(), 64u);
#ifndef _WIN32
  // The mask leaves just the permission bits. They must be exactly read and write for the owner,
  // 0600.
  EXPECT_EQ(std::filesystem::status(tokenFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  EXPECT_EQ(Send(port, "GET", "/metrics").status, 401);
  EXPECT_EQ(Send(port, "GET", "/metrics", {{"Authorization", "Bearer " + secret}}).status, 200);

  // The order matters: the interrupt ends the service, join waits for RunTool to return, and only
  // then is the exit status there to compare.
  RequestInterrupt();  // as Ctrl-C
  run.join();
  EXPECT_EQ(status, kExitInterrupted);
  EXPECT_THAT(out.str() + err.str(), Not(HasSubstr(secret)));
  EXPECT_EQ(Send(port, "GET", "/metrics").status, 0);  // nobody listens

  // A token file others may read is refused.
#ifndef _WIN32
  std::filesystem::permissions(tokenFile, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  // A loopback address this time, so the refusal is due to the file's permissions and not to the
  // address. The call is made without a thread, as it is expected to return at once with a usage
  // error.
  const char* again[] = {"zqpctl",      "serve",        "--listen",
                         "127.0.0.1:0", "--token-file", tokenFile.c_str()};
  std::ostringstream out2;
  std::ostringstream err2;
  EXPECT_EQ(RunTool(6, again, out2, err2), kExitUsage);
  EXPECT_THAT(err2.str(), HasSubstr("may be read by others"));
#endif
}

}  // namespace
}  // namespace zqpctl::test
