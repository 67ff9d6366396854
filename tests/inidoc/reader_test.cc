/*
 * Feeds INI text held in memory to the reader and compares the resulting document, or the error it
 * stops with, against exact expectations. Most tests are tables: expectDumps sends each input
 * through dumpOf and parseText and compares one string that stands for the whole document, so a
 * stray key, section or comment fails as well. Tests that look at one key, at an error's kind or
 * at very large input call parseText themselves. The later tests go to LoadSources and Reload
 * directly, to cover several sources, a failure halfway and options other than the default ones.
 * No document is shared between cases or tests.
 */
#include "inidoc/reader.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/dump.h"

namespace inidoc {
namespace {

using testsupport::dump;

using base::ErrorKind;

// Takes the text by value so that it can be moved into the source, which matters for the inputs of
// many megabytes below. The options are the default ones, under which both "=" and ":" end a key
// name. The result holds a document or an error, so callers test it before they dereference it.
Result<std::unique_ptr<File>> parseText(std::string text) {
  return LoadSources({}, SourceData{std::move(text)});
}

// The document's dump, or "error: " and the message.
std::string dumpOf(std::string text) {
  // A failed parse turns into ordinary text here, so a table can expect an error in the same
  // column as a dump: the lone byte "\xef" gives "error: key-value delimiter not found: \xef".
  auto file = parseText(std::move(text));
  if (!file) return "error: " + file.error().message;
  return dump(**file);
}

// The expected dump starts with the DEFAULT line even for input without keys, because that section
// is in every document. After a key's value the dump may show "auto" for a numbered key, then its
// comment, then the values it held before under shadows, oldest first.
struct DumpCase {
  const char* name;
  std::string text;
  std::string dump;
};

// The check is an EXPECT, so one failing case does not hide those after it, and the trace puts the
// case's name into the failure message.
void expectDumps(const std::vector<DumpCase>& cases) {
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dumpOf(c.text), c.dump);
  }
}

// A key that occurs again keeps its first place but takes the last value: "a=1", "b=2", "a=3"
// dumps "a" before "b", with value 3 and 1 as its shadow. Equal and empty values are kept as
// shadows too. White space here includes the Unicode characters, while a byte that is not valid
// UTF-8 counts as text and stays in the name or value.
TEST(ReaderTest, ReadsLineForms) {
  // Some literals are cut in two after a hex escape because the escape takes in every hex digit
  // that follows: "\xa0" and "a" written together would be one escape. The case with NUL bytes
  // gives its length, 9, since a string built from a plain literal would end at the first NUL,
  // after "a=".
  expectDumps({
      {"empty input", "", "[\"DEFAULT\"]\n"},
      {"only a carriage return", "\r", "[\"DEFAULT\"]\n"},
      {"blank lines of every white space",
       "\n \t\n\v\f\n\xc2\xa0\xe3\x80\x80\n", "[\"DEFAULT\"]\n"},
      {"last line without line feed", "a=1\nb = 2",
       "[\"DEFAULT\"]\n\"a\"=\"1\"\n\"b\"=\"2\"\n"},
      {"further delimiters belong to the value", "a=b=c\nx:y=z\n",
       "[\"DEFAULT\"]\n\"a\"=\"b=c\"\n\"x\"=\"y=z\"\n"},
      {"name and delimiter only",
       "a =\nb:", "[\"DEFAULT\"]\n\"a\"=\"\"\n\"b\"=\"\"\n"},
      {"indented key line is its own line", "a = 1\n  b = 2\n",
       "[\"DEFAULT\"]\n\"a\"=\"1\"\n\"b\"=\"2\"\n"},
      {"unicode white space around name and value",
       "\xc2\xa0"
       "a\xe2\x80\x83=\xe3\x80\x80v\xc2\x85\n",
       "[\"DEFAULT\"]\n\"a\"=\"v\"\n"},
      {"crlf line endings", "[s]\r\na = 1\r\nb = `x`\r\n",
       "[\"DEFAULT\"]\n[\"s\"]\n\"a\"=\"1\"\n\"b\"=\"x\"\n"},
      {"names are case-sensitive", "A=1\na=2\n[default]\nk=v\n",
       "[\"DEFAULT\"]\n\"A\"=\"1\"\n\"a\"=\"2\"\n[\"default\"]\n\"k\"=\"v\"\n"},
      {"repeated key holds every value, each with its comment, at the place "
       "of the first",
       ";first\na=1\nb=2\n;second\na=3\n",
       "[\"DEFAULT\"]\n\"a\"=\"3\" comment=\";second\" shadows=[\"1\" "
       "comment=\";first\"]\n\"b\"=\"2\"\n"},
      {"repeated key keeps equal values and empty ones",
       ";first\na=1\na=\na=1\n",
       "[\"DEFAULT\"]\n\"a\"=\"1\" shadows=[\"1\" comment=\";first\",\"\"]\n"},
      {"array keys", "x[]=a\n[s]\nx[]=b\nx[]=c\n",
       "[\"DEFAULT\"]\n\"x[]\"=\"a\"\n[\"s\"]\n\"x[]\"=\"c\" "
       "shadows=[\"b\"]\n"},
      {"NUL bytes are ordinary bytes", std::string("a=\0b\n\0=1\n", 9),
       "[\"DEFAULT\"]\n\"a\"=\"\\x00b\"\n\"\\x00\"=\"1\"\n"},
      {"invalid UTF-8 is never white space", "\xff=\xfe\x85\n",
       "[\"DEFAULT\"]\n\"\\xff\"=\"\\xfe\\x85\"\n"},
      {"a lone carriage return does not end a line", "a=1\rb=2\n",
       "[\"DEFAULT\"]\n\"a\"=\"1\\rb=2\"\n"},
  });
}

