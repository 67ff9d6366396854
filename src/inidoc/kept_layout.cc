#include "inidoc/kept_layout.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "base/huge_pages.h"
#include "base/text.h"
#include "inidoc/line_scanner.h"
#include "inidoc/name_set.h"
#include "inidoc/php_reading.h"
#include "inidoc/quoting.h"
#include "inidoc/value_line.h"
#include "inidoc/writer.h"

namespace inidoc {

namespace {

constexpr std::size_t npos = std::string_view::npos;

constexpr std::uint32_t none = 0xFFFFFFFF;

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// One line of an edited key (several, for a value that spans lines).
struct KeyLine {
  std::size_t begin, end;
  // Where the comment lines directly above it begin; begin without any.
  std::size_t commentsBegin;
  std::size_t delimiter, delimiterLength;
  std::size_t valueBegin, valueEnd, contentEnd;
  std::string_view lineEnding, comment;
  bool isDash;
  // Its delimiter is not the one the writer writes.
  bool isOtherDelimiter;
  // The next line of the same key.
  std::uint32_t next = none;
};

// valueBegin is where a new value goes: after the spaces and tabs that
// follow the delimiter, which PHP skips too, but before any other white
// space, which PHP would read as part of the value.
KeyLine keyLineOf(const ScannedLine& line, std::size_t commentsBegin,
                  std::string_view text, std::string_view writeDelimiter) {
  std::size_t valueBegin = line.delimiter + line.delimiterLength;
  while (valueBegin < line.valueBegin && isSpaceOrTab(text[valueBegin])) {
    ++valueBegin;
  }
  return {line.begin,
          line.end,
          commentsBegin == npos ? line.begin : commentsBegin,
          line.delimiter,
          line.delimiterLength,
          valueBegin,
          line.valueEnd,
          line.contentEnd,
          line.lineEnding,
          line.comment,
          line.isDash,
          text.substr(line.delimiter, line.delimiterLength) != writeDelimiter};
}

// The lines an edited key has in the text, as the reader merges them: a
// repeated name adds a line to the key's list, a "-" line (or any line
// after one) replaces the list, whose lines are then dead but still in the
// text. The lines of all keys are held in one list, each key's linked in
// the order read.
struct EditedKey {
  const KeyEdit* edit;
  std::uint32_t first = none, last = none;
  std::uint32_t firstLive = none;  // the lines before it are dead
  std::size_t liveCount = 0;
  bool isFromDash = false;  // its last line was a "-" line
};

// A "-" line of the default section, in a stretch of it between headers,
// where the reader numbers them 1, 2, ...
struct DashLine {
  std::size_t begin;
  unsigned run;
};

// A change to the text: the bytes from begin to end give way to text. At
// one place, a change to the line that ends there comes first, then lines
// added after it, then lines added before the next one; otherwise changes
// stay in the order made.
struct Change {
  enum class Place : std::uint8_t { InLine, AfterLine, BeforeLine };
  std::size_t begin, end;
  std::string text;
  // AfterLine: a line feed goes first where the line before has none.
  Place place;
  std::size_t order;
};

// "\r\n" when the text's first line ends so, else "\n".
std::string_view lineEndingOf(std::string_view text) {
  if (text.empty()) return "\n";
  const void* found = std::memchr(text.data(), '\n', text.size());
  if (found == nullptr) return "\n";
  const std::size_t at =
      static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  return at > 0 && text[at - 1] == '\r' ? "\r\n" : "\n";
}

bool samePhpReading(const PhpReading& a, const PhpReading& b) {
  return a.isBroken == b.isBroken && a.isExact == b.isExact &&
         a.value == b.value;
}

// Whether both readers read the written value followed by tail (what stood
// after the old value on its line) as they read the written value alone:
// the same value, and the comment that tail holds, if any.
bool isTailKept(std::string_view written, std::string_view value,
                std::string_view tail) {
  std::size_t spaces = 0;
  while (spaces < tail.size() && isSpaceOrTab(tail[spaces])) ++spaces;
  const std::string_view rest = tail.substr(spaces);
  // Spaces and tabs at the end of a line are nothing to either reader.
  if (rest.empty()) return true;
  // As the reader reads it: through its line ending.
  const std::string line = std::string(written) + std::string(tail) + "\n";
  const std::string_view content(line.data(), line.size() - 1);
  if (written.find('\n') != npos) {
    // The last three double quotes of the last line close the value.
    if (tail.find(R"(""")") != npos) return false;
  } else {
    const ValueLine read = readValueLine(line);
    if (read.ends != ValueLine::Ends::Here || read.value != value ||
        read.comment != base::trim(rest)) {
      return false;
    }
  }
  return samePhpReading(phpReading(written), phpReading(content));
}

// The comment lines of a key as the reader composed them, each as read
// from its "#" or ";", ended by lineEnding.
void appendCommentLines(std::string& out, std::string_view comment,
                        std::string_view lineEnding) {
  while (!comment.empty()) {
    const std::size_t end = comment.find('\n');
    std::string_view piece = comment.substr(0, end);
    comment = end == npos ? std::string_view() : comment.substr(end + 1);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    if (piece.empty()) continue;
    out += piece;
    out += lineEnding;
  }
}

class Editor {
 public:
  Editor(std::string_view source, const LoadOptions& loaded, bool aligned)
      : text(source),
        options(loaded),
        classes(classesFor(options.KeyValueDelimiters)),
        isAligned(aligned),
        lineEnding(lineEndingOf(source)) {}

  Result<KeptLayout> edit(const std::vector<KeyEdit>& edits);

 private:
  Status scan();
  std::string check() const;
  std::size_t editedKeyOf(const ScannedLine& line);
  void addLine(EditedKey& key, const KeyLine& line);
  Status setLines(const EditedKey& key);
  void removeLine(const KeyLine& line);
  Status appendKeys(const std::vector<const KeyEdit*>& added, unsigned counter);
  std::string compose();
  void change(std::size_t begin, std::size_t end, std::string replacement,
              Change::Place place = Change::Place::InLine) {
    changes.push_back(
        {begin, end, std::move(replacement), place, changes.size()});
  }

  const std::string_view text;
  const LoadOptions& options;
  const ByteClasses classes;
  const bool isAligned;
  const std::string_view lineEnding;
  std::size_t byteOrderMark = 0;

  // The edited keys and their lines. A key found by the place of its name
  // in the text has one line (its name is neither repeated nor numbered);
  // the others are found by name.
  std::vector<EditedKey> edited;
  std::vector<KeyLine> lines;
  struct NameAt {
    const char* name;
    std::size_t key;
  };
  std::vector<NameAt> byPlace;
  std::size_t nextByPlace = 0;
  NameSet names;
  std::vector<std::size_t> byName;  // the edited key of each name
  std::vector<DashLine> dashLines;
  std::unordered_set<std::size_t> removedDashLines;
  // Where added keys go, and the stretch of the default section that is.
  std::size_t anchor = npos;
  unsigned anchorRun = 0;
  bool isAnchorAfterKey = false;
  // The anchor's key is a continued value still open: added lines go after
  // the blank line that ends it, or after a blank line of their own.
  bool isAnchorOpen = false;
  // The text ends in a key line without a line feed whose value is three
  // double quotes: with a line feed, the reader would take them for the
  // opening of a value over several lines.
  bool isLastLineAQuote = false;
  std::vector<Change> changes;
  // Reused by setLines.
  std::vector<const Key*> values;
  std::vector<const KeyLine*> live;
  std::string written;
};

Result<KeptLayout> Editor::edit(const std::vector<KeyEdit>& edits) {
  std::vector<const KeyEdit*> added;
  edited.reserve(edits.size());
  lines.reserve(edits.size());
  byPlace.reserve(edits.size());
  changes.reserve(edits.size() + 1);
  for (const KeyEdit& e : edits) {
    if (e.kind == KeyEdit::Kind::Added) {
      added.push_back(&e);
      continue;
    }
    const std::string_view name = e.key->name();
    const bool isInText =
        name.data() >= text.data() && name.data() < text.data() + text.size();
    if (isInText && e.lineCount == 1 && !name.starts_with('#')) {
      byPlace.push_back({name.data(), edited.size()});
    } else if (names.add(name) == byName.size()) {
      byName.push_back(edited.size());
    } else {
      continue;  // the same key twice
    }
    edited.push_back({.edit = &e});
  }
  std::sort(byPlace.begin(), byPlace.end(),
            [](const NameAt& a, const NameAt& b) { return a.name < b.name; });
  if (Status err = scan()) return *err;
  if (std::string why = check(); !why.empty()) {
    return KeptLayout{.text = "", .whyNot = why};
  }
  for (const EditedKey& key : edited) {
    if (key.edit->kind == KeyEdit::Kind::Set) {
      if (Status err = setLines(key)) return *err;
    } else if (key.edit->kind == KeyEdit::Kind::Removed) {
      for (std::uint32_t i = key.first; i != none; i = lines[i].next) {
        removeLine(lines[i]);
      }
    }
  }
  // The reader numbers the "-" lines of a stretch in order, so a removed one
  // would pass its number on to the next.
  unsigned keptDashes = 0, run = 0;
  bool isRunCut = false;
  for (const DashLine& dash : dashLines) {
    if (dash.run != run) {
      run = dash.run;
      isRunCut = false;
    }
    if (removedDashLines.contains(dash.begin)) {
      isRunCut = true;
    } else if (isRunCut) {
      return KeptLayout{
          .text = "",
          .whyNot =
              "a removed \"-\" key would pass its number on to the "
              "\"-\" keys after it"};
    } else if (dash.run == anchorRun) {
      ++keptDashes;
    }
  }
  if (!added.empty()) {
    if (Status err = appendKeys(added, keptDashes + 1)) return *err;
  }
  if (isLastLineAQuote) {
    for (const Change& c : changes) {
      if (c.place == Change::Place::AfterLine && c.begin == text.size()) {
        return KeptLayout{
            .text = "",
            .whyNot =
                "its last line, a value of three double quotes, would "
                "open a value over several lines once a line follows"};
      }
    }
  }
  return KeptLayout{.text = compose(), .whyNot = ""};
}

Status Editor::scan() {
  LineScanner scanner(text, options.KeyValueDelimiters);
  byteOrderMark = scanner.byteOrderMarkLength();
  ScannedLine line;
  bool isDefault = true;
  unsigned run = 0;
  std::size_t commentsBegin = npos;  // of the comment lines right above
  std::size_t firstHeader = npos;
  while (scanner.next(line)) {
    if (isAnchorOpen) {
      isAnchorOpen = false;
      anchor = line.end;  // a blank line, which ended the value
    }
    switch (line.kind) {
      case ScannedLine::Kind::Blank:
        commentsBegin = npos;
        break;
      case ScannedLine::Kind::Comment:
        if (commentsBegin == npos) commentsBegin = line.begin;
        break;
      case ScannedLine::Kind::Header:
        if (firstHeader == npos) {
          firstHeader = commentsBegin == npos ? line.begin : commentsBegin;
        }
        isDefault = line.name == DefaultSectionName;
        ++run;
        commentsBegin = npos;
        break;
      case ScannedLine::Kind::Key:
        if (isDefault) {
          anchor = line.end;
          anchorRun = run;
          isAnchorAfterKey = true;
          isAnchorOpen = line.isOpen;
          if (line.isDash) dashLines.push_back({line.begin, run});
          if (const std::size_t found = editedKeyOf(line);
              found != NameSet::npos) {
            scanner.describe(line);
            addLine(edited[found], keyLineOf(line, commentsBegin, text,
                                             options.KeyValueDelimiterOnWrite));
          }
        }
        commentsBegin = npos;
        break;
    }
  }
  if (scanner.error()) return scanner.error();
  if (line.kind == ScannedLine::Kind::Key && !text.ends_with('\n')) {
    scanner.describe(line);
    isLastLineAQuote =
        line.lineEnding.empty() &&
        base::trimRight(text.substr(
            line.valueBegin, line.contentEnd - line.valueBegin)) == R"(""")";
  }
  if (!isAnchorAfterKey) {
    anchor = firstHeader != npos ? firstHeader : text.size();
    anchorRun = 0;
  }
  return std::nullopt;
}

// Why the text is not the one the edits were made for, or "".
std::string Editor::check() const {
  for (const EditedKey& key : edited) {
    const KeyEdit& e = *key.edit;
    if (key.liveCount == 0 || key.liveCount != e.lineCount) {
      return "the key " + base::quote(e.name) + " has " +
             std::to_string(key.liveCount) + " lines in the default " +
             "section, not " + std::to_string(e.lineCount);
    }
  }
  return "";
}

// The edited key that line of the default section belongs to, or npos.
std::size_t Editor::editedKeyOf(const ScannedLine& line) {
  // The name of a "-" line is the scanner's own text.
  if (!line.isDash) {
    const char* name = line.name.data();
    while (nextByPlace < byPlace.size() && byPlace[nextByPlace].name < name) {
      ++nextByPlace;  // a key that no line holds, which check() tells
    }
    if (nextByPlace < byPlace.size() && byPlace[nextByPlace].name == name) {
      return byPlace[nextByPlace++].key;
    }
  }
  if (byName.empty()) return NameSet::npos;
  const std::size_t found = names.find(line.name);
  return found == NameSet::npos ? found : byName[found];
}

void Editor::addLine(EditedKey& key, const KeyLine& line) {
  const bool isRepeat = key.liveCount > 0 && !line.isDash && !key.isFromDash;
  const auto at = static_cast<std::uint32_t>(lines.size());
  lines.push_back(line);
  if (key.last == none) {
    key.first = at;
  } else {
    lines[key.last].next = at;
  }
  key.last = at;
  if (!isRepeat) {
    key.firstLive = at;
    key.liveCount = 0;
  }
  ++key.liveCount;
  key.isFromDash = line.isDash;
}

void Editor::removeLine(const KeyLine& line) {
  change(line.commentsBegin, line.end, "");
  if (line.isDash) removedDashLines.insert(line.begin);
}

Status Editor::setLines(const EditedKey& key) {
  values.clear();
  for (const Key* shadow : key.edit->key->shadows()) values.push_back(shadow);
  values.push_back(key.edit->key);
  live.clear();
  for (std::uint32_t i = key.firstLive; i != none; i = lines[i].next) {
    live.push_back(&lines[i]);
  }
  const std::string_view writeDelimiter = options.KeyValueDelimiterOnWrite;
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto form = chooseKeyValueForm(*values[i], classes);
    if (!form) return form.error();
    written.clear();
    appendValue(written, values[i]->value(), *form);
    if (i >= live.size()) {
      // A further value: a copy of the last line, without its comment.
      const KeyLine& last = *live.back();
      std::string copy(text.substr(last.begin, last.delimiter - last.begin));
      copy += writeDelimiter;
      const std::size_t afterDelimiter = last.delimiter + last.delimiterLength;
      copy += text.substr(afterDelimiter, last.valueBegin - afterDelimiter);
      copy += written;
      copy += lineEnding;
      change(last.end, last.end, std::move(copy), Change::Place::AfterLine);
      continue;
    }
    const KeyLine& line = *live[i];
    if (line.isOtherDelimiter) {
      change(line.delimiter, line.delimiter + line.delimiterLength,
             std::string(writeDelimiter));
    }
    const std::string_view tail =
        text.substr(line.valueEnd, line.contentEnd - line.valueEnd);
    if (isTailKept(written, values[i]->value(), tail)) {
      change(line.valueBegin, line.valueEnd, written);
      continue;
    }
    // PHP reads a "#" as text, and a line of its own that begins with one
    // as a key or not at all (when it holds a quote, say), so such a comment
    // gets a ";" in front: on the line where it can, else above the key.
    const std::string_view comment = line.comment;
    const bool isHash = comment.starts_with('#');
    if (isHash) {
      const std::size_t at = tail.find(comment);
      std::string marked(tail.substr(0, at));
      marked += "; ";
      marked += tail.substr(at);
      if (isTailKept(written, values[i]->value(), marked)) {
        written += marked;
        change(line.valueBegin, line.contentEnd, written);
        continue;
      }
    }
    if (!comment.empty()) {
      std::string moved = isHash ? "; " : "";
      moved += comment;
      moved += line.lineEnding.empty() ? lineEnding : line.lineEnding;
      change(line.begin, line.begin, std::move(moved),
             Change::Place::BeforeLine);
    }
    change(line.valueBegin, line.contentEnd, written);
  }
  for (std::size_t i = values.size(); i < live.size(); ++i) {
    removeLine(*live[i]);
  }
  return std::nullopt;
}

// counter is the number the reader gives the next "-" line where the keys
// go.
Status Editor::appendKeys(const std::vector<const KeyEdit*>& added,
                          unsigned counter) {
  std::vector<NameForm> forms;
  forms.reserve(added.size());
  std::size_t width = 0;
  for (const KeyEdit* e : added) {
    auto form = chooseKeyNameForm(*e->key, counter, classes);
    if (!form) return form.error();
    forms.push_back(*form);
    // A "-" counts with its stored name, as the writer counts it.
    const std::string_view name = e->key->name();
    width =
        std::max(width, *form == NameForm::Dash ? name.size()
                                                : writtenLength(name, *form));
  }
  const std::string& writeDelimiter = options.KeyValueDelimiterOnWrite;
  const std::string delimiter =
      isAligned ? " " + writeDelimiter + " " : writeDelimiter;
  // A value continued to the end of the text would take the lines in.
  std::string appended = isAnchorOpen ? std::string(lineEnding) : "";
  for (std::size_t i = 0; i < added.size(); ++i) {
    const Key& key = *added[i]->key;
    const std::vector<const Key*> occurrences = key.occurrences();
    const std::vector<std::string>& comments = added[i]->comments;
    for (std::size_t j = 0; j < occurrences.size(); ++j) {
      if (j < comments.size()) {
        appendCommentLines(appended, comments[j], lineEnding);
      }
      // A name that would open the text with a byte-order mark.
      if (forms[i] == NameForm::PlainAfterSpace && anchor == 0 &&
          appended.empty()) {
        appended += ' ';
      }
      appendName(appended, key.name(), forms[i]);
      const std::size_t length = writtenLength(key.name(), forms[i]);
      if (isAligned && width > length) appended.append(width - length, ' ');
      auto form = chooseKeyValueForm(*occurrences[j], classes);
      if (!form) return form.error();
      appended += delimiter;
      appendValue(appended, occurrences[j]->value(), *form);
      appended += lineEnding;
    }
  }
  change(anchor, anchor, std::move(appended), Change::Place::AfterLine);
  return std::nullopt;
}

std::string Editor::compose() {
  const auto before = [](const Change& a, const Change& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    if (a.end != b.end) return a.end < b.end;
    if (a.place != b.place) return a.place < b.place;
    return a.order < b.order;
  };
  // Made in the order of the text, but for lists and added lines.
  if (!std::is_sorted(changes.begin(), changes.end(), before)) {
    std::sort(changes.begin(), changes.end(), before);
  }
  std::size_t extra = 0;
  for (const Change& c : changes) extra += c.text.size() + lineEnding.size();
  std::string out;
  out.reserve(text.size() + extra);
  base::adviseHugePages(out.data(), out.capacity());
  std::size_t pos = 0;
  for (const Change& c : changes) {
    out.append(text.substr(pos, c.begin - pos));
    if (c.place == Change::Place::AfterLine && out.size() > byteOrderMark &&
        out.back() != '\n') {
      out += lineEnding;
    }
    out += c.text;
    pos = c.end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

Result<KeptLayout> editKeepingLayout(std::string_view text,
                                     const LoadOptions& options,
                                     const std::vector<KeyEdit>& edits,
                                     bool isAligned) {
  if (edits.empty()) return KeptLayout{.text = std::string(text), .whyNot = ""};
  return Editor(text, options, isAligned).edit(edits);
}

}  // namespace inidoc
