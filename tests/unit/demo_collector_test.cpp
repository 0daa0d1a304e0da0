// The demo collector, run as a program with its own state folder: every
// subcommand the app relies on, its failures, and that no token is kept.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace kestrove {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Environment changes for one run: a value to set, or nullopt to remove.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One started run of the demo collector: its process and its output files.
struct Started {
  pid_t pid = -1;
  fs::path out;
  fs::path err;
};

// Starts the demo collector with `args`; standard input comes from a file
// holding `input`, or from the null device when there is none. Standard
// output and error go to files, so nothing can block on a full pipe.
Started start_demo(const fs::path& io_folder, const std::vector<std::string>& args,
                   const std::optional<std::string>& input, const EnvChanges& env) {
  static int serial = 0;
  std::string stem = (io_folder / ("run-" + std::to_string(++serial))).string();
  Started run{-1, stem + ".out", stem + ".err"};
  std::string stdin_path = "/dev/null";
  if (input) {
    stdin_path = stem + ".in";
    write_file(stdin_path, *input);
  }

  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : env) {
    if (value) variables[name] = *value;
    else variables.erase(name);
  }
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : variables) env_texts.push_back(name + "=" + value);

  std::vector<std::string> argv_texts = {KESTROVE_DEMO_COLLECTOR};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
  };
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int error = posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << "could not start " << argv[0];
  if (error != 0) run.pid = -1;
  return run;
}

Outcome finish_demo(const Started& run) {
  Outcome outcome;
  int status = 0;
  if (run.pid > 0 && waitpid(run.pid, &status, 0) == run.pid && WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  }
  outcome.out = read_file(run.out);
  outcome.err = read_file(run.err);
  return outcome;
}

// A member counts as set when present and not null, false, 0 or "".
bool is_set(const json& object, const char* name) {
  if (!object.is_object() || !object.contains(name)) return false;
  const json& v = object[name];
  return !(v.is_null() || v == false || v == 0 || v == "");
}

const json& service_record(const json& status, const std::string& id) {
  static const json kNone;
  for (const json& record : status["server"]["services"]) {
    if (record["id"] == id) return record;
  }
  ADD_FAILURE() << "no service " << id;
  return kNone;
}

// Whether `text` is `shape` with each '0' standing for any digit.
bool has_shape(const std::string& text, std::string_view shape) {
  return std::equal(text.begin(), text.end(), shape.begin(), shape.end(), [](char t, char s) {
    return s == '0' ? std::isdigit(static_cast<unsigned char>(t)) != 0 : t == s;
  });
}

const std::vector<std::string> kServiceIds = {"svc_atlas_corvid", "svc_atlas_skiff",
                                              "svc_borealis_tessera", "svc_borealis_corvid"};

std::string configuration(const std::string& service_id, const json& account_ref,
                          const json& resource_ref, const json& resource_name) {
  return json{{"accountRef", account_ref},
              {"resourceName", resource_name},
              {"resourceRef", resource_ref},
              {"serviceId", service_id},
              {"url", nullptr}}
      .dump();
}

class DemoCollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/demo-collector-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    state_ = root_ / "state";
    io_ = root_ / "io";
    fs::create_directory(io_);
  }
  void TearDown() override { fs::remove_all(root_); }

  Outcome run(const std::vector<std::string>& args, const std::optional<std::string>& input = {},
              EnvChanges env = {}) {
    env.try_emplace("KESTROVE_DEMO_STATE", state_.string());
    return finish_demo(start_demo(io_, args, input, env));
  }

  // A successful run whose standard output is one JSON value and a newline.
  json run_json(const std::vector<std::string>& args, const std::optional<std::string>& input = {}) {
    Outcome outcome = run(args, input);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.out.ends_with('\n') && outcome.out.find('\n') == outcome.out.size() - 1)
        << outcome.out;
    json value = json::parse(outcome.out, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << outcome.out;
    return value;
  }

  // A failed run: non-zero exit, nothing on standard output, one line on error.
  void expect_failure(const Outcome& outcome, const std::string& message) {
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, message + "\n");
  }

  json status() { return run_json({"status", "--json"}); }

  void pair() {
    run_json({"pair-check"}, R"({"serverUrl":"https://dash.example.com","token":"collector-token"})");
  }

  fs::path root_;
  fs::path state_;
  fs::path io_;
};