// The last "]" of the line ends the name, even one inside what looks like a comment: "[s] ; x]"
// names the section "s] ; x". A header seen again adds its keys to the existing section and sets
// the comment anew, so a second "[s]" without a comment clears ";one". Comment lines above a key
// belong to that key, so the default section gets a comment from an explicit [DEFAULT] header
// alone.
TEST(ReaderTest, ReadsSectionHeaders) {
  expectDumps({
      {"name kept unchanged", "[ Sec tion ]\n",
       "[\"DEFAULT\"]\n[\" Sec tion \"]\n"},
      {"name runs to the last bracket", "[a[b]c]\n",
       "[\"DEFAULT\"]\n[\"a[b]c\"]\n"},
      {"text after the bracket without comment is ignored", "[s] junk\n",
       "[\"DEFAULT\"]\n[\"s\"]\n"},
      {"trailing comment becomes the comment", ";above\n[s] ; beside\n",
       "[\"DEFAULT\"]\n[\"s\"] comment=\";above\\n; beside\"\n"},
      {"trailing comment holding a bracket", "[s] ; x]\n",
       "[\"DEFAULT\"]\n[\"s] ; x\"]\n"},
      {"repeated header reopens and replaces the comment",
       ";one\n[s]\na=1\n[t]\n[s]\nb=2\n",
       "[\"DEFAULT\"]\n[\"s\"]\n\"a\"=\"1\"\n\"b\"=\"2\"\n[\"t\"]\n"},
      {"default section comment only from its header",
       ";to key\na=1\n;c\n[DEFAULT]\nb=2\n",
       "[\"DEFAULT\"] comment=\";c\"\n\"a\"=\"1\" comment=\";to key\"\n"
       "\"b\"=\"2\"\n"},
  });
}

// Comment lines pile up until the next key or header takes them all, and blank lines between them
// do not break the pile. An inline comment is added last: ";a" above "k = v ;b" gives ";a\n;b".
// The line ending between two pieces is kept as read, LF or CRLF, but the one after the last piece
// is cut. What is still waiting at the end of input has no owner and disappears.
TEST(ReaderTest, AttachesComments) {
  expectDumps({
      {"consecutive lines keep their line endings", "# a\n; b\nk=v\n",
       "[\"DEFAULT\"]\n\"k\"=\"v\" comment=\"# a\\n; b\"\n"},
      {"blank and white-space lines leave no trace",
       "#a\n\n  \t\n  #b\n \t \nk=v\n",
       "[\"DEFAULT\"]\n\"k\"=\"v\" comment=\"#a\\n#b\"\n"},
      {"comment line then inline comment", ";a\nk = v ;b\n",
       "[\"DEFAULT\"]\n\"k\"=\"v\" comment=\";a\\n;b\"\n"},
      {"crlf comment lines keep crlf between them", "#a\r\n#b\r\nk=v\r\n",
       "[\"DEFAULT\"]\n\"k\"=\"v\" comment=\"#a\\r\\n#b\"\n"},
      {"comment lines after the last key are lost", "k=v\n# gone\n",
       "[\"DEFAULT\"]\n\"k\"=\"v\"\n"},
      {"a comment is taken once", "#a\nk=1\nj=2\n",
       "[\"DEFAULT\"]\n\"k\"=\"1\" comment=\"#a\"\n\"j\"=\"2\"\n"},
  });
}

