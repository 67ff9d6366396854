/*
 * Checks the journal a save keeps beside a live file: a header naming the file by device and inode
 * and giving the sizes of two texts, then the previous and the next text. Tests reach it through a
 * descriptor of a scratch directory plus the live file's name. Some plant a journal's bytes with
 * givenJournal and expect read to call them Complete, Torn, Foreign or None; classify then
 * compares a live file's bytes with a complete journal. What writeJournal writes must equal
 * journalHeader followed by both texts.
 */
#include "livefile/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace livefile {
namespace {

namespace fs = std::filesystem;

using testsupport::writeFile;

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT_ returns only from SetUp, but gtest then skips the test body, so no test
    // runs without a directory and its descriptor.
    ASSERT_FALSE(scratch.path().empty());
    dirFd.reset(::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(dirFd.valid());
  }
  // A journal file of these bytes, as the save makes it.
  void givenJournal(const std::string& bytes) {
    // Without the removal, the write would go into whatever already has this name, keeping its
    // mode and its other links.
    fs::remove(journal);
    writeFile(journal, bytes);
    // Sets exactly 0600 whatever the umask is; a journal with mode 0644 is read as Foreign.
    ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
  }
  // ASSERT_ needs a void function, so a failed read is recorded with EXPECT_ and an empty Journal
  // lets the caller go on.
  Journal read() {
    auto found = readJournal(dirFd.get(), "module.ini", journal.string(), file);
    EXPECT_TRUE(found) << found.error().message;
    return found ? std::move(*found) : Journal{};
  }

  // Declared before journal, whose initializer calls scratch.path(). Members are destroyed in
  // reverse order, so dirFd goes before the directory object.
  testsupport::ScratchDir scratch{"korv-journal"};
  const fs::path journal = scratch.path() / ".module.ini.korv-journal";
  base::UniqueFd dirFd;
  const FileIdentity file{2049, 131077};
};

TEST_F(JournalTest, HeaderNamesTheFileAndBothTexts) {
  EXPECT_EQ(journalName("module.ini"), ".module.ini.korv-journal");
  // Sizes count bytes with the newline: "a=1\n" gives "previous 4".
  const std::string header = journalHeader(file, "a=1\n", "a=2\n");
  EXPECT_TRUE(
      header.starts_with("korv-php-opts journal 2\nfile 2049 131077\n"
                         "previous 4 "))
      << header;
  EXPECT_TRUE(header.find("\nnext 4 ") != std::string::npos) << header;
  EXPECT_TRUE(header.ends_with("\n\n"));
}

TEST_F(JournalTest, ReadsBackWhatTheSaveWrote) {
  const std::string previous = "; admin\na = 1\n";
  const std::string whole =
      journalHeader(file, previous, "a=2\n") + previous + "a=2\n";
  givenJournal(whole);
  Journal found = read();
  ASSERT_EQ(found.kind, Journal::Kind::Complete);
  EXPECT_EQ(found.previous(), previous);
  EXPECT_EQ(found.next(), "a=2\n");

  // Cut short anywhere, or damaged in either text: torn.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    givenJournal(whole.substr(0, size));
    EXPECT_EQ(read().kind, Journal::Kind::Torn);
  }
  // The next text is the last 4 bytes, so size - 1 hits its newline and size - 5 hits the last
  // byte of the previous text. The lengths stay right, so only the contents can give the damage
  // away.
  for (const std::size_t at : {whole.size() - 1, whole.size() - 5}) {
    std::string damaged = whole;
    damaged[at] = 'X';
    givenJournal(damaged);
    EXPECT_EQ(read().kind, Journal::Kind::Torn);
  }
}

TEST_F(JournalTest, AnythingElseUnderItsNameIsForeign) {
  const std::string previous = "a = 1\n";
  const std::string whole =
      journalHeader(file, previous, "a=2\n") + previous + "a=2\n";
  const fs::path elsewhere = scratch.path() / "elsewhere";
  struct Case {
    const char* name;
    // Returns void because some plants use ASSERT_, which leaves only the plant and not the test.
    std::function<void()> plant;
    std::string reason;
  };
  const Case cases[] = {
      {"symbolic link",
       [&] {
         writeFile(elsewhere, whole);
         fs::create_symlink(elsewhere, journal);
       },
       "a symbolic link"},
      {"hard link",
       [&] {
         givenJournal(whole);
         fs::create_hard_link(journal, elsewhere);
       },
       "has 2 links"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); },
       "not a regular file"},
      {"directory", [&] { fs::create_directory(journal); },
       "not a regular file"},
      {"mode 0644",
       [&] {
         givenJournal(whole);
         ASSERT_EQ(::chmod(journal.c_str(), 0644), 0);
       },
       "mode 0644, not 0600"},
      {"another file's",
       [&] {
         // Complete in itself, with an empty next text; only the device and inode differ from
         // those read passes in.
         givenJournal(journalHeader({1, 2}, previous, "") + previous);
       },
       "it names another file (device 1, inode 2)"},
      {"longer than its header says", [&] { givenJournal(whole + "x"); },
       "it is longer than its header says"},
      {"sparse and huge",
       [&] {
         givenJournal(whole);
         // Grows the file to 2 GiB, 2147483648 bytes, one more than a signed 32-bit size can hold,
         // without writing data.
         fs::resize_file(journal, std::uintmax_t{2} << 30);
       },
       "it is longer than its header says"},
      {"another header", [&] { givenJournal("korv-php-opts journal 1\n"); },
       "its header is not this tool's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all also copes with the directory case. Both names must be free, or create_symlink,
    // create_hard_link and mkfifo would fail on what the last case left.
    fs::remove_all(journal);
    fs::remove(elsewhere);
    c.plant();
    const Journal found = read();
    EXPECT_EQ(found.kind, Journal::Kind::Foreign);
    EXPECT_EQ(found.reason, c.reason);
  }
  fs::remove_all(journal);
  EXPECT_EQ(read().kind, Journal::Kind::None);
}

