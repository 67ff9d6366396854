/*
 * Checks how the host's release fields and server id are read, with every host file replaced by an
 * in-memory one. HostIdentityTest swaps the filesystem; its tests add files by path, call
 * readOsRelease, setUpHostIdentity or getServerId, and look at the result, the written message and
 * the list of opened paths. That list shows which file was used, since the second release file is
 * tried only when the first cannot be opened. Size bounds are tested with texts that end exactly
 * at the bound and one byte past it.
 */
#include "report/os.h"

#include <span>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/host_identity_saver.h"
#include "support/mem_fs.h"

namespace report {
namespace {

using testsupport::MemFs;

// Reads from the source tree, whose root the build passes in as KORV_SOURCE_DIR, so the working
// directory does not matter.
std::string testdata(const std::string& name) {
  return testsupport::readFile(std::string(KORV_SOURCE_DIR) +
                               "/tests/testdata/os/" + name);
}

struct ReleaseCase {
  const char* name;
  std::string text;
  ReleaseInfo want;
};

// Points systemFs at an in-memory filesystem and restores it, together
// with the process-wide release fields, afterwards.
class HostIdentityTest : public ::testing::Test {
 protected:
  void givenFile(const std::string& path, std::string text) {
    fs.add(path, std::move(text));
  }
  // The stream is emptied first, so what it holds afterwards was written by this call alone.
  ReleaseInfo read() {
    out.str("");
    return readOsRelease(out);
  }
  // Each case's text as the file at path reads as its fields, silently.
  void expectReads(const std::string& path,
                   std::span<const ReleaseCase> cases) {
    for (const ReleaseCase& c : cases) {
      SCOPED_TRACE(c.name);
      givenFile(path, c.text);
      EXPECT_EQ(read(), c.want);
      EXPECT_EQ(out.str(), "");
    }
  }

