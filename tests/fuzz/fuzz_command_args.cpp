// The page's argument objects, as the bridge reads them: any JSON value (or
// none) as the argument object, read for every argument the commands take,
// plus one argument and command name taken from the input itself (read
// both as required and as optional). A read
// gives the member's text or the argument error, in its fixed shape (made
// UTF-8, as every failure text is).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "fuzz_check.h"
#include "shell/command_args.h"

namespace kestrove {
namespace {

using nlohmann::json;

struct Argument {
  std::string command;
  std::string name;
  bool required;
};

const Argument kArguments[] = {
    {"pair_collector", "serverUrl", true},       {"pair_collector", "token", true},
    {"discover_service", "serviceId", true},     {"discover_service", "token", false},
    {"configure_service", "serviceId", true},    {"configure_service", "accountRef", false},
    {"configure_service", "resourceRef", false}, {"configure_service", "resourceName", false},
    {"configure_service", "url", false},         {"open_url", "url", true},
};

std::string error_prefix(const Argument& argument) {
  return "invalid args `" + argument.name + "` for command `" + argument.command + "`: ";
}

// The member the read should find, by exact name; nullptr when none.
const json* member(const json& args, const std::string& name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

void check_read(const json& args, const Argument& argument) {
  const CommandArgs reader(argument.command, args);
  const json* value = member(args, argument.name);
  const std::string prefix = error_prefix(argument);
  if (argument.required) {
    const Result<std::string> text = reader.required_text(argument.name);
    if (value != nullptr && value->is_string()) {
      FUZZ_CHECK(text.ok() && text.value() == value->get<std::string>());
    } else if (value == nullptr) {
      FUZZ_CHECK(!text.ok() && text.failure() == make_valid_utf8(prefix + "command " + argument.command +
                                                                 " missing required key " + argument.name));
    } else {
      FUZZ_CHECK(!text.ok() &&
                 text.failure() == make_valid_utf8(prefix + "type must be string, but is " + value->type_name()));
    }
    return;
  }
  const Result<std::optional<std::string>> text = reader.optional_text(argument.name);
  if (value == nullptr || value->is_null()) {
    FUZZ_CHECK(text.ok() && !text.value().has_value());
  } else if (value->is_string()) {
    FUZZ_CHECK(text.ok() && text.value() == value->get<std::string>());
  } else {
    FUZZ_CHECK(!text.ok() &&
               text.failure() == make_valid_utf8(prefix + "type must be string or null, but is " + value->type_name()));
  }
}

}  // namespace
}  // namespace kestrove

// Input: "<command>\n<argument>\n<argument object as JSON>"; when it has no
// two line feeds, the whole input is the argument object.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrove;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view body = input;
  std::optional<Argument> own;
  if (const size_t first = input.find('\n'); first != std::string_view::npos) {
    if (const size_t second = input.find('\n', first + 1); second != std::string_view::npos) {
      const std::string_view name = input.substr(first + 1, second - first - 1);
      own = Argument{std::string(input.substr(0, first)), std::string(name), true};
      body = input.substr(second + 1);
    }
  }
  const nlohmann::json args = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;
  for (const Argument& argument : kArguments) check_read(args, argument);
  if (own) {
    check_read(args, *own);
    check_read(args, Argument{own->command, own->name, !own->required});
  }
  return 0;
}