// The counter restarts at every header, also at one that reopens a section. In the fourth case the
// default section already holds #1 = a and #2 = b, so "- = c" after the second header is #1 again.
// A dash replaces the key of that number outright: unlike a repeated ordinary key, it leaves no
// shadow, and in the last case the comment ";c" goes as well.
TEST(ReaderTest, NumbersDashKeysPerSection) {
  expectDumps({
      {"numbered from one", "- = a\n- = b\n",
       "[\"DEFAULT\"]\n\"#1\"=\"a\" auto\n\"#2\"=\"b\" auto\n"},
      {"quoted dash counts too", "\"-\" = a\n",
       "[\"DEFAULT\"]\n\"#1\"=\"a\" auto\n"},
      {"a header restarts the numbering", "- = a\n[s]\n- = b\n",
       "[\"DEFAULT\"]\n\"#1\"=\"a\" auto\n[\"s\"]\n\"#1\"=\"b\" auto\n"},
      {"reopened default section replaces its first numbered key",
       "- = a\n- = b\n[s]\n[DEFAULT]\n- = c\n",
       "[\"DEFAULT\"]\n\"#1\"=\"c\" auto\n\"#2\"=\"b\" auto\n[\"s\"]\n"},
      {"a dash replaces a key written as #1", ";c\n\"#1\" = a\n- = b\n",
       "[\"DEFAULT\"]\n\"#1\"=\"b\" auto\n"},
  });
}

// The name ends at the first closing quote, and whatever stands between it and the delimiter is
// dropped, so "\"a\"b\" = 1" is the key "a". The line "\"\"\"a=1" is too short for the triple
// form: its first quote opens a name that the second closes at once, which leaves the name empty.
// Names are trimmed even inside quotes, whereas values keep their inner space.
TEST(ReaderTest, ReadsQuotedNames) {
  expectDumps({
      {"double quotes allow delimiters and comment characters",
       "\"a=b;c#\" = 1\n", "[\"DEFAULT\"]\n\"a=b;c#\"=\"1\"\n"},
      {"backquotes", "`a:b` : 1\n", "[\"DEFAULT\"]\n\"a:b\"=\"1\"\n"},
      {"three double quotes allow a double quote", "\"\"\"a\"b\"\"\" = 1\n",
       "[\"DEFAULT\"]\n\"a\\\"b\"=\"1\"\n"},
      {"short line with three quotes uses one quote", "\"\"\"a=1",
       "error: error creating new key: empty key name"},
      {"quoted name is trimmed", "\" a \" = 1\n",
       "[\"DEFAULT\"]\n\"a\"=\"1\"\n"},
      {"text between quote and delimiter is ignored", "\"a\" junk = 1\n",
       "[\"DEFAULT\"]\n\"a\"=\"1\"\n"},
      {"first closing quote ends the name", "\"a\"b\" = 1\n",
       "[\"DEFAULT\"]\n\"a\"=\"1\"\n"},
  });
}