  MemFs fs;
  // Built from fs, so it has to come after it; being declared later, it is also destroyed first,
  // while fs still exists.
  testsupport::HostIdentitySaver hostIdentity{fs};
  std::ostringstream out;
};

constexpr char noReleaseMessage[] =
    "no release info found in any of [/etc/os-release, /etc/system-release]\n";

TEST_F(HostIdentityTest, OsReleaseLines) {
  // The order of steps explains the odd results. White space is trimmed from the whole line, the
  // line is split at the first "=", and then double quotes are stripped from both ends of the
  // value. For ID= "a" with a space at each end of the value, trimming drops only the last space,
  // so the value starts with a space that shields its first quote, and the result is a space, a
  // quote and a. White space next to the delimiter therefore stays in the name and the value.
  const ReleaseCase cases[] = {
      {"plain", "ID=centos\n", {{"ID", "centos"}}},
      {"double quotes removed", "ID=\"centos\"\n", {{"ID", "centos"}}},
      {"single quotes kept", "ID='centos'\n", {{"ID", "'centos'"}}},
      {"every end quote removed", "ID=\"\"centos\"\"\"\n", {{"ID", "centos"}}},
      {"inner quote kept", "ID=\"a\"b\"\n", {{"ID", "a\"b"}}},
      {"only quotes", "ID=\"\"\"\n", {{"ID", ""}}},
      {"backslash kept", "ID=\"a\\\"\n", {{"ID", "a\\"}}},
      {"space around delimiter stays", "ID = centos\n", {{"ID ", " centos"}}},
      {"split at first delimiter", "A=b=c\n", {{"A", "b=c"}}},
      {"empty name", "=x\n", {{"", "x"}}},
      {"comment with delimiter stored", "# a=b\n", {{"# a", "b"}}},
      {"line without delimiter skipped", "# note\nID=x\n", {{"ID", "x"}}},
      {"last line of a name wins", "ID=a\nID=b\n", {{"ID", "b"}}},
      {"names are case-sensitive", "ID=a\nid=b\n", {{"ID", "a"}, {"id", "b"}}},
      {"crlf", "ID=a\r\nV=1\r\n", {{"ID", "a"}, {"V", "1"}}},
      {"last line without line feed", "ID=a\nV=1", {{"ID", "a"}, {"V", "1"}}},
      {"lone carriage return trimmed", "ID=a\r\r\n", {{"ID", "a"}}},
      {"unicode white space trimmed",
       "\xC2\xA0\tID=a\xE3\x80\x80\n",
       {{"ID", "a"}}},
      {"vertical tab is white space", "\vID=a\v\n", {{"ID", "a"}}},
      {"invalid byte is not white space", "\xA0ID=a\n", {{"\xA0ID", "a"}}},
      {"quote inside trimmed space", "ID= \"a\" \n", {{"ID", " \"a"}}},
  };
  expectReads(osReleasePath, cases);
}

TEST_F(HostIdentityTest, RealOsReleaseKeepsEveryField) {
  givenFile(osReleasePath, testdata("centos7.os-release"));
  // Present only to show that it is left alone: the opened list below holds just the first path.
  givenFile(systemReleasePath, "Other release 1\n");
  const ReleaseInfo info = read();
  EXPECT_EQ(info.size(), 13u);
  EXPECT_EQ(info.at("ID"), "centos");
  EXPECT_EQ(info.at("VERSION_ID"), "7");
  EXPECT_EQ(info.at("NAME"), "CentOS Linux");
  EXPECT_EQ(info.at("REDHAT_SUPPORT_PRODUCT"), "'centos'");
  EXPECT_EQ(fs.opened, std::vector<std::string>{osReleasePath});
}

TEST_F(HostIdentityTest, OpenedOsReleaseNeverFallsBack) {
  givenFile(systemReleasePath, "Fedora release 38\n");
  // Opening the first file settles the choice, even if it is empty or has no ID. The system
  // release file would have given ID fedora, so a count of 0 proves it was not used.
  for (const char* text : {"", "\n\n", "# nothing here\n", "NAME=x\n"}) {
    SCOPED_TRACE(text);
    givenFile(osReleasePath, text);
    // The list grows with each open, so it is cleared to show this round's reads alone.
    fs.opened.clear();
    EXPECT_EQ(read().count("ID"), 0u);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(fs.opened, std::vector<std::string>{osReleasePath});
  }
}

// Only the first 64 KiB are read, so the longest line (65535 bytes and its
// line feed) fits only as the first one.
TEST_F(HostIdentityTest, OverlongLineOrTheBoundEndsReading) {
  const std::size_t bound = 64 * 1024;
  // 65533 characters after "V=" make a line of 65535 bytes, and the line feed brings it to 65536,
  // the whole bound.
  const std::string fits(65535 - 2, 'x');  // "V=" plus this is the limit
  // "ID=a\nV=" and this, then a line feed, end exactly at the bound.
  const std::string toBound(bound - 5 - 2 - 1, 'x');
  // The length is checked before trimming, so a carriage return that would be trimmed away still
  // makes the line too long. Lines finished before the overlong or cut one keep their fields, as
  // ID does in the cases that start with it. A line cut by the bound is dropped whole, so a
  // shortened value is never stored.
  const ReleaseCase cases[] = {
      {"longest line fills the bound", "V=" + fits + "\n", {{"V", fits}}},
      {"longest last line kept", "V=" + fits, {{"V", fits}}},
      {"one byte more stops", "V=" + fits + "y", {}},
      {"carriage return counts", "V=" + fits + "\r", {}},
      {"line ending at the bound kept, the rest unread",
       "ID=a\nV=" + toBound + "\nW=b\n",
       {{"ID", "a"}, {"V", toBound}}},
      {"line cut by the bound dropped",
       "ID=a\nV=" + toBound + "x\nW=b\n",
       {{"ID", "a"}}},
      {"last line cut by the bound dropped",
       "ID=a\nV=" + toBound + "xy",
       {{"ID", "a"}}},
      {"ten megabytes of lines",
       "ID=a\n" + std::string(10 << 20, '\n'),
       {{"ID", "a"}}},
  };
  expectReads(osReleasePath, cases);
}

TEST_F(HostIdentityTest, UnreadableOsReleaseGivesNothingAndNoFallback) {
  givenFile(osReleasePath, "ID=centos\n");
  // The open succeeds and only the read fails. That is enough to rule out the fallback, and the
  // result is empty without a message.
  fs.failRead(osReleasePath);
  givenFile(systemReleasePath, "Fedora release 38\n");
  EXPECT_EQ(read(), ReleaseInfo{});
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(fs.opened, std::vector<std::string>{osReleasePath});
}

// A FIFO, device or directory in place of a host file counts as missing: it
// is never read, so an endless or blocking one cannot hold up the run.
TEST_F(HostIdentityTest, FileThatIsNotRegularCountsAsMissing) {
  fs.addDevice(osReleasePath);
  givenFile(systemReleasePath, "Fedora release 38\n");
  EXPECT_EQ(read(), (ReleaseInfo{{"ID", "fedora"}, {"VERSION_ID", "38"}}));
  EXPECT_EQ(out.str(), "");

  // The path still holds the regular file from above, so that goes before a device takes its
  // place. With both release files counted as missing, the message is written.
  fs.remove(systemReleasePath);
  fs.addDevice(systemReleasePath);
  EXPECT_EQ(read(), ReleaseInfo{});
  EXPECT_EQ(out.str(), noReleaseMessage);

  // The server id has no second file to turn to, so the same situation comes back as an error.
  fs.addDevice(serverIdPath);
  const auto got = getServerId();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message,
            "open /var/korvane/license.json: not a regular file");
}

TEST_F(HostIdentityTest, SystemReleaseIsReadUpToTheBound) {
  // "Foo release " is 12 characters, so bound - 12 digits end exactly at the bound. All 65524
  // digits come back, which means the version is kept as text and not turned into a number. In the
  // second case the leading blanks use up the bound before any word is seen.
  const std::size_t bound = 64 * 1024;
  const ReleaseCase cases[] = {
      {"release within the bound",
       "Foo release " + std::string(bound - 12, '7') + "\n" +
           std::string(1 << 20, 'x'),
       {{"ID", "foo"}, {"VERSION_ID", std::string(bound - 12, '7')}}},
      {"release past the bound", std::string(bound, ' ') + "Foo release 1", {}},
  };
  expectReads(systemReleasePath, cases);
}

TEST_F(HostIdentityTest, SystemReleaseFallback) {
  struct Case {
    const char* name;
    std::string text;
    const char* id;  // nullptr: no match, no field
    const char* version;
  };
  // The ID is the first word in lower case, and the version is the run of digits after the last
  // "release" on that line, so 7.9.2009 gives 7. Leading blank lines are skipped, "release" itself
  // is case-sensitive, and at least one character must stand before it. Some literals are split in
  // two because a hex escape takes in every hex digit that follows: "\xA0Bar" in one piece would
  // read B and a as part of the escape.
  const Case cases[] = {
      {"centos", "CentOS Linux release 7.9.2009 (Core)\n", "centos", "7"},
      {"fedora", "Fedora release 38 (Thirty Eight)", "fedora", "38"},
      {"leading blank lines", "\n \r\n\t Foo release 3\n", "foo", "3"},
      {"last release on the line", "a release 1 release 22 x", "a", "22"},
      {"release inside the word", "xrelease5", "x", "5"},
      {"word is never empty", "release 5", nullptr, nullptr},
      {"digits after release", "Foo release 12abc", "foo", "12"},
      {"white space before the number may span lines", "Foo release\n\t9",
       "foo", "9"},
      {"release must be on the first line", "Foo\nrelease 3", nullptr, nullptr},
      {"capitalised release", "Fedora Release 38", nullptr, nullptr},
      {"no number", "Foo release x1", nullptr, nullptr},
      {"empty", "", nullptr, nullptr},
      {"vertical tab is part of the word", "\vFoo release 1", "\vfoo", "1"},
      {"no-break space is part of the word",
       "Foo\xC2\xA0"
       "Bar release 2",
       "foo\xC2\xA0"
       "bar",
       "2"},
      {"invalid byte is one character", "Fo\xFFO\xC3 release 3", "fo\xFFo\xC3",
       "3"},
      {"unicode lower-casing",
       "\xC3\x89"
       "COLE release 1",
       "\xC3\xA9"
       "cole",
       "1"},
      {"release inside a multi-byte word", "\xC3\x84release4", "\xC3\xA4", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    givenFile(systemReleasePath, c.text);
    ReleaseInfo want;
    // Without an expected ID the whole result has to be empty, so a half match that stored only
    // one field would fail.
    if (c.id != nullptr) want = {{"ID", c.id}, {"VERSION_ID", c.version}};
    EXPECT_EQ(read(), want);
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(HostIdentityTest, NoReleaseFileWritesMessage) {
  EXPECT_EQ(read(), ReleaseInfo{});
  EXPECT_EQ(out.str(), noReleaseMessage);
  EXPECT_EQ(fs.opened,
            (std::vector<std::string>{osReleasePath, systemReleasePath}));

  givenFile(systemReleasePath, "Fedora release 38\n");
  // A system release file that opens but cannot be read ends with the message, unlike the first
  // file, whose read failure is silent.
  fs.failRead(systemReleasePath);
  EXPECT_EQ(read(), ReleaseInfo{});
  EXPECT_EQ(out.str(), noReleaseMessage);
}

TEST_F(HostIdentityTest, SetUpFillsProcessWideFields) {
  // A leftover field shows that the set-up replaces the whole map: STALE is gone afterwards and
  // only the two fields read remain. A field that is not there reads as an empty string.
  osReleaseInfo() = {{"STALE", "1"}};
  givenFile(osReleasePath, "ID=CentOS\nVERSION_ID=\"7\"\n");
  setUpHostIdentity(out);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(osReleaseField("ID"), "CentOS");  // stored as read
  EXPECT_EQ(osReleaseField("VERSION_ID"), "7");
  EXPECT_EQ(osReleaseField("STALE"), "");
  EXPECT_EQ(osReleaseField("MISSING"), "");
  EXPECT_EQ(osReleaseInfo().size(), 2u);

  // Assigning in place empties the same object that systemFs points at, so the next set-up finds
  // no files without being pointed elsewhere.
  fs = MemFs();
  setUpHostIdentity(out);
  EXPECT_EQ(out.str(), noReleaseMessage);
  EXPECT_TRUE(osReleaseInfo().empty());
}

TEST_F(HostIdentityTest, ServerIdFromJson) {
  struct Case {
    const char* name;
    std::string text;
    const char* want;
  };
  // Only a string member at the top level counts, with its name matched after escapes are decoded
  // and without regard to ASCII case. When several match, the last string wins and a later number,
  // null, object or array does not clear it: id "abc" followed by ID 7 stays "abc". If the text as
  // a whole is not one valid JSON object, the result is empty, even when an id stood before the
  // fault.
  const Case cases[] = {
      {"plain", R"({"id":"abc"})", "abc"},
      {"upper case", R"({"ID":"abc"})", "abc"},
      {"mixed case", R"({"Id":"a","iD":"abc"})", "abc"},
      {"escaped name", R"({"\u0049D":"abc"})", "abc"},
      {"white space around", " \n{ \"id\" : \"abc\" }\n", "abc"},
      {"other members ignored", R"({"key":"k","id":"abc","n":[1,{"id":2}]})",
       "abc"},
      {"escapes in the value", R"({"id":"a\u00e9\n"})", "a\xC3\xA9\n"},
      {"last text wins", R"({"id":"a","ID":"abc"})", "abc"},
      {"later number keeps text", R"({"id":"abc","ID":7})", "abc"},
      {"later null keeps text", R"({"id":"abc","id":null})", "abc"},
      {"later object keeps text", R"({"id":"abc","id":{"id":"x"}})", "abc"},
      {"later array keeps text", R"({"id":"abc","id":["x"]})", "abc"},
      {"number", R"({"id":7})", ""},
      {"empty text", R"({"id":""})", ""},
      {"no id", R"({"name":"abc"})", ""},
      {"nested id", R"({"owner":{"id":"abc"}})", ""},
      {"longer name", R"({"idx":"abc","i":"x"})", ""},
      {"dotted capital I does not fold",
       "{\"\xC4\xB0"
       "d\":\"abc\"}",
       ""},
      {"dotless small i does not fold",
       "{\"\xC4\xB1"
       "d\":\"abc\"}",
       ""},
      {"empty file", "", ""},
      {"truncated", R"({"id":"abc")", ""},
      {"text after the object", R"({"id":"abc"} x)", ""},
      {"second object", R"({"id":"abc"}{})", ""},
      {"array at top", R"([{"id":"abc"}])", ""},
      {"text at top", R"("abc")", ""},
      {"invalid utf-8", "{\"id\":\"abc\",\"x\":\"\xFF\"}", ""},
      {"fixture", testdata("license.json"), "srv-4f1c9a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    givenFile(serverIdPath, c.text);
    const auto got = getServerId();
    // A file with no usable id is still a success with an empty string; an error is kept for a
    // file that cannot be opened.
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST_F(HostIdentityTest, MissingServerIdFileIsTheOpenError) {
  const auto got = getServerId();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message,
            "open /var/korvane/license.json: No such file or directory");
  EXPECT_EQ(fs.opened, std::vector<std::string>{serverIdPath});
}

// Up to 1 MiB is read; a longer file counts as unreadable.
TEST_F(HostIdentityTest, ServerIdFileLongerThanTheBoundGivesNone) {
  const std::string record = R"({"id":"abc"})";
  const std::size_t bound = 1024 * 1024;
  // Spaces after the object are valid JSON, so padding changes only the size. The first file is
  // exactly 1048576 bytes and is accepted; one more space gives an empty id, although the record
  // at its start is complete.
  givenFile(serverIdPath, record + std::string(bound - record.size(), ' '));
  EXPECT_EQ(getServerId().value(), "abc");

  givenFile(serverIdPath, record + std::string(bound - record.size() + 1, ' '));
  const auto got = getServerId();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "");
}

TEST_F(HostIdentityTest, UnreadableServerIdFileIsNoError) {
  givenFile(serverIdPath, R"({"id":"abc"})");
  fs.failRead(serverIdPath);
  const auto got = getServerId();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "");
}

TEST(HostIdentityDefaults, SystemFsIsTheOperatingSystems) {
  // Uses no fixture, because HostIdentityTest would have pointed systemFs at its own in-memory
  // filesystem.
  EXPECT_EQ(systemFs, &base::osFileSystem());
}

}  // namespace
}  // namespace report