TEST_F(JournalTest, TellsWhatTheLiveFileHolds) {
  const std::string previous = "; admin\nkey = 1\n";  // 16 bytes
  const std::string next = "key=2\nadded=3\n";        // 14 bytes
  givenJournal(journalHeader(file, previous, next) + previous + next);
  const Journal found = read();
  ASSERT_EQ(found.kind, Journal::Kind::Complete);
  struct Case {
    const char* name;
    std::string live;
    LiveState state;
  };
  // Interrupted needs the length of one of the texts and, at each offset, a byte one of them has
  // there, or a zero left by growth. Part-way is 5 bytes of next plus bytes 5 to 13 of previous,
  // 14 in all. The restore is 3 + 11 + 2 zeros, 16 in all. "key=9" fails at offset 4, where next
  // has '2' and previous 'm'; next plus a newline is 15 bytes, neither length.
  const Case cases[] = {
      {"untouched", previous, LiveState::Previous},
      {"finished", next, LiveState::Next},
      {"truncated only", previous.substr(0, 14), LiveState::Interrupted},
      {"written part-way, on no page boundary",
       next.substr(0, 5) + previous.substr(5, 9), LiveState::Interrupted},
      {"restore cut short",
       previous.substr(0, 3) + next.substr(3) + std::string(2, '\0'),
       LiveState::Interrupted},
      {"edited afterwards", "key=9\nadded=3\n", LiveState::Edited},
      {"another length", next + "\n", LiveState::Edited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify(c.live, found), c.state);
  }

  // A text growing past the previous bytes leaves zeros where it grew.
  givenJournal(journalHeader(file, "ab", "abcd") + "ab" + "abcd");
  // Offsets 2 and 3 lie past "ab", so a zero there is unwritten growth, while 'x' is neither zero
  // nor the 'c' of next.
  const Journal growing = read();
  EXPECT_EQ(classify(std::string("ab\0\0", 4), growing),
            LiveState::Interrupted);
  EXPECT_EQ(classify("abxy", growing), LiveState::Edited);
}

TEST_F(JournalTest, WritesOnlyANewPrivateFile) {
  // This umask would cut 0600 down to 0400, so the mode check below shows that the result doesn't
  // depend on the umask. It is process-wide, so it is put back before an ASSERT_ can return.
  const mode_t umask = ::umask(0277);
  const base::Status written = writeJournal(
      dirFd.get(), "module.ini", journal.string(), file, "previous", "next");
  ::umask(umask);
  // A Status holds a value only on failure, so false means the journal was written.
  ASSERT_FALSE(written) << written->message;
  struct stat info;
  ASSERT_EQ(::stat(journal.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  const std::string whole =
      journalHeader(file, "previous", "next") + "previous" + "next";
  EXPECT_EQ(testsupport::readFile(journal), whole);
  EXPECT_EQ(read().kind, Journal::Kind::Complete);
  // An existing journal is never replaced.
  const base::Status again = writeJournal(dirFd.get(), "module.ini",
                                          journal.string(), file, "other", "");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->message, "create " + journal.string() + ": File exists");
  EXPECT_EQ(testsupport::readFile(journal), whole);
  EXPECT_EQ(removeJournal(dirFd.get(), "module.ini"), 0);
  EXPECT_FALSE(fs::exists(journal));
  // Removing a journal that is already gone also counts as success.
  EXPECT_EQ(removeJournal(dirFd.get(), "module.ini"), 0);
}

// Texts of megabytes are summed and written two at a time; the journal holds
// the same bytes as one written in order.
TEST_F(JournalTest, LargeTextsGiveTheSameJournal) {
  std::string previous, next;
  // Lines differ in both texts, for i = 2 "k2 = 14" and "k2=6", so the texts have different
  // lengths and a swap or a wrong offset shows.
  for (int i = 0; previous.size() < 3 * 1024 * 1024; ++i) {
    previous += "k" + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
    next += "k" + std::to_string(i) + "=" + std::to_string(i * 3) + "\n";
  }
  ASSERT_FALSE(writeJournal(dirFd.get(), "module.ini", journal.string(), file,
                            previous, next));
  // EXPECT_TRUE with == keeps a failure from printing megabytes, as EXPECT_EQ would.
  EXPECT_TRUE(testsupport::readFile(journal) ==
              journalHeader(file, previous, next) + previous + next);
  Journal found = read();
  ASSERT_EQ(found.kind, Journal::Kind::Complete);
  EXPECT_TRUE(found.previous() == previous);
  EXPECT_TRUE(found.next() == next);
}

}  // namespace
}  // namespace livefile