TEST_F(DemoCollectorTest, VersionLine) {
  Outcome outcome = run({"--version"});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "kestrove-collector (demo) 0.1.0\n");
}

TEST_F(DemoCollectorTest, StatusBeforePairingAsksForPairing) {
  json s = status();
  EXPECT_EQ(s["ok"], false);
  ASSERT_TRUE(s["server"].is_object());
  EXPECT_TRUE(s["server"]["collector"].is_string());
  EXPECT_FALSE(s["server"]["collector"].get<std::string>().empty());
  EXPECT_FALSE(is_set(s["server"], "checked"));
  EXPECT_FALSE(is_set(s["server"], "ok"));
  EXPECT_FALSE(s["server"].contains("services"));
  EXPECT_FALSE(s.contains("lastRun"));
  ASSERT_TRUE(s["config"].is_object());
  EXPECT_FALSE(s["config"].contains("serverUrl"));
}

TEST_F(DemoCollectorTest, PairCheckNormalisesAndRemembersTheAddress) {
  struct Case {
    std::string url;
    std::string saved;
  };
  const std::vector<Case> cases = {
      {"https://dash.example.com", "https://dash.example.com"},
      {"HTTPS://Dash.Example.COM/", "https://dash.example.com"},
      {"  https://Dash.example.com:8443/Team/Costs//\n", "https://dash.example.com:8443/Team/Costs"},
      {"https://dash.example.com/?q=/", "https://dash.example.com/?q=/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    json request = {{"serverUrl", c.url}, {"token", " collector-token "}};
    EXPECT_EQ(run_json({"pair-check"}, request.dump()), json({{"serverUrl", c.saved}}));
    json s = status();
    EXPECT_EQ(s["config"]["serverUrl"], c.saved);
    EXPECT_TRUE(is_set(s["server"], "checked"));
  }
}

TEST_F(DemoCollectorTest, PairCheckRefusesBadInput) {
  struct Case {
    std::string input;
    std::string message;
  };
  const std::string kShape =
      "The pairing details must be a JSON object with the strings serverUrl and token.";
  const std::vector<Case> cases = {
      {R"({"serverUrl":"http://dash.example.com","token":"t"})",
       "The website URL must start with https://."},
      {R"({"serverUrl":"dash.example.com","token":"t"})", "The website URL must start with https://."},
      {R"({"serverUrl":"https:///costs","token":"t"})", "The website URL has no host name."},
      {R"({"serverUrl":"https://me:secret@dash.example.com","token":"t"})",
       "The website URL must not contain a user name or password."},
      {R"({"serverUrl":"https://dash example.com","token":"t"})",
       "The website URL must not contain spaces."},
      {R"({"serverUrl":"https://dash.example.com","token":" \n "})", "The collector token is empty."},
      {R"({"serverUrl":"https://dash.example.com","token":"bad"})",
       "The dashboard refused this collector token."},
      {R"({"serverUrl":"https://dash.example.com"})", kShape},
      {R"({"serverUrl":7,"token":"t"})", kShape},
      {R"(["https://dash.example.com","t"])", kShape},
      {"not json", "The input is not valid JSON."},
      {"", "The input is not valid JSON."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    expect_failure(run({"pair-check"}, c.input), c.message);
  }
  EXPECT_FALSE(is_set(status()["server"], "checked"));
}

TEST_F(DemoCollectorTest, StatusAfterPairingListsEveryServiceWithTheMembersTheAppReads) {
  pair();
  json s = status();
  EXPECT_EQ(s["ok"], true);
  EXPECT_EQ(s["server"]["ok"], true);
  EXPECT_EQ(s["server"]["checked"], true);
  EXPECT_EQ(s["config"]["serverUrl"], "https://dash.example.com");
  EXPECT_FALSE(s.contains("lastRun"));
  EXPECT_EQ(s["actions"], json::parse(R"([{"message":"Connect 4 services in project setup"}])"));

  ASSERT_TRUE(s["server"]["services"].is_array());
  std::vector<std::string> ids;
  std::set<std::string> projects;
  for (const json& record : s["server"]["services"]) {
    SCOPED_TRACE(record.dump());
    ids.push_back(record["id"].get<std::string>());
    EXPECT_TRUE(record["product"]["id"].is_string());
    EXPECT_TRUE(record["product"]["name"].is_string());
    projects.insert(record["product"]["name"].get<std::string>());
    EXPECT_TRUE(record["vendorName"].is_string());
    EXPECT_TRUE(record["connector"].is_string());
    EXPECT_TRUE(record["tokenUrl"].get<std::string>().starts_with("https://"));
    EXPECT_EQ(record["mappingComplete"], false);
    EXPECT_FALSE(record.contains("label"));
  }
  EXPECT_EQ(ids, kServiceIds);
  EXPECT_EQ(projects, (std::set<std::string>{"Atlas", "Borealis"}));
  // Only the vendor whose token counts as saved from the start is satisfied.
  for (const std::string& id : kServiceIds) {
    SCOPED_TRACE(id);
    EXPECT_EQ(is_set(service_record(s, id), "satisfiedBy"), id == "svc_atlas_skiff");
  }
  EXPECT_EQ(service_record(s, "svc_atlas_skiff")["satisfiedBy"], "KESTROVE_SKIFF_TOKEN");
}

TEST_F(DemoCollectorTest, DiscoverRefusals) {
  expect_failure(run({"discover", "svc_atlas_corvid"}, "sk-1"), "Not paired yet.");
  pair();
  struct Case {
    std::string service;
    std::optional<std::string> token;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"svc_nope", "sk-1", "The dashboard has no such service."},
      {"svc_atlas_corvid", std::nullopt, "No saved token for Corvid. Paste a token first."},
      {"svc_atlas_corvid", " \n\t", "No saved token for Corvid. Paste a token first."},
      {"svc_borealis_tessera", "bad", "The token was refused by Tessera."},
      {"svc_borealis_tessera", " bad\n", "The token was refused by Tessera."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service + " " + c.token.value_or("<none>"));
    expect_failure(run({"discover", c.service}, c.token), c.message);
  }
  json s = status();
  EXPECT_FALSE(service_record(s, "svc_atlas_corvid").contains("satisfiedBy"));
  EXPECT_FALSE(service_record(s, "svc_borealis_tessera").contains("satisfiedBy"));
}

TEST_F(DemoCollectorTest, DiscoverWithATokenNamesTheCredentialAndSatisfiesTheVendor) {
  pair();
  json found = run_json({"discover", "svc_atlas_corvid"}, " sk-live-1\n");
  EXPECT_EQ(found["secretName"], "KESTROVE_CORVID_TOKEN");
  EXPECT_TRUE(is_set(found, "identity"));
  // Two accounts: one with two projects, one with none.
  ASSERT_EQ(found["accounts"].size(), 2u);
  EXPECT_EQ(found["accounts"][0]["resources"].size(), 2u);
  EXPECT_EQ(found["accounts"][1]["resources"], json::array());
  for (const json& account : found["accounts"]) {
    EXPECT_TRUE(account["id"].is_string() && account["name"].is_string());
    for (const json& resource : account["resources"]) {
      EXPECT_TRUE(resource["id"].is_string() && resource["name"].is_string());
      EXPECT_TRUE(resource["url"].get<std::string>().starts_with("https://"));
    }
  }

  // Both services of the vendor are now satisfied, and the other one can be
  // discovered with the saved token.
  json s = status();
  EXPECT_EQ(service_record(s, "svc_atlas_corvid")["satisfiedBy"], "KESTROVE_CORVID_TOKEN");
  EXPECT_EQ(service_record(s, "svc_borealis_corvid")["satisfiedBy"], "KESTROVE_CORVID_TOKEN");
  json again = run_json({"discover", "svc_borealis_corvid"});
  found.erase("secretName");
  EXPECT_EQ(again, found);
}

TEST_F(DemoCollectorTest, DiscoverWithoutATokenUsesAVendorSavedFromTheStart) {
  pair();
  json found = run_json({"discover", "svc_atlas_skiff"});
  EXPECT_FALSE(found.contains("secretName"));
  ASSERT_EQ(found["accounts"].size(), 1u);
  EXPECT_EQ(found["accounts"][0]["resources"].size(), 2u);
}

TEST_F(DemoCollectorTest, ConfigureCompletesTheServiceWithItsLabel) {
  pair();
  run_json({"discover", "svc_atlas_corvid"}, "sk-live-1");
  EXPECT_EQ(run_json({"configure", "svc_atlas_skiff"},
                     configuration("svc_atlas_skiff", "team_atlas", "prj_atlas_site", "atlas-site")),
            json({{"ok", true}}));
  // An account without projects: its name stands in for the project's.
  run_json({"configure", "svc_atlas_corvid"},
           configuration("svc_atlas_corvid", "org_personal", nullptr, "Personal"));

  json s = status();
  json skiff = service_record(s, "svc_atlas_skiff");
  EXPECT_TRUE(is_set(skiff, "satisfiedBy"));
  EXPECT_EQ(skiff["mappingComplete"], true);
  EXPECT_EQ(skiff["label"], "atlas-site");
  EXPECT_EQ(service_record(s, "svc_atlas_corvid")["label"], "Personal");
  EXPECT_EQ(service_record(s, "svc_borealis_corvid")["mappingComplete"], false);
  EXPECT_EQ(s["actions"][0]["message"], "Connect 2 services in project setup");
}

TEST_F(DemoCollectorTest, ConfigureRefusals) {
  const std::string good = configuration("svc_atlas_skiff", "team_atlas", "prj_atlas_site", "atlas-site");
  expect_failure(run({"configure", "svc_atlas_skiff"}, good), "Not paired yet.");
  pair();
  struct Case {
    std::string service;
    std::string input;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"svc_nope", good, "The dashboard has no such service."},
      {"svc_atlas_corvid", good, "The configuration is for another service."},
      {"svc_atlas_skiff", R"({"accountRef":"team_atlas"})", "The configuration is for another service."},
      {"svc_atlas_skiff", R"({"accountRef":1,"serviceId":"svc_atlas_skiff"})",
       "The configuration member accountRef must be a string or null."},
      {"svc_atlas_skiff", R"({"resourceName":[],"serviceId":"svc_atlas_skiff"})",
       "The configuration member resourceName must be a string or null."},
      {"svc_atlas_skiff", "[]", "The configuration must be a JSON object."},
      {"svc_atlas_skiff", "{", "The input is not valid JSON."},
      {"svc_borealis_tessera",
       configuration("svc_borealis_tessera", "org_borealis_research", "wrk_default", "Default workspace"),
       "No saved token for Tessera. Paste a token first."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service + " " + c.input);
    expect_failure(run({"configure", c.service}, c.input), c.message);
  }
  json s = status();
  for (const json& record : s["server"]["services"]) EXPECT_EQ(record["mappingComplete"], false);
}

TEST_F(DemoCollectorTest, EveryServiceConnectedLeavesNoAction) {
  pair();
  run_json({"discover", "svc_atlas_corvid"}, "sk-1");
  run_json({"discover", "svc_borealis_tessera"}, "sk-2");
  for (const std::string& id : kServiceIds) {
    run_json({"configure", id}, configuration(id, "acct", "res", "Resource"));
  }
  EXPECT_FALSE(status().contains("actions"));
}

TEST_F(DemoCollectorTest, RunRecordsTheLastSuccess) {
  expect_failure(run({"run"}), "Not paired yet.");
  pair();
  EXPECT_FALSE(status().contains("lastRun"));
  Outcome outcome = run({"run"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_TRUE(outcome.out.size() > 1 && outcome.out.find('\n') == outcome.out.size() - 1);
  json last = status()["lastRun"]["lastSuccessAt"];
  ASSERT_TRUE(last.is_string());
  EXPECT_TRUE(has_shape(last.get<std::string>(), "0000-00-00T00:00:00Z")) << last;
}

TEST_F(DemoCollectorTest, InstallTurnsAutomaticCollectionOn) {
  EXPECT_EQ(status()["config"]["automaticCollection"], false);
  Outcome outcome = run({"install"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(status()["config"]["automaticCollection"], true);
}

TEST_F(DemoCollectorTest, UnknownCommandsAndWrongArgumentCountsAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {},       {"frobnicate"},        {"status"},         {"status", "--json", "x"},
      {"--help"}, {"discover"},        {"configure"},      {"discover", "a", "b"},
      {"run", "now"}, {"install", "x"}, {"pair-check", "x"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Outcome outcome = run(args);
    EXPECT_NE(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.size() > 1 && outcome.err.find('\n') == outcome.err.size() - 1)
        << outcome.err;
  }
}

TEST_F(DemoCollectorTest, NoTokenIsKeptInTheStateFolder) {
  const std::string collector_token = "collector-Zq81-secret";
  const std::vector<std::string> vendor_tokens = {"corvid-Zq82-secret", "tessera-Zq83-secret",
                                                  "skiff-Zq84-secret"};
  run_json({"pair-check"}, json{{"serverUrl", "https://dash.example.com"}, {"token", collector_token}}.dump());
  run_json({"discover", "svc_atlas_corvid"}, vendor_tokens[0]);
  run_json({"discover", "svc_borealis_tessera"}, vendor_tokens[1]);
  run_json({"discover", "svc_atlas_skiff"}, vendor_tokens[2]);
  run_json({"configure", "svc_atlas_corvid"},
           configuration("svc_atlas_corvid", "org_atlas_labs", "proj_web_app", "Web app"));
  EXPECT_EQ(run({"run"}).exit_code, 0);
  EXPECT_EQ(run({"install"}).exit_code, 0);

  ASSERT_TRUE(fs::exists(state_ / "state.json"));
  for (const auto& entry : fs::recursive_directory_iterator(state_)) {
    if (!entry.is_regular_file()) continue;
    std::string text = read_file(entry.path());
    EXPECT_EQ(text.find(collector_token), std::string::npos) << entry.path();
    for (const std::string& token : vendor_tokens) {
      EXPECT_EQ(text.find(token), std::string::npos) << entry.path() << " holds " << token;
    }
  }
}

TEST_F(DemoCollectorTest, StateFolderComesFromTheEnvironment) {
  struct Case {
    EnvChanges env;
    fs::path folder;  // relative to the test's root
  };
  const std::string root = root_.string();
  const std::vector<Case> cases = {
      {{{"XDG_STATE_HOME", root + "/xdg"}, {"HOME", root + "/home"}}, "xdg/kestrove-demo"},
      {{{"XDG_STATE_HOME", std::nullopt}, {"HOME", root + "/home"}}, "home/.local/state/kestrove-demo"},
      {{{"XDG_STATE_HOME", "relative/xdg"}, {"HOME", root + "/home2"}},
       "home2/.local/state/kestrove-demo"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.folder.string());
    c.env["KESTROVE_DEMO_STATE"] = std::nullopt;
    Outcome outcome = run({"pair-check"}, R"({"serverUrl":"https://dash.example.com","token":"t"})", c.env);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_TRUE(fs::exists(root_ / c.folder / "state.json"));
  }
  EnvChanges nowhere = {{"KESTROVE_DEMO_STATE", std::nullopt},
                        {"XDG_STATE_HOME", std::nullopt},
                        {"HOME", std::nullopt}};
  expect_failure(run({"status", "--json"}, std::nullopt, nowhere), "Your home folder could not be found.");
}

TEST_F(DemoCollectorTest, DamagedStateIsReportedNotReplaced) {
  for (const std::string damaged : {"{not json", R"({"serverUrl":5})", "[]"}) {
    SCOPED_TRACE(damaged);
    fs::create_directories(state_);
    write_file(state_ / "state.json", damaged);
    expect_failure(run({"install"}), "The demo state file is damaged: " + (state_ / "state.json").string());
    EXPECT_EQ(read_file(state_ / "state.json"), damaged);
  }
}

TEST_F(DemoCollectorTest, RunsAtTheSameTimeKeepEveryChange) {
  pair();
  run_json({"discover", "svc_atlas_corvid"}, "sk-1");
  run_json({"discover", "svc_borealis_tessera"}, "sk-2");
  std::vector<Started> started;
  for (const std::string& id : kServiceIds) {
    started.push_back(start_demo(io_, {"configure", id}, configuration(id, "acct", "res", "Resource"),
                                 {{"KESTROVE_DEMO_STATE", state_.string()}}));
  }
  started.push_back(start_demo(io_, {"run"}, std::nullopt, {{"KESTROVE_DEMO_STATE", state_.string()}}));
  for (const Started& one : started) EXPECT_EQ(finish_demo(one).exit_code, 0);
  json s = status();
  for (const std::string& id : kServiceIds) EXPECT_EQ(service_record(s, id)["mappingComplete"], true) << id;
  EXPECT_TRUE(s["lastRun"]["lastSuccessAt"].is_string());
}

}  // namespace
}  // namespace kestrove
