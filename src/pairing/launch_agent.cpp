#include "pairing/launch_agent.h"

#include "base/text.h"
#include "pairing/file_util.h"

namespace kestrove {
namespace {

// Characters of XML text content escaped; the path has been checked.
std::string xml_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

bool writable_in_xml(const std::string& program) {
  if (program.empty() || program.front() != '/' || !is_valid_utf8(program)) return false;
  for (unsigned char c : program) {
    // XML has no tab, line feed or carriage return that its readers keep as
    // written, and no other control character at all.
    if (c < 0x20 || c == 0x7f) return false;
  }
  // U+FFFE and U+FFFF are not XML characters.
  return program.find("\xef\xbf\xbe") == std::string::npos && program.find("\xef\xbf\xbf") == std::string::npos;
}

}  // namespace

std::string launch_agent_path(const std::string& home) {
  return join_path(home, std::string("Library/LaunchAgents/") + kLaunchAgentLabel + ".plist");
}

Result<std::string> launch_agent_text(const std::string& program) {
  if (!writable_in_xml(program)) return Failure{"The app's path cannot be written in a launch agent."};
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n"
             "<dict>\n"
             "  <key>Label</key>\n"
             "  <string>") +
         kLaunchAgentLabel +
         "</string>\n"
         "  <key>ProgramArguments</key>\n"
         "  <array>\n"
         "    <string>" +
         xml_text(program) +
         "</string>\n"
         "  </array>\n"
         "  <key>RunAtLoad</key>\n"
         "  <true/>\n"
         "</dict>\n"
         "</plist>\n";
}

}  // namespace kestrove
