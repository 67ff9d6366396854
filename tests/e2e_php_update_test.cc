// Asks PHP, the reader the live file is written for, whether it reads what a
// three-way update wrote as the update's rule says, in PHP's own terms: a
// key the rule leaves alone reads as PHP read it in the live file, a key
// that takes the new defaults as PHP read it there; a line PHP could not read
// from the start reads as this tool reads it. Seeded trios of small files,
// and Debian's own PHP files, are updated and handed to php-cli, with the
// file regenerated and with -keep-layout, which keeps every line it does
// not change as it is.

#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/arguments.h"
#include "base/diagnostics.h"
#include "inidoc/writer.h"
#include "support/files.h"
#include "support/mem_fs.h"
#include "support/mem_live_files.h"
#include "support/php.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "update/run.h"

namespace opts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A value as a PHP module file holds it: the text after "name = " (it may
// run over lines), and the value this tool reads from it. isNative: PHP
// reads the line as this tool does, but for what each makes of keywords,
// escapes and variables (bare, '...' or "..." as the tool keeps them); the
// others PHP reads otherwise from the start, or not at all.
struct Value {
  const char* text;
  const char* value;
  bool isNative;
};

const Value values[] = {
    {"On", "On", true},
    {"Off", "Off", true},
    {"1", "1", true},
    {"128M", "128M", true},
    {"none", "none", true},
    {"E_ALL & ~E_DEPRECATED & ~E_STRICT", "E_ALL & ~E_DEPRECATED & ~E_STRICT",
     true},
    {"/var/log/php/error.log", "/var/log/php/error.log", true},
    {"tcp://127.0.0.1:6379", "tcp://127.0.0.1:6379", true},
    {"mysqlnd ; why", "mysqlnd", true},
    {"\"/tmp\"", "/tmp", true},
    {"\"Off\"", "Off", true},
    {"'Off'", "Off", true},
    {"'a;b'", "a;b", true},
    {"\"a;b\" ; note", "a;b", true},
    {"\"x;\\\"y\\\"\"", "x;\\\"y\\\"", true},
    {"\"a\\\\\"", "a\\\\", true},
    {"\"C:\\dir\\\"", "C:\\dir\\", true},
    {"'C:\\'", "C:\\", true},
    {"\"${HOME}/x\"", "${HOME}/x", true},
    {"'${HOME}/x'", "${HOME}/x", true},
    {"\"  Protected  \"", "  Protected  ", true},
    {"'it''s'", "'it''s'", true},
    {"''", "", true},
    {"\"\"", "", true},
    {"", "", true},
    // Lines PHP reads otherwise from the start, or not at all.
    {"Don't panic", "Don't panic", false},
    {"\"a;b\" c", "\"a", false},
    {"a$", "a$", false},
    {"a$;b", "a$", false},
    {"C:\\dir\\;old", "C:\\dir\\", false},
    // Forms PHP reads as other text.
    {"`Off`", "Off", false},
    {"`${HOME}/x`", "${HOME}/x", false},
    {"`a;b;c`", "a;b;c", false},
    {"\"\"\"a\\\"b\"\"\"", "a\\\"b", false},
    {"\"\"\"x;y\"\"\"", "x;y", false},
    {"one \\\n  two", "one two", false},
    {"`line one\nline two`", "line one\nline two", false},
};
constexpr int valueCount = static_cast<int>(std::size(values));

// Names a module file uses, repeated directives among them.
const char* const names[] = {"memory_limit",   "error_log", "extension",
                             "zend_extension", "allowed[]", "display_errors"};
constexpr int nameCount = static_cast<int>(std::size(names));

// Each name's lines in one file: indexes into values, in order; empty when
// the file lacks the name.
using Lines = std::vector<int>;

struct KeyTrio {
  std::string name;
  Lines old, cur, next;
};

struct Trio {
  std::vector<KeyTrio> keys;
  bool isRemoveKeys = false;
  bool isAligned = false;
  bool isKeepLayout = false;
  int sectionValue = 0;  // of "[s] kept = ..." in all three files
};

class TrioGenerator {
 public:
  explicit TrioGenerator(unsigned seed) : random(seed) {}

  Trio next() {
    Trio trio;
    trio.isRemoveKeys = below(4) == 0;
    trio.isAligned = below(2) == 0;
    trio.sectionValue = nativeValue();
    std::vector<int> order(nameCount);
    for (int i = 0; i < nameCount; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    const int count = 1 + below(nameCount);
    for (int i = 0; i < count; ++i) {
      KeyTrio key;
      key.name = names[order[i]];
      const bool isRepeated = key.name == "extension" ||
                              key.name == "zend_extension" ||
                              key.name.ends_with("[]");
      key.old = lines(isRepeated);
      // Most live files keep their old defaults; some are edited.
      key.cur = below(3) != 0 ? key.old : lines(isRepeated);
      key.next = below(4) != 0 ? lines(isRepeated) : key.old;
      trio.keys.push_back(key);
    }
    // -remove-keys refuses new defaults without a key at all.
    bool isAnyNew = false;
    for (const KeyTrio& key : trio.keys)
      isAnyNew = isAnyNew || !key.next.empty();
    trio.isRemoveKeys = trio.isRemoveKeys && isAnyNew;
    return trio;
  }

 private:
  int below(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  }
  int nativeValue() {
    int i;
    do i = below(valueCount);
    while (!values[i].isNative);
    return i;
  }
  Lines lines(bool isRepeated) {
    if (below(5) == 0) return {};
    Lines out(isRepeated ? 1 + below(3) : 1);
    for (int& i : out) i = below(valueCount);
    return out;
  }

  std::mt19937 random;
};

std::string fileText(const Trio& trio, Lines KeyTrio::*side) {
  std::string text;
  for (const KeyTrio& key : trio.keys) {
    for (std::size_t i = 0; i < (key.*side).size(); ++i) {
      if (i == 0 && key.name == "extension") text += "; priority=20\n";
      text += key.name + " = " + values[(key.*side)[i]].text + "\n";
    }
  }
  return text + "\n[s]\nkept = " + values[trio.sectionValue].text + "\n";
}

std::vector<std::string_view> toolValues(const Lines& lines) {
  std::vector<std::string_view> out;
  for (int i : lines) out.push_back(values[i].value);
  return out;
}

// No line and one empty value are the same.
bool same(const Lines& a, const Lines& b) {
  const auto empty = [](const Lines& l) {
    return l.empty() || (l.size() == 1 && *values[l[0]].value == '\0');
  };
  return toolValues(a) == toolValues(b) || (empty(a) && empty(b));
}

// The live file's lines of the key after the update, by the three-way rule
// on the values this tool reads.
const Lines& ruled(const KeyTrio& key, bool isRemoveKeys, bool& isRemoved) {
  isRemoved = false;
  if (!same(key.old, key.cur)) return key.cur;  // the administrator's
  if (key.next.empty() && isRemoveKeys && !key.cur.empty()) {
    isRemoved = true;
    return key.cur;
  }
  const bool isEmptyNew =
      key.next.empty() ||
      (key.next.size() == 1 && *values[key.next[0]].value == '\0');
  if (isEmptyNew || same(key.next, key.cur)) return key.cur;
  return key.next;
}

class E2ePhpUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    php = testsupport::phpBinary();
    if (php.empty()) GTEST_SKIP() << "php-cli is not installed";
    // PHP's reading of each value's line on its own.
    json texts = json::array();
    for (const Value& v : values) texts.push_back(v.text);
    testsupport::writeFile(dir / "values.json", texts.dump());
    alone = testsupport::runPhp(php, testsupport::phpReadsEachValue,
                                dir / "values.json");
    ASSERT_TRUE(alone.is_array());
  }

  // What PHP reads, in the written file, for a line of the value: what it
  // read from that line where it could and the form is one it reads as
  // written; else this tool's value, which the writer gave a form PHP
  // reads as such.
  json expected(int i) const {
    if (values[i].isNative && !alone[i].is_null()) return alone[i];
    return values[i].value;
  }

  std::string php;
  testsupport::ScratchDir scratch{"korv-php-update"};
  const fs::path dir = scratch.path();
  json alone;
};

