/*
 * Checks how the reader deals with where its bytes come from: streams it borrows, streams it owns,
 * files, and a stream that breaks off with an exception. FailingBuf makes the failure happen at a
 * chosen point of the text, so that the tests can tell which lines were parsed before it. The
 * stream and file tests load once and then call Reload, since the kinds of source differ in what a
 * second read gives.
 */
#include "inidoc/sources.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "inidoc/reader.h"
#include "support/dump.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace inidoc {
namespace {

using testsupport::dump;

// A stream that gives its text, then fails with "boom".
class FailingBuf : public std::streambuf {
 public:
  explicit FailingBuf(std::string text) : bytes(std::move(text)) {}

 protected:
  // The first call hands out the whole text and the next one throws, so the failure comes exactly
  // after the last byte. Empty text throws at once, as there would be no character to return. The
  // conversion through to_int_type keeps a byte such as 0xEF from becoming a negative number that
  // could pass for end of input.
  int_type underflow() override {
    if (isServed) throw std::runtime_error("boom");
    isServed = true;
    if (bytes.empty()) throw std::runtime_error("boom");
    setg(bytes.data(), bytes.data(), bytes.data() + bytes.size());
    return traits_type::to_int_type(bytes[0]);
  }

 private:
  std::string bytes;
  bool isServed = false;
};

// Buffer and stream live only as long as this call, so a document loaded from them could not be
// reloaded.
Result<std::unique_ptr<File>> parseFailingStream(std::string text) {
  FailingBuf buffer(std::move(text));
  std::istream stream(&buffer);
  return LoadSources({}, SourceReadCloser{&stream, nullptr});
}

// A failure while the reader still looks for a byte-order mark gets the prefix "BOM: "; a later
// one is passed on as it is. Complete lines are parsed before more is read, so "bad\n" reports its
// own error, whereas the unfinished "no delimiter" is not parsed and gives "boom".
TEST(SourcesTest, ReadFailuresEndParsingWhereTheyHappen) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"before any byte", "", "BOM: boom"},
      {"inside a possible mark", "\xef\xbb", "BOM: boom"},
      {"after whole lines", "a=1\n", "boom"},
      {"inside a line, which is not parsed", "a=1\nno delimiter", "boom"},
      {"a parse error comes first", "bad\n",
       "key-value delimiter not found: bad\n"},
      {"inside a multi-line value", "k = `a\nb\n", "boom"},
      {"inside a continuation", "k = a\\\n", "boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = parseFailingStream(c.text);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, c.message);
  }
}

TEST(SourcesTest, ReadsStreams) {
  auto owned = std::make_unique<std::istringstream>("a = 1\n");
  auto file = LoadSources({}, SourceReadCloser{nullptr, std::move(owned)});
  ASSERT_TRUE(file);
  EXPECT_EQ(dump(**file), "[\"DEFAULT\"]\n\"a\"=\"1\"\n");
  // The owned stream was closed after reading, so it cannot be read again.
  Status again = Reload(**file);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->message, "BOM: stream already closed");

  // A borrowed stream stays open; read again it gives nothing more.
  std::istringstream borrowed("[s]\nb = 2\n");
  // The second read finds the stream at its end, which counts as empty input and not as an error.
  // "b" gets no shadow, because its line is not seen twice.
  file = LoadSources({}, SourceReadCloser{&borrowed, nullptr});
  ASSERT_TRUE(file);
  EXPECT_FALSE(Reload(**file));
  EXPECT_EQ(dump(**file), "[\"DEFAULT\"]\n[\"s\"]\n\"b\"=\"2\"\n");

  file = LoadSources({}, SourceReadCloser{});
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message,
            "error parsing data source: unknown type \"<nil>\"");
}

TEST(SourcesTest, ReadsFiles) {
  testsupport::ScratchDir scratch("korv-reader");
  const std::string path = (scratch.path() / "source.ini").string();
  testsupport::writeFile(path, "; from a file\n[s]\nk = v\n");
  auto file = LoadSources({}, SourceFile{path});
  // The file goes before the result is looked at: the load must have read everything by then, and
  // the Reload below must find nothing to open.
  std::remove(path.c_str());
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(dump(**file),
            "[\"DEFAULT\"]\n[\"s\"] comment=\"; from a file\"\n\"k\"=\"v\"\n");

  // Each read opens the file again.
  Status again = Reload(**file);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->message, "open " + path + ": No such file or directory");

  // A directory opens but cannot be read.
  const std::string directory = scratch.path().string();
  // Opening succeeds and the first read fails, which is why the message has the prefix of the mark
  // check and says "read" where the missing file said "open".
  file = LoadSources({}, SourceFile{directory});
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message,
            "BOM: read " + directory + ": Is a directory");
}

}  // namespace
}  // namespace inidoc