// Each case is one key "k" in the default section.
TEST(ReaderTest, ReadsValueForms) {
  // Value and comment are compared as they are, not through the dump, so the expectations need no
  // escapes beyond those of C++ itself.
  struct Case {
    const char* name;
    std::string text;
    std::string value;
    std::string comment;
  };
  // Quotes protect a comment character only when nothing but a comment follows the closing one. In
  // "\"a;b\"c" a letter follows, so the line is cut at the semicolon, giving the value "\"a" and
  // the comment ";b\"c". Backquotes and triple double quotes differ: text after them on the same
  // line is dropped, comment included, but a value that runs over several lines does keep the
  // comment after its closing quote. Continuation lines are trimmed and joined without a
  // separator: "a " + "b" + "c" is "a bc".
  const Case cases[] = {
      {"empty", "k = \n", "", ""},
      {"trimmed", "k =  a b  \n", "a b", ""},
      {"double quotes removed, inner space kept", "k = \" a \"\n", " a ", ""},
      {"single quotes removed", "k = ' a '\n", " a ", ""},
      {"two double quotes give empty", "k = \"\"\n", "", ""},
      {"inner double quote keeps all quotes", "k = \"a\"b\"\n", "\"a\"b\"", ""},
      {"lone quote kept", "k = 'a\n", "'a", ""},
      {"mixed quotes kept", "k = 'a\"\n", "'a\"", ""},
      {"inline comment cut first, then quotes", "k = \"a b\" ; note\n", "a b",
       "; note"},
      {"double quotes keep comment characters", "k = \"a;b#c\"\n", "a;b#c", ""},
      {"single quotes keep comment characters", "k = 'a;b' ; note\n", "a;b",
       "; note"},
      {"quoted value followed by a hash comment", "k = \"a\"#note\n", "a",
       "#note"},
      {"\\\" does not close double quotes, and stays as written",
       "k = \"x;\\\"y\\\"\" ; c\n", "x;\\\"y\\\"", "; c"},
      {"\\\\ does not close them either", "k = \"a\\\\\" ; c\n", "a\\\\",
       "; c"},
      {"a closing backslash leaves the surrounding quotes",
       "k = \"C:\\dir\\\"\n", "C:\\dir\\", ""},
      {"text after the quote that closes", "k = \"a\\\"b\" c ;d\n",
       "\"a\\\"b\" c", ";d"},
      {"quotes closed early do not protect a semicolon", "k = \"a;b\"c\n",
       "\"a", ";b\"c"},
      {"text after the closing quote", "k = \"a\" b\n", "\"a\" b", ""},
      {"the first closing quote counts", "k = 'a;b' 'c'\n", "'a", ";b' 'c'"},
      {"hash cuts too", "k = a#b;c\n", "a", "#b;c"},
      {"backquotes keep comment characters and space",
       "k = ` a # b ; c ` ; dropped\n", " a # b ; c ", ""},
      {"backquotes up to the last one", "k = `a`b` c\n", "a`b", ""},
      {"empty backquotes", "k = ``\n", "", ""},
      {"three double quotes", "k = \"\"\"a \"b\" ;c\"\"\" x\n", "a \"b\" ;c",
       ""},
      {"three double quotes need more than three bytes", "k = \"\"\"", "\"\"\"",
       ""},
      {"backslash kept inside quotes", "k = `a\\`\n", "a\\", ""},
      {"continuation", "k = a \\\n  b\\\n c \n", "a bc", ""},
      {"continuation lines are raw text", "k = a\\\n;b = [c] #d\n",
       "a;b = [c] #d", ""},
      {"two backslashes keep one and continue", "k = a\\\\\nb\n", "a\\b", ""},
      {"blank line ends a continuation", "k = a\\\n\nj = 2\n", "a", ""},
      {"blank line ends it after a kept backslash", "k = a\\\\\n\nj = 2\n",
       "a\\", ""},
      {"continuation at the end of input", "k = a\\", "a", ""},
      {"continuation onto the last line", "k = a\\\nb", "ab", ""},
      {"continuation with crlf", "k = a\\\r\nb\r\n", "ab", ""},
      {"multi-line backquotes keep line endings and lines",
       "k = `a\n\n# not a comment\n[not a section]\nb` ; c\n",
       "a\n\n# not a comment\n[not a section]\nb", "; c"},
      {"multi-line closes at the last quote of the line", "k = `a\nb`c` d\n",
       "a\nb`c", ""},
      {"multi-line three double quotes with crlf",
       "k = \"\"\"a\r\nb\r\n\"\"\"\r\n", "a\r\nb\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = parseText(c.text);
    // An ASSERT, because the lines after it dereference the result; a case that does not parse
    // therefore ends the whole test, and the cases behind it do not run.
    ASSERT_TRUE(file) << file.error().message;
    auto key = (*file)->Section("").GetKey("k");
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_EQ((*key)->value(), c.value);
    EXPECT_EQ((*key)->Comment(), c.comment);
  }
}

// A value that takes further lines must also consume them. If the reader went back to the line
// after the one where the value began, "j = 1" and "n = 2" would show up as keys of their own, and
// the exact dump would differ.
TEST(ReaderTest, ValueLinesAreNotReadAgain) {
  EXPECT_EQ(dumpOf("k = `a\nj = 1\n`\nm = \\\nn = 2\n"),
            "[\"DEFAULT\"]\n\"k\"=\"a\\nj = 1\\n\"\n\"m\"=\"n = 2\"\n");
}

TEST(ReaderTest, SkipsByteOrderMarks) {
  expectDumps({
      {"UTF-8",
       "\xef\xbb\xbf"
       "a=1\n",
       "[\"DEFAULT\"]\n\"a\"=\"1\"\n"},
      {"UTF-16 big endian",
       "\xfe\xff"
       "a=1\n",
       "[\"DEFAULT\"]\n\"a\"=\"1\"\n"},
      {"UTF-16 little endian",
       "\xff\xfe"
       "a=1\n",
       "[\"DEFAULT\"]\n\"a\"=\"1\"\n"},
      {"only once",
       "\xef\xbb\xbf\xef\xbb\xbf"
       "a=1\n",
       "[\"DEFAULT\"]\n\"\\ufeffa\"=\"1\"\n"},
      {"not on a later line",
       "a=1\n\xef\xbb\xbf"
       "b=2\n",
       "[\"DEFAULT\"]\n\"a\"=\"1\"\n\"\\ufeffb\"=\"2\"\n"},
      {"part of a mark is text",
       "\xef\xbb"
       "a=1\n",
       "[\"DEFAULT\"]\n\"\\xef\\xbba\"=\"1\"\n"},
      {"shorter than a mark", "\xef",
       "error: key-value delimiter not found: \xef"},
  });
}

TEST(ReaderTest, RejectsMalformedLines) {
  // The kind is compared beside the message because callers can tell a missing delimiter and an
  // empty name apart by it; the other failures in this table share the kind Plain.
  struct Case {
    const char* name;
    std::string text;
    ErrorKind kind;
    std::string message;
  };
  // Reading stops at the first bad line, so the first case never reports the unclosed "[x". A
  // quoted line has lost its leading white space but keeps its line ending. For an unclosed value
  // the message gives the first line of the value and the last piece read, which is empty when the
  // input ended with a line feed. The value is read before a quoted name is found to be empty,
  // hence the order of errors in the last case.
  const Case cases[] = {
      {"no delimiter", "a=1\njustaword\n[x\n", ErrorKind::ErrDelimiterNotFound,
       "key-value delimiter not found: justaword\n"},
      {"indented line without delimiter", "a = 1\n  more words\r\n",
       ErrorKind::ErrDelimiterNotFound,
       "key-value delimiter not found: more words\r\n"},
      {"no delimiter after a quoted name", "\"a=b\" c\n",
       ErrorKind::ErrDelimiterNotFound,
       "key-value delimiter not found: \"a=b\" c\n"},
      {"empty name", "= 1\n", ErrorKind::ErrEmptyKeyName,
       "empty key name: = 1\n"},
      {"empty name on the last line", "  : 1", ErrorKind::ErrEmptyKeyName,
       "empty key name: : 1"},
      {"unclosed section", "  [sec\r\nk=v\n", ErrorKind::Plain,
       "unclosed section: [sec\r\n"},
      {"empty section name", "[] ; c\n", ErrorKind::Plain,
       "empty section name"},
      {"unclosed quoted name", "\"abc = 1\n", ErrorKind::Plain,
       "missing closing key quote: \"abc = 1\n"},
      {"unclosed backquoted name", "`abc = 1", ErrorKind::Plain,
       "missing closing key quote: `abc = 1"},
      {"unclosed triple-quoted name", "\"\"\"abc\" = 1\n", ErrorKind::Plain,
       "missing closing key quote: \"\"\"abc\" = 1\n"},
      {"empty quoted name", "\" \t\" = 1\n", ErrorKind::Plain,
       "error creating new key: empty key name"},
      {"unclosed value ending with a line feed", "k = `abc\nmore\n",
       ErrorKind::Plain, "missing closing key quote from \"`abc\\n\" to \"\""},
      {"unclosed value ending without one", "k = \"\"\"abc\r\nmore",
       ErrorKind::Plain,
       "missing closing key quote from \"\\\"\\\"\\\"abc\\r\\n\" to \"more\""},
      {"unclosed value on the last line", "k = `abc", ErrorKind::Plain,
       "missing closing key quote from \"`abc\" to \"\""},
      {"value error comes before the empty name", "\"\" = `abc\n",
       ErrorKind::Plain, "missing closing key quote from \"`abc\\n\" to \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = parseText(c.text);
    // The error may be read only when the result holds no document, so this check has to end the
    // test on failure.
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, c.kind);
    EXPECT_EQ(file.error().message, c.message);
  }
}

// Lines of 10 MiB, to show that no buffer size limits a line. The first input ends in such a line
// without delimiter or line feed, and the error message must carry all of it.
TEST(ReaderTest, ReadsVeryLongLines) {
  const std::string big(10 * 1024 * 1024, 'x');
  auto file = parseText("k = " + big + "\n" + big);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind, ErrorKind::ErrDelimiterNotFound);
  EXPECT_EQ(file.error().message, "key-value delimiter not found: " + big);

  // Here the value and the comment on one line are each 10 MiB long. The count of three keys shows
  // that the reader finds the following line again after it.
  file = parseText("a = 1\nk = " + big + " ;" + big + "\nb = 2\n");
  ASSERT_TRUE(file);
  auto key = (*file)->Section("").GetKey("k");
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)->value(), big);
  EXPECT_EQ((*key)->Comment(), ";" + big);
  EXPECT_EQ((*file)->Section("").keyCount(), 3u);
}

