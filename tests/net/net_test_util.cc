/*
 * Implements the shared transfer-test helpers. A global environment makes the test thread the
 * registered UI loop and starts an io_thread with an I/O loop before any test runs. The helpers
 * reach the reference service over WinINet, both for control switches and for JSON records of
 * downloads and piece reads. Package URLs are signed from the current time, and RunUiLoop bounds
 * each run with a delayed quit task tagged by a generation counter.
 */
#include "tests/net/net_test_util.h"

#include <wininet.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>

#include "base/message_loop.h"
#include "base/task.h"
#include "base/thread.h"
#include "base/thread_table.h"
#include "sys/md5.h"
#include "sys/path_util.h"
#include "sys/string_util.h"
#include "tests/temp_folder.h"

namespace net_test {

namespace {

// Key prepended to the decimal timestamp before hashing in SignedPackageUrl.
constexpr char kSigningKey[] = "VelmoraDemoKey2026abcd";

// The test thread is ui_thread; io_thread runs the completion-port loop.
class LoopsEnvironment : public ::testing::Environment {
 public:
  // Runs once before all tests. The UI loop is created and registered first, then io_thread is
  // started with an I/O loop and registered, so fetchers posting to either thread find a loop.
  void SetUp() override {
    ui_loop_ = std::make_unique<base::MessageLoop>(base::MessageLoop::kLoopUi);
    base::RegisterThreadLoop(base::kThreadUi, ui_loop_.get());
    io_thread_.SetName("io_thread");
    base::ThreadOptions options;
    options.loop_kind = base::MessageLoop::kLoopIo;
    ASSERT_TRUE(io_thread_.Start(options));
    base::RegisterThreadLoop(base::kThreadIo, io_thread_.loop());
  }
  void TearDown() override {
    io_thread_.Stop();
    ui_loop_.reset();
  }

 private:
  std::unique_ptr<base::MessageLoop> ui_loop_;
  base::Thread io_thread_;
};

// Registering at static initialization installs the environment without a custom main; gtest takes
// ownership of the pointer.
const ::testing::Environment* const g_loops =
    ::testing::AddGlobalTestEnvironment(new LoopsEnvironment);

// Bumped by every bounded run, so a stale timeout task quits nothing.
int g_run_generation = 0;
bool g_timed_out = false;

// A timeout posted by an earlier run carries an older generation and returns here, so it cannot
// quit a later run or mark it timed out. Example: run 3 ends by its own Quit and the counter moves
// to 4; its timer then fires during run 5, and since 3 != 5 nothing happens.
void QuitIfCurrent(int generation) {
  if (generation != g_run_generation) return;
  g_timed_out = true;
  base::MessageLoop::Current()->Quit();
}

// An unset variable reads as empty, so ServicePort gives 0 (atoi of "") and SetUp's ASSERT_GT
// stops the test.
std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

}  // namespace

int ServicePort() { return atoi(Env("ORV_SERVICE_PORT").c_str()); }

std::string FixtureUnixPath(const std::string& name) {
  return Env("ORV_NET_FIXTURES") + "/" + name;
}

std::wstring FixtureWinePath(const std::string& name) {
  // Prefixing Z: turns the Unix fixture path into a drive path that the Windows file calls can
  // open.
  return L"Z:" + Utf8ToWide(FixtureUnixPath(name));
}

std::string ServiceUrl(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(ServicePort()) + path;
}

namespace {

// GET |path| on the service; false unless it answered 200.
bool GetFromService(const std::string& path, std::string* body) {
  HINTERNET internet = InternetOpenA("net_tests", INTERNET_OPEN_TYPE_DIRECT, nullptr,
                                     nullptr, 0);
  if (!internet) return false;
  bool ok = false;
  std::string url = ServiceUrl(path);
  HINTERNET request = InternetOpenUrlA(internet, url.c_str(), nullptr, 0,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
  if (request) {
    DWORD status = 0, size = sizeof(status);
    // The status is read before the body. The body is drained whatever the status, but it is only
    // appended when body is non-null, as in Control.
    ok = HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                        &size, nullptr) &&
         status == 200;
    char chunk[4096];
    DWORD read = 0;
    while (InternetReadFile(request, chunk, sizeof(chunk), &read) && read > 0) {
      if (body) body->append(chunk, read);
    }
    InternetCloseHandle(request);
  }
  InternetCloseHandle(internet);
  return ok;
}

}  // namespace

bool Control(const std::string& query) { return GetFromService("/_control?" + query, nullptr); }

namespace {

// Records of other kinds are skipped, missing numbers default to 0 and a non-string range becomes
// empty. Returns false on a non-200 answer or a body that is not a JSON array, leaving the vector
// cleared.
bool RecordsOfKind(const std::string& kind, std::vector<DownloadRecord>* downloads) {
  downloads->clear();
  std::string body;
  if (!GetFromService("/_records", &body)) return false;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value records;
  if (!reader->parse(body.data(), body.data() + body.size(), &records, nullptr) ||
      !records.isArray())
    return false;
  for (const Json::Value& record : records) {
    if (record.get("kind", "").asString() != kind) continue;
    DownloadRecord download;
    download.status = record.get("status", 0).asInt();
    download.bytes_sent = record.get("bytes_sent", 0).asInt64();
    download.start = record.get("start", 0).asInt64();
    const Json::Value& range = record["range"];
    download.range = range.isString() ? range.asString() : "";
    downloads->push_back(download);
  }
  return true;
}

}  // namespace

bool DownloadRecords(std::vector<DownloadRecord>* downloads) {
  return RecordsOfKind("download", downloads);
}

bool PieceRecords(std::vector<DownloadRecord>* pieces) { return RecordsOfKind("piece", pieces); }

bool ServeFixture(const std::string& name, const std::string& extra) {
  std::string query = "reset=1&package=" + FixtureUnixPath(name);
  if (!extra.empty()) query += "&" + extra;
  return Control(query);
}

std::string SignedPackageUrl(const std::string& name) {
  // The announced address has a port, so its signed path is empty.
  std::string t = std::to_string(static_cast<int32_t>(UnixTimeSeconds()));
  // The sign is the MD5 hex digest of the key followed by the decimal Unix seconds, and t carries
  // those same seconds.
  std::string sign = MD5(std::string(kSigningKey) + t).HexDigest();
  return ServiceUrl("/pkg/" + name) + "?sign=" + sign + "&t=" + t;
}

bool RunUiLoop(int timeout_ms) {
  int generation = ++g_run_generation;
  g_timed_out = false;
  base::MessageLoop* loop = base::MessageLoop::Current();
  // The millisecond timeout is multiplied by 1000 to get the delay in Ticks.
  loop->PostDelayed(MakeFunctionTask(&QuitIfCurrent, generation),
                    static_cast<base::Ticks>(timeout_ms) * 1000);
  loop->Run();
  // Bumping the counter again after Run returns turns this run's still-queued timeout task into a
  // no-op.
  ++g_run_generation;
  return !g_timed_out;
}

// Ends only by the timeout or an earlier Quit; its result is dropped.
void RunUiLoopFor(int ms) { RunUiLoop(ms); }

std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary | std::ios::ate);
  if (!in) return std::string();
  // Opening at the end makes tellg the file size. A missing file yields an empty string, the same
  // as an empty file.
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(&bytes[0], bytes.size());
  return bytes;
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring TempFolder(const std::wstring& name) {
  return testing_temp::MadeFolder(name);
}

}  // namespace net_test
