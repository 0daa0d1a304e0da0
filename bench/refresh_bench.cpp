// What the app adds to one collector run: a menu refresh and a page command,
// each beside a raw run of the same collector, plus the menu model of a very
// large status.
//
//   refresh_bench [--collector PATH] [--runs N] [--large-status FILE]
//
// Prints one JSON object (milliseconds, medians over the runs) on standard
// output. The runs of the three paths are interleaved so that a change of
// machine load hits all of them alike. The fake desktop's queue plays the main
// loop, on this thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "collector/refresh.h"
#include "collector/runner.h"
#include "collector/status_menu.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/memory_secret_store.h"
#include "app/app.h"
#include "shell/bridge.h"
#include "shell/window_call_server.h"
#include "shell/window_channel.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Samples {
  std::vector<double> values;

  double quantile(double q) const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return 0;
    return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5)];
  }
  json summary() const {
    return {{"median_ms", quantile(0.5)}, {"p10_ms", quantile(0.1)}, {"p90_ms", quantile(0.9)},
            {"runs", values.size()}};
  }
};

// CPU time of the children waited for so far, in ms.
double children_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "refresh_bench: %s\n", text.c_str());
  std::exit(1);
}

// The demo collector keeps its state in a folder of its own: pair it there,
// so that `status --json` answers a whole paired status.
void prepare_demo_state(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  setenv("KESTROVE_DEMO_STATE", folder.c_str(), 1);
  kestrove::ProcessSpec pair = kestrove::collector_process({"pair-check"}, kestrove::StdinMode::kPipe);
  pair.input = R"({"serverUrl":"https://bench.example","token":"bench-token"})";
  if (!kestrove::run_process(pair).succeeded()) fail("the collector's pair-check failed");
}

std::string read_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) fail("cannot read " + path);
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// Runs the fake desktop's queue until `done` answers true.
void run_until(kestrove::FakeDesktop& desktop, const std::function<bool()>& done) {
  while (!done()) {
    if (desktop.wait_and_run(10000) == 0 && !done()) fail("the main-thread queue stayed empty for 10 s");
  }
}

struct Options {
  std::string collector = KESTROVE_DEMO_COLLECTOR;
  int runs = 41;
  std::string large_status;  // a status file (bench/large_status.py); none skips that part
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) fail("missing value after " + arg);
    if (arg == "--collector") {
      options.collector = argv[++i];
    } else if (arg == "--runs") {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--large-status") {
      options.large_status = argv[++i];
    } else {
      fail("unknown option " + arg);
    }
  }
  return options;
}

}  // namespace