// Besides the size, this checks that comments stay with their keys over a long run: every
// thousandth key has one, starting with key0, and the keys between must have none. "# head" stands
// directly above the header and so belongs to the section.
TEST(ReaderTest, LoadsAMillionKeysInOneSection) {
  constexpr int count = 1000000;
  std::string text = "# head\n[big]\n";
  for (int i = 0; i < count; ++i) {
    if (i % 1000 == 0) text += "; c" + std::to_string(i) + "\n";
    text += "key" + std::to_string(i) + " = value" + std::to_string(i) + "\n";
  }
  auto file = parseText(std::move(text));
  ASSERT_TRUE(file);
  Section& big = (*file)->Section("big");
  EXPECT_EQ(big.Comment(), "# head");
  // Must hold before the loop below, which indexes up to count - 1.
  ASSERT_EQ(big.keyCount(), static_cast<std::size_t>(count));
  const auto keys = big.Keys();
  // Of these positions 0 and 999000 are multiples of 1000 and expect a comment; 1, 4711 and 999999
  // expect an empty one.
  for (int i : {0, 1, 4711, 999000, count - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i]->name(), "key" + std::to_string(i));
    EXPECT_EQ(keys[i]->value(), "value" + std::to_string(i));
    EXPECT_EQ(keys[i]->Comment(),
              i % 1000 == 0 ? "; c" + std::to_string(i) : "");
  }
  // The loop went by position; this goes by name, so the lookup must agree with the order of
  // insertion.
  auto found = big.GetKey("key777777");
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->value(), "value777777");
}

