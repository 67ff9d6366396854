#include "report/os.h"

#include <cstddef>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "base/text.h"

namespace report {

base::FileSystem* systemFs = &base::osFileSystem();

ReleaseInfo& osReleaseInfo() {
  static ReleaseInfo* info = new ReleaseInfo;  // never destroyed
  return *info;
}

std::string osReleaseField(std::string_view name) {
  const ReleaseInfo& info = osReleaseInfo();
  auto it = info.find(name);
  return it == info.end() ? std::string() : it->second;
}

const re2::RE2& releasePattern() {
  // Latin-1 makes every byte one character. Over UTF-8 text that matches
  // exactly as decoding would: the bytes of a multi-byte character are
  // never white space, a digit, a line feed or a letter of "release", so
  // they fall where the whole character would. A byte that is not valid
  // UTF-8 counts as one character instead of stopping "." and "\S".
  static const re2::RE2* pattern = [] {
    re2::RE2::Options options(re2::RE2::Quiet);
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    return new re2::RE2(R"(^\s*(\S+).*release\s*(\d+))", options);
  }();
  return *pattern;
}

namespace {

constexpr std::size_t maxReleaseLine = 65535;
// Host files are read only this far: whatever is bound in their place (an
// endless device, a huge file), the run stays small and quick.
constexpr std::size_t maxReleaseFile = 64 * 1024;
constexpr std::size_t maxServerIdFile = 1024 * 1024;

void storeReleaseLine(std::string_view line, ReleaseInfo& info) {
  line = base::trim(line);
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view value = line.substr(eq + 1);
  const std::size_t first = value.find_first_not_of('"');
  if (first == std::string_view::npos) {
    value = {};
  } else {
    value = value.substr(first, value.find_last_not_of('"') - first + 1);
  }
  info.insert_or_assign(std::string(line.substr(0, eq)), std::string(value));
}

// A read failure or the bound drops the unfinished line as well: a value cut
// short is worse than none.
void readReleaseLines(const base::FilePrefix& file, ReleaseInfo& info) {
  std::string_view rest = file.content;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) break;
    if (nl > maxReleaseLine) return;
    storeReleaseLine(rest.substr(0, nl), info);
    rest.remove_prefix(nl + 1);
  }
  const bool isWhole = !file.isTruncated && !file.readError;
  if (isWhole && !rest.empty() && rest.size() <= maxReleaseLine) {
    storeReleaseLine(rest, info);
  }
}

ReleaseInfo matchSystemRelease(std::string_view content) {
  ReleaseInfo info;
  re2::StringPiece name, version;
  if (re2::RE2::PartialMatch(content, releasePattern(), &name, &version)) {
    info["ID"] = base::toLower(std::string_view(name));
    info["VERSION_ID"] = std::string(std::string_view(version));
  }
  return info;
}

}  // namespace

ReleaseInfo readOsRelease(base::Output out) {
  ReleaseInfo info;
  if (auto file = systemFs->ReadPrefix(osReleasePath, maxReleaseFile)) {
    readReleaseLines(*file, info);
    return info;
  }
  auto fallback = systemFs->ReadPrefix(systemReleasePath, maxReleaseFile);
  if (!fallback || fallback->readError) {
    out << "no release info found in any of [" << osReleasePath << ", "
        << systemReleasePath << "]\n";
    return info;
  }
  return matchSystemRelease(fallback->content);
}

void setUpHostIdentity(base::Output out) {
  osReleaseInfo() = readOsRelease(out);
}

namespace {

// "id" regardless of letter case. Under Unicode simple case folding only
// ASCII I and D fold to i and d; U+0130 lower-cases to i but does not fold,
// so a name like "İd" does not match.
bool isIdName(std::string_view name) {
  return name.size() == 2 && (name[0] | 0x20) == 'i' && (name[1] | 0x20) == 'd';
}

// Members are seen in document order, duplicates included, which a parsed
// map would lose. Only the top-level object's own members count.
class ServerIdHandler : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string id;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }

  bool string(string_t& value) override {
    if (depth == 1 && isTopObject && isIdMember) id = std::move(value);
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth == 0) isTopObject = true;
    ++depth;
    return true;
  }
  bool key(string_t& name) override {
    if (depth == 1) isIdMember = isIdName(name);
    return true;
  }
  bool end_object() override {
    --depth;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth;
    return true;
  }
  bool end_array() override {
    --depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::json::exception&) override {
    return false;
  }

 private:
  std::size_t depth = 0;
  bool isTopObject = false;
  bool isIdMember = false;
};

ServerIdRecord decodeServerIdRecord(std::string_view content) {
  ServerIdHandler handler;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(content, &handler);
  } catch (const nlohmann::json::exception&) {
    ok = false;
  }
  if (!ok) return {};
  return ServerIdRecord{std::move(handler.id)};
}

}  // namespace

base::Result<std::string> getServerId() {
  auto file = systemFs->ReadPrefix(serverIdPath, maxServerIdFile);
  if (!file) return file.error();
  // A failed read keeps what came before it; a file too long to read whole
  // counts as unreadable.
  if (file->isTruncated) return std::string();
  return decodeServerIdRecord(file->content).Id;
}

}  // namespace report