// PHP's reading of every file named in a JSON list, each null when PHP
// refuses the file.
const char* const readEachFile =
    "$out = []; foreach (json_decode(file_get_contents($argv[1])) as $f)"
    " $out[] = @parse_ini_file($f, true, INI_SCANNER_NORMAL);"
    " echo json_encode($out, JSON_INVALID_UTF8_SUBSTITUTE);";

// Whether the rule leaves a key alone while the live file holds it on a
// line PHP reads otherwise from the start: -keep-layout keeps such a line as
// it is, and PHP then reads on as it did.
bool keepsForeignLine(const Trio& trio) {
  for (const KeyTrio& key : trio.keys) {
    bool isRemoved;
    if (&ruled(key, trio.isRemoveKeys, isRemoved) != &key.cur || isRemoved) {
      continue;
    }
    for (int i : key.cur) {
      if (!values[i].isNative) return true;
    }
  }
  return false;
}

// The live file as the update writes it, through update mode itself.
std::string updatedText(const Trio& trio, bool isKeepLayout) {
  testsupport::MemFs memFs;
  testsupport::MemLiveFiles liveFiles;
  const base::arguments args{.oldPath = "old.ini",
                             .curPath = "cur.ini",
                             .newPath = "new.ini",
                             .isRemoveKeys = trio.isRemoveKeys,
                             .isPrettyFormat = trio.isAligned,
                             .isUpdate = true,
                             .isKeepLayout = isKeepLayout};
  memFs.add(args.oldPath, fileText(trio, &KeyTrio::old));
  memFs.add(args.newPath, fileText(trio, &KeyTrio::next));
  liveFiles.add(args.curPath, fileText(trio, &KeyTrio::cur));
  std::ostringstream err, out;
  base::Diagnostics diag(err, false);
  EXPECT_EQ(update::runUpdateMode(memFs, liveFiles, args, diag, out), 0)
      << err.str();
  EXPECT_EQ(err.str(), "");
  return liveFiles.text(args.curPath).value_or("");
}