TEST(ReaderTest, MergesSourcesInOrder) {
  std::vector<DataSource> more;
  more.push_back(SourceData{"[s]\nb = 3\n[DEFAULT]\n;new\na = 2\nc = 4\n"});
  auto file =
      LoadSources({}, SourceData{"a = 1\n[s]\nb = 2\n"}, std::move(more));
  ASSERT_TRUE(file);
  // A key of several sources holds the value of each, as a key repeated in
  // one source does.
  EXPECT_EQ(dump(**file),
            "[\"DEFAULT\"]\n\"a\"=\"2\" comment=\";new\" shadows=[\"1\"]\n"
            "\"c\"=\"4\"\n[\"s\"]\n\"b\"=\"3\" shadows=[\"2\"]\n");

  // Reloading reads every source again into the same document.
  (*file)->Section("").GetKey("a").value()->SetValue("changed");
  (*file)->Section("").DeleteKey("c");
  // A Status is true when it holds an error, so false means success. Before this call "a" is
  // "changed" with the shadow 1, since SetValue overwrote the 2 in place. The first source then
  // sets 1 and pushes "changed" into the shadows, with its comment; the second sets 2 and pushes
  // that 1. The result is 2 with the shadows 1, changed, 1. The deleted "c" comes back because its
  // source is read again.
  ASSERT_FALSE(Reload(**file));
  EXPECT_EQ(dump(**file),
            "[\"DEFAULT\"]\n\"a\"=\"2\" comment=\";new\" shadows=[\"1\","
            "\"changed\" comment=\";new\",\"1\"]\n\"c\"=\"4\"\n"
            "[\"s\"]\n\"b\"=\"3\" shadows=[\"2\",\"3\",\"2\"]\n");

  // The vector was moved from above, which leaves its contents unspecified, so it is emptied
  // before it is filled again.
  more.clear();
  more.push_back(SourceData{"good = 1\n"});
  more.push_back(SourceData{"bad\n"});
  // The third source fails, and with it the whole load: the keys of the two good sources are not
  // returned.
  file = LoadSources({}, SourceData{"a = 1\n"}, std::move(more));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, "key-value delimiter not found: bad\n");
}

