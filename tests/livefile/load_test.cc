/*
 * Loads INI text from an in-memory filesystem or straight from bytes, and checks the parsed
 * values, the original bytes and the error lines.
 */
#include "livefile/load.h"

#include <string>

#include <gtest/gtest.h>

#include "support/mem_fs.h"

namespace livefile {
namespace {

TEST(LoadTest, GivesTheDocumentAndTheBytesItWasParsedFrom) {
  testsupport::MemFs fs;
  fs.add("m.ini", "a = 1\n");
  auto file = loadIni(fs, "m.ini");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ((*file)->Section("").Key("a")->value(), "1");
  EXPECT_EQ(loadedBytes(**file), "a = 1\n");
}

TEST(LoadTest, ErrorsCarryThePathAndTheLine) {
  testsupport::MemFs fs;
  fs.add("m.ini", "a = 1\nword\n");
  auto bad = loadIni(fs, "m.ini");
  ASSERT_FALSE(bad);
  // The line number counts from 1 and appears only for parse errors; a failed open has none.
  EXPECT_EQ(base::errorLine(bad.error()),
            "m.ini:2: key-value delimiter not found: word");
  auto missing = loadIni(fs, "absent.ini");
  ASSERT_FALSE(missing);
  EXPECT_EQ(base::errorLine(missing.error()),
            "open absent.ini: No such file or directory");
  // No file is read here: the name given only labels the error.
  auto parsed = parseIni(base::Bytes("[x\n"), "live.ini");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(base::errorLine(parsed.error()),
            "live.ini:1: unclosed section: [x");
}

}  // namespace
}  // namespace livefile