TEST_F(E2ePhpUpdateTest, SeededTriosReadToPhpAsTheRuleSays) {
  TrioGenerator generator(20260117);
  constexpr int trioCount = 3000;
  std::vector<Trio> trios;
  json files = json::array();
  for (int t = 0; t < trioCount; ++t) {
    Trio trio = generator.next();
    // Every other trio keeps the layout, where that lets PHP read it.
    trio.isKeepLayout = t % 2 == 1 && !keepsForeignLine(trio);
    const std::string text = updatedText(trio, trio.isKeepLayout);
    ASSERT_FALSE(::testing::Test::HasFailure()) << t;
    const fs::path written = dir / ("trio" + std::to_string(t) + ".ini");
    testsupport::writeFile(written, text);
    files.push_back(written.string());
    trios.push_back(std::move(trio));
  }
  testsupport::writeFile(dir / "files.json", files.dump());
  const json read = testsupport::runPhp(php, readEachFile, dir / "files.json");
  ASSERT_TRUE(read.is_array());
  ASSERT_EQ(read.size(), trios.size());

  for (int t = 0; t < trioCount; ++t) {
    const Trio& trio = trios[t];
    const json& got = read[t];
    SCOPED_TRACE(files[t].get<std::string>() + "\n" +
                 testsupport::readFile(files[t].get<std::string>()));
    ASSERT_TRUE(got.is_object()) << "PHP refuses the written file";
    ASSERT_TRUE(got.contains("s") && got["s"].is_object())
        << "PHP lost the section";
    EXPECT_EQ(got["s"].value("kept", json()), expected(trio.sectionValue));
    for (const KeyTrio& key : trio.keys) {
      bool isRemoved;
      const Lines& lines = ruled(key, trio.isRemoveKeys, isRemoved);
      const bool isArray = key.name.ends_with("[]");
      const std::string phpName =
          isArray ? key.name.substr(0, key.name.size() - 2) : key.name;
      SCOPED_TRACE(key.name);
      if (isRemoved || lines.empty()) {
        EXPECT_FALSE(got.contains(phpName)) << got;
        continue;
      }
      json want;
      if (isArray) {
        want = json::array();
        for (int i : lines) want.push_back(expected(i));
      } else {
        want = expected(lines.back());  // PHP keeps the last line
      }
      EXPECT_EQ(got.value(phpName, json()), want);
    }
    if (::testing::Test::HasFailure()) return;  // one trio shows the fault
  }
}