// A page command's trip over the setup window's channel: the call framed
// and written by the window's end, read and answered at once by the app's
// end (a thread, as the app's main loop) with `answer`, the answer read
// back. What the channel adds to a command, without the main loops' own
// wake-ups.
json channel_round_trips(const json& answer, int runs) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fail("no socket pair");
  std::thread app_end([&] {
    kestrove::WindowCallServer server(
        [&](const std::string&, const json&, std::function<void(bool, json)> reply) {
          reply(true, answer);
          return true;
        });
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) return;
      server.received(std::string_view(buffer, static_cast<size_t>(n)));
      kestrove::OutgoingBuffer& out = server.outgoing();
      while (!out.empty()) {
        const ssize_t written = write(fds[0], out.pending().data(), out.pending().size());
        if (written <= 0) return;
        out.consume(static_cast<size_t>(written));
      }
    }
  });
  Samples trips;
  kestrove::FrameReader reader(kestrove::kMaxAppFrame);
  char buffer[65536];
  for (int i = 0; i < runs + 20; ++i) {  // the first 20 warm up
    const auto start = Clock::now();
    const std::string frame =
        *kestrove::encode_frame(kestrove::channel_call(i + 1, "collector_status", json::object()),
                                kestrove::kMaxWindowFrame);
    if (write(fds[1], frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) fail("channel write");
    bool answered = false;
    while (!answered) {
      const ssize_t n = read(fds[1], buffer, sizeof buffer);
      if (n <= 0) fail("channel read");
      reader.feed(std::string_view(buffer, static_cast<size_t>(n)), [&](kestrove::Result<json> message) {
        if (!message.ok()) fail("channel answer: " + message.failure());
        answered = true;
      });
    }
    if (i >= 20) trips.values.push_back(ms_since(start));
  }
  close(fds[1]);
  app_end.join();
  close(fds[0]);
  json out = trips.summary();
  out["answer_bytes"] = answer.dump().size();
  return out;
}

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  setenv(kestrove::kCollectorBinVariable, options.collector.c_str(), 1);
  const std::filesystem::path state =
      std::filesystem::temp_directory_path() / ("kestrove-bench-" + std::to_string(getpid()));
  prepare_demo_state(state);

  kestrove::FakeDesktop desktop;
  kestrove::MemorySecretStore secrets;
  kestrove::App app(desktop, secrets);
  if (desktop.create_tray_icon(kestrove::kTrayIconId, nullptr)) fail("the fake tray icon failed");

  const kestrove::ProcessSpec raw_spec = kestrove::collector_process({"status", "--json"}, kestrove::StdinMode::kNull);
  auto raw_run = [&] {
    if (!kestrove::run_process(raw_spec).succeeded()) fail("the collector's status --json failed");
  };
  auto refresh = [&] {
    kestrove::refresh_status(app, false);
    run_until(desktop, [&] { return !app.refresh_busy.load(); });
    if (!desktop.last_menu()->front().text.starts_with("●")) fail("the refresh did not show a paired status");
  };
  auto bridge = [&] {
    std::optional<kestrove::CommandAnswer> answer;
    if (!kestrove::dispatch_command(app, "collector_status", json::object(),
                                    [&answer](kestrove::CommandAnswer a) { answer = std::move(a); })) {
      fail("collector_status is not a command");
    }
    run_until(desktop, [&] { return answer.has_value(); });
    if (!answer->ok()) fail("collector_status failed: " + answer->failure());
  };

  Samples raw, refreshed, bridged;
  for (int i = 0; i < 3; ++i) {  // warm-up: page cache, first thread, first notice
    raw_run();
    refresh();
    bridge();
  }
  double collector_cpu_ms = 0;
  for (int i = 0; i < options.runs; ++i) {
    const double children_before = children_cpu_ms();
    auto start = Clock::now();
    raw_run();
    raw.values.push_back(ms_since(start));
    collector_cpu_ms += children_cpu_ms() - children_before;
    start = Clock::now();
    refresh();
    refreshed.values.push_back(ms_since(start));
    start = Clock::now();
    bridge();
    bridged.values.push_back(ms_since(start));
  }

  // The menu model of a very large status, from the collector's text.
  json large = nullptr;
  if (!options.large_status.empty()) {
    const std::string text = read_file(options.large_status);
    Samples parse, model;
    size_t entries = 0;
    for (int i = 0; i < std::max(5, options.runs / 4); ++i) {
      auto start = Clock::now();
      kestrove::StatusResult parsed = json::parse(text);
      parse.values.push_back(ms_since(start));
      start = Clock::now();
      kestrove::MenuModel menu = kestrove::status_menu_model(parsed, true);
      model.values.push_back(ms_since(start));
      entries = menu.size();
    }
    large = {{"bytes", text.size()}, {"menu_entries", entries}, {"parse", parse.summary()},
             {"menu_model", model.summary()}};
  }

  const kestrove::ProcessOutcome status = kestrove::run_process(raw_spec);
  const json channel = channel_round_trips(json::parse(status.out), options.runs * 4);

  std::filesystem::remove_all(state);
  json out = {
      {"channel_round_trip", channel},
      {"collector", options.collector},
      {"raw_status_run", raw.summary()},
      {"collector_cpu_ms_per_run", collector_cpu_ms / options.runs},
      {"refresh", refreshed.summary()},
      {"bridge_collector_status", bridged.summary()},
      {"refresh_overhead_ms", refreshed.quantile(0.5) - raw.quantile(0.5)},
      {"bridge_overhead_ms", bridged.quantile(0.5) - raw.quantile(0.5)},
      {"large_status", large},
  };
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}