// A failing Reload leaves what the lines before the failure gave, and
// nothing of the lines after it.
TEST(ReaderTest, FailedReloadKeepsTheLinesBeforeTheFailure) {
  std::string text;
  // Twenty keys are in place before the repeated "k0", so the failure comes after the document has
  // both new keys and a changed one.
  for (int i = 0; i < 20; ++i) text += "k" + std::to_string(i) + " = v\n";
  text += "k0 = last\nbad\nafter = 1\n";
  std::vector<DataSource> sources;
  sources.push_back(SourceData{text});
  // The document is built directly and filled by Reload, because a failing LoadSources returns the
  // error alone and would leave nothing to inspect.
  File file({}, std::move(sources));
  Status err = Reload(file);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "key-value delimiter not found: bad\n");
  Section& s = file.Section("");
  // The repeated "k0" changes a value but adds no key, so the count stays at 20 and "k19" stays
  // last.
  EXPECT_EQ(s.keyCount(), 20u);
  EXPECT_EQ(s.GetKey("k0").value()->value(), "last");
  EXPECT_EQ(s.Keys().back()->name(), "k19");
  EXPECT_FALSE(s.GetKey("after"));
}

TEST(ReaderTest, UsesTheDelimitersOfTheOptions) {
  LoadOptions options;
  // The given set replaces the default one, so "=" and ":" become ordinary text in names and
  // values.
  options.KeyValueDelimiters = "|";
  auto file = LoadSources(options, SourceData{"a=b | c:d\n"});
  ASSERT_TRUE(file);
  EXPECT_EQ(dump(**file), "[\"DEFAULT\"]\n\"a=b\"=\"c:d\"\n");
  // Options left unset still have their defaults after the load, although another field was
  // changed.
  EXPECT_EQ((*file)->options().KeyValueDelimiterOnWrite, "=");
  EXPECT_EQ((*file)->options().ChildSectionDelimiter, ".");

  // A delimiter beyond ASCII matches the whole character only.
  options.KeyValueDelimiters = "\xe2\x86\x92";  // U+2192
  // The arrow in the name, U+2190, is the bytes e2 86 90 and the delimiter is e2 86 92. They share
  // two bytes, so a search byte by byte would end the name right after "a".
  file = LoadSources(options, SourceData{"a\xe2\x86\x90 b \xe2\x86\x92 c\n"});
  ASSERT_TRUE(file);
  EXPECT_EQ(dump(**file), "[\"DEFAULT\"]\n\"a\xe2\x86\x90 b\"=\"c\"\n");
}

}  // namespace
}  // namespace inidoc