// Debian's php.ini files and every module file the php packages install,
// updated by the tool as a product would: the administrator added a key of
// their own, the new defaults add a value PHP cannot take bare and a
// repeated directive. PHP reads every section and key it read in the live
// file as before, and the changed ones as the rule says.
TEST_F(E2ePhpUpdateTest, DebianFilesUpdateAsTheRuleSays) {
  const std::vector<fs::path> files = testsupport::debianPhpFiles();
  if (files.empty()) GTEST_SKIP() << "no PHP configuration files installed";
  const std::string admin = "admin_key = mine\n";
  const std::string added =
      "banner = Don't panic\n; priority=20\nextension = added.so\n"
      "extension = more.so\n";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string original = testsupport::readFile(file);
    const fs::path old = dir / "old.ini", next = dir / "new.ini",
                   live = dir / "module.ini";
    testsupport::writeFile(old, original);
    testsupport::writeFile(next, added + original);
    const json before = [&] {
      testsupport::writeFile(live, admin + original);
      return testsupport::runPhp(php, testsupport::phpReadsWholeFile, live);
    }();
    ASSERT_TRUE(before.is_object());
    for (const char* layout : {"", "-pretty", "-keep-layout"}) {
      SCOPED_TRACE(layout);
      testsupport::writeFile(live, admin + original);
      std::vector<std::string> args = {
          "-update", "-remove-keys", "-old", old.string(),
          "-cur",    live.string(),  "-new", next.string()};
      if (*layout != '\0') args.push_back(layout);
      const testkit::ProcessOutcome p = testsupport::runTool(args);
      ASSERT_TRUE(p.isExited && p.status == 0) << p.err;
      const json after =
          testsupport::runPhp(php, testsupport::phpReadsWholeFile, live);
      ASSERT_TRUE(after.is_object()) << testsupport::readFile(live);
      json want = before;
      want["banner"] = "Don't panic";
      // The live file's own extension line, if any, comes last in the new
      // list, and PHP keeps the last line of a name.
      if (!want.contains("extension")) want["extension"] = "more.so";
      EXPECT_EQ(json::diff(want, after), json::array());
    }
  }
}

// A value that PHP can be given only in a form this tool reads otherwise
// stops the update: status 1, the live file untouched, one line that says
// where the value is.
TEST(E2ePhpRefusalTest, NoQuotingGivesPhpThisValue) {
  testsupport::ScratchDir scratch("korv-refusal");
  const fs::path old = scratch.path() / "old.ini",
                 next = scratch.path() / "new.ini",
                 live = scratch.path() / "module.ini";
  testsupport::writeFile(old, "a = 1\n");
  testsupport::writeFile(next, "a = 2\nquip = `say \"don't\"; then go`\n");
  const std::string liveText = "a = 1\n; mine\nb = 2\n";
  testsupport::writeFile(live, liveText);
  const auto before = fs::last_write_time(live);
  const testkit::ProcessOutcome p =
      testsupport::runTool({"-update", "-old", old.string(), "-cur",
                            live.string(), "-new", next.string()});
  EXPECT_TRUE(p.isExited);
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.err, "korv-php-opts: " + next.string() +
                       ":2: quip: no quoting gives PHP this value\n");
  EXPECT_EQ(testsupport::readFile(live), liveText);
  EXPECT_EQ(fs::last_write_time(live), before);
}

}  // namespace
}  // namespace opts
