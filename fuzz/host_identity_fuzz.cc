// Feeds arbitrary bytes to the host-identity parsers, as each of the three
// host files in turn, through an in-memory filesystem:
// - as /etc/os-release: the same fields whatever size the reads come in,
//   and each field a name and value found in the input, the name without
//   "=" and neither with a line feed;
// - as /etc/system-release: no field or exactly ID and VERSION_ID, and on
//   valid UTF-8 the same match as the pattern decoding UTF-8 itself gives;
// - as the server identity file: an identifier only from a JSON object, and
//   from the canonical form of that object the last member named "id" in
//   any letter case whose value is a text.

#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "base/text.h"
#include "fuzz_target.h"
#include "report/os.h"
#include "support/host_identity_saver.h"
#include "support/mem_fs.h"

namespace {

using opts::fuzzing::violated;
using testsupport::MemFs;

std::string shown(std::string_view text) { return base::quote(text); }

report::ReleaseInfo readAsOsRelease(std::string_view input, std::size_t limit) {
  MemFs fs;
  fs.add(report::osReleasePath, std::string(input));
  fs.limitReads(limit);
  testsupport::HostIdentitySaver saver(fs);
  std::ostringstream out;
  report::ReleaseInfo info = report::readOsRelease(out);
  if (!out.str().empty()) violated("os-release wrote " + shown(out.str()));
  return info;
}

void checkOsRelease(std::string_view input) {
  const report::ReleaseInfo info = readAsOsRelease(input, SIZE_MAX);
  for (const auto& [name, value] : info) {
    if (name.find_first_of("=\n") != std::string::npos ||
        value.find('\n') != std::string::npos ||
        input.find(name + "=") == std::string_view::npos ||
        input.find(value) == std::string_view::npos) {
      violated("os-release field " + shown(name) + " = " + shown(value));
    }
  }
  // Lines cross read boundaries at every place when reads are short.
  const std::size_t limit = 1 + input.size() % 7;
  if (readAsOsRelease(input, limit) != info) {
    violated("os-release read " + std::to_string(limit) +
             " bytes at a time gives other fields");
  }
}

void checkSystemRelease(std::string_view input) {
  MemFs fs;
  fs.add(report::systemReleasePath, std::string(input));
  testsupport::HostIdentitySaver saver(fs);
  std::ostringstream out;
  const report::ReleaseInfo info = report::readOsRelease(out);
  if (!out.str().empty()) violated("system-release wrote " + shown(out.str()));

  std::string id, version;
  if (!info.empty()) {
    if (info.size() != 2 || !info.count("ID") || !info.count("VERSION_ID")) {
      violated("system-release gave " + std::to_string(info.size()) +
               " fields");
      return;
    }
    id = info.at("ID");
    version = info.at("VERSION_ID");
    if (id.empty() || version.empty() ||
        version.find_first_not_of("0123456789") != std::string::npos) {
      violated("system-release gave " + shown(id) + " " + shown(version));
    }
  }

  if (base::toValidUtf8(input) != input) return;
  static const re2::RE2 decoding(R"(^\s*(\S+).*release\s*(\d+))",
                                 re2::RE2::Quiet);
  re2::StringPiece name, number;
  std::string wantId, wantVersion;
  if (re2::RE2::PartialMatch(input, decoding, &name, &number)) {
    wantId = base::toLower(std::string_view(name));
    wantVersion = std::string(std::string_view(number));
  }
  if (id != wantId || version != wantVersion) {
    violated("system-release gave " + shown(id) + " " + shown(version) +
             ", decoding UTF-8 gives " + shown(wantId) + " " +
             shown(wantVersion));
  }
}

std::string serverIdOf(std::string_view content) {
  MemFs fs;
  fs.add(report::serverIdPath, std::string(content));
  testsupport::HostIdentitySaver saver(fs);
  auto got = report::getServerId();
  if (!got) violated("server id error " + got.error().message);
  return got ? *got : std::string();
}

void checkServerId(std::string_view input) {
  const std::string id = serverIdOf(input);
  const nlohmann::json document = nlohmann::json::parse(input, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    if (!id.empty()) violated("server id " + shown(id) + " from no object");
    return;
  }
  bool isNamed = false;
  for (const char* name : {"id", "iD", "Id", "ID"}) {
    isNamed = isNamed || document.contains(name);
  }
  if (!id.empty() && !isNamed) violated("server id " + shown(id) + " unnamed");

  // The canonical form has no repeated name and sorts names bytewise.
  const std::string canonical = document.dump();
  std::string want;
  for (const char* name : {"ID", "Id", "iD", "id"}) {
    auto it = document.find(name);
    if (it != document.end() && it->is_string()) want = it->get<std::string>();
  }
  if (serverIdOf(canonical) != want) {
    violated("server id of " + shown(canonical) + " is not " + shown(want));
  }
}

int oneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkOsRelease(input);
  checkSystemRelease(input);
  checkServerId(input);
  return 0;
}

}  // namespace

KORV_FUZZ_TARGET(HostIdentityFuzzTest, "host_identity", oneInput)
