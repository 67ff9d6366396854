#include "inidoc/parser.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "inidoc/key_name.h"
#include "inidoc/look_ahead.h"
#include "inidoc/value_line.h"

namespace inidoc {

namespace {

// Comment text waiting for the next header or key. Pieces that follow each
// other in the input stay one view of it; only pieces with a gap between
// them (blank lines, indentation, an inline comment) are copied.
class PendingComment {
 public:
  void append(std::string_view piece) {
    if (piece.empty()) return;
    if (!isCopied) {
      if (view.empty()) {
        view = piece;
        return;
      }
      if (view.data() + view.size() == piece.data()) {
        view = std::string_view(view.data(), view.size() + piece.size());
        return;
      }
      copy.assign(view);
      isCopied = true;
    }
    copy.append(piece);
  }

  // The text with its white space trimmed, in bytes the document owns, and
  // nothing pending afterwards.
  std::string_view take(File& f) {
    const std::string_view text =
        isCopied ? f.store(base::trim(copy)) : base::trim(view);
    view = {};
    copy.clear();
    isCopied = false;
    return text;
  }

 private:
  std::string_view view;  // into the input while isCopied is false
  std::string copy;
  bool isCopied = false;
};

}  // namespace

// The state of reading one source into a document. The input is the whole
// source in bytes the document owns, so names, values and comments that are
// one piece of it are handed to the document as views.
class Parser {
 private:
  Parser(File& into, std::string_view bytes, Status readFailure)
      : f(into),
        input(bytes),
        failure(std::move(readFailure)),
        names(f.options().KeyValueDelimiters) {}

  // A key line read but not yet put into its section. Keys wait a few lines
  // so that the index slot each one probes arrives from memory meanwhile;
  // they are put in the order read, so the document ends up the same.
  struct ReadKey {
    Section* section;
    std::string_view name, value, comment;
    std::uint64_t hash;
    int line;
    bool isAutoIncrement;
    ValueQuote quote;
  };

  friend Status parseSources(File& f);
  static Status reloadAll(File& f);
  static Status reload(File& f, DataSource& source);
  Status parse();
  Status parseLines();
  void putKey(const ReadKey& key);
  Status skipByteOrderMark();
  static constexpr std::size_t sizingKeys = 8192;
  void sizeIndex();
  Status readUntil(char delimiter, std::string_view& line);
  Status parseSectionHeader(std::string_view line);
  Status parseKeyLine(std::string_view line);
  Result<std::string_view> readValue(std::string_view text);
  Result<std::string_view> readMultilines(std::string_view line,
                                          std::string_view value,
                                          std::string_view quote);
  Result<std::string_view> readContinuationLines(std::string_view value);

  File& f;
  const std::string_view input;
  // Ends the input early: returned when a line reaches the end of input.
  const Status failure;
  std::size_t pos = 0;
  bool endOfInput = false;
  int autoIncrementCounter = 1;
  PendingComment pendingComment;
  Section* current = nullptr;
  // Where the current section's lines begin, and whether a section's index
  // was sized for the rest of the input (see sizeIndex).
  std::size_t sectionStart = 0;
  bool isIndexSized = false;
  const KeyNameReader names;
  bool isReadFailure = false;  // the input failed, not one of its lines
  int linesRead = 0;
  int lineNumber = 0;  // of the line that began the header or key at hand
  ValueQuote valueQuote = ValueQuote::None;  // of the value readValue gave
  LookAhead<ReadKey, 8> queuedKeys;
};

Status parseSources(File& f) { return Parser::reloadAll(f); }

Status Parser::reloadAll(File& f) {
  for (DataSource& source : f.dataSources) {
    if (Status err = reload(f, source)) return err;
  }
  return std::nullopt;
}

Status Parser::reload(File& f, DataSource& source) {
  if (auto* data = std::get_if<SourceData>(&source)) {
    return Parser(f, data->bytes, std::nullopt).parse();
  }
  auto read = std::holds_alternative<SourceFile>(source)
                  ? readWhole(std::get<SourceFile>(source))
                  : readWhole(std::get<SourceReadCloser>(source));
  if (!read) return read.error();
  const std::string_view bytes = f.retain(std::move(read->content));
  return Parser(f, bytes, std::move(read->readError)).parse();
}

Status Parser::parse() {
  if (Status err = skipByteOrderMark()) return err;
  // One hold for the whole read: nobody sees a source half read, and no
  // section or key is locked on its own.
  ExclusiveHold hold(f);
  current = f.sectionNamed(DefaultSectionName);
  sectionStart = pos;
  // Keys before a failing line are in the document, as if put at once.
  Status status = parseLines();
  queuedKeys.drain([&](const ReadKey& key) { putKey(key); });
  return status;
}

Status Parser::parseLines() {
  while (!endOfInput) {
    std::string_view line;
    if (Status err = readUntil('\n', line)) return err;
    lineNumber = linesRead;
    line = base::trimLeft(line);
    if (line.empty()) continue;
    const char first = line.front();
    if (first == '#' || first == ';') {
      pendingComment.append(line);
      continue;
    }
    Status err = first == '[' ? parseSectionHeader(line) : parseKeyLine(line);
    if (err) {
      // A value that spans lines is blamed on the line where it opened.
      if (!isReadFailure) err->line = lineNumber;
      return err;
    }
  }
  // Comment lines after the last header or key belong to nothing.
  return std::nullopt;
}

// UTF-16 marks are skipped too, but the bytes after them are not decoded.
Status Parser::skipByteOrderMark() {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(input[i]);
  };
  // Too short for a mark: fine at the end of input, a failure otherwise.
  const auto shortInput = [&]() -> Status {
    if (failure) return base::plainError("BOM: " + failure->message);
    return std::nullopt;
  };
  if (input.size() < 2) return shortInput();
  if ((byte(0) == 0xFE && byte(1) == 0xFF) ||
      (byte(0) == 0xFF && byte(1) == 0xFE)) {
    pos = 2;
  } else if (byte(0) == 0xEF && byte(1) == 0xBB) {
    if (input.size() < 3) return shortInput();
    if (byte(2) == 0xBF) pos = 3;
  }
  return std::nullopt;
}

// The line keeps its line feed; the last line of the input has none and may
// be empty.
Status Parser::readUntil(char delimiter, std::string_view& line) {
  ++linesRead;
  const char* start = input.data() + pos;
  const std::size_t left = input.size() - pos;
  const void* found = left == 0 ? nullptr : std::memchr(start, delimiter, left);
  if (found != nullptr) {
    const std::size_t length = static_cast<const char*>(found) - start + 1;
    line = std::string_view(start, length);
    pos += length;
    return std::nullopt;
  }
  line = std::string_view(start, left);
  pos = input.size();
  if (failure) {
    isReadFailure = true;
    return failure;
  }
  endOfInput = true;
  return std::nullopt;
}

Status Parser::parseSectionHeader(std::string_view line) {
  const std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) {
    return base::plainError("unclosed section: " + std::string(line));
  }
  const std::string_view name = line.substr(1, close - 1);
  if (name.empty()) return base::plainError("empty section name");
  Section* section = f.sectionNamed(name);
  const std::string_view rest = line.substr(close + 1);
  const std::size_t comment = findComment(rest);
  if (comment != std::string_view::npos) {
    pendingComment.append(rest.substr(comment));
  }
  section->commentText = pendingComment.take(f);
  autoIncrementCounter = 1;
  current = section;
  sectionStart = pos;
  return std::nullopt;
}

Status Parser::parseKeyLine(std::string_view line) {
  auto key = names.read(line);
  if (!key) return key.error();
  std::string_view name = key->name;
  const bool isAutoIncrement = name == "-";
  if (isAutoIncrement) {
    name = f.store("#" + std::to_string(autoIncrementCounter++));
  }
  auto value = readValue(line.substr(key->valueOffset));
  if (!value) return value.error();
  if (name.empty()) {
    return base::plainError("error creating new key: empty key name");
  }
  const ReadKey read{current,
                     name,
                     *value,
                     pendingComment.take(f),
                     KeyIndex::hash(name),
                     lineNumber,
                     isAutoIncrement,
                     valueQuote};
  current->index.prefetch(read.hash);
  queuedKeys.push(read, [&](const ReadKey& earlier) { putKey(earlier); });
  return std::nullopt;
}

void Parser::putKey(const ReadKey& key) {
  Key* made = key.section->putKey(key.name, key.value, /*copy=*/false, key.hash,
                                  !key.isAutoIncrement);
  // A "-" line that takes the number of a key of that name replaces it
  // whole, as it does a "-" line's.
  if (key.isAutoIncrement && made->hasExtras) made->extras().shadows.clear();
  key.section->setLine(made->position, static_cast<std::uint32_t>(key.line));
  made->isAutoIncrement = key.isAutoIncrement;
  made->valueQuote = key.quote;
  made->setCommentText(key.comment);
  if (!isIndexSized && key.section == current &&
      current->keyCount() == sizingKeys) {
    sizeIndex();
  }
}

// An index that grows by half each time it is three quarters full rehashes
// every key about three times on the way to a million. Once the first large
// section has sizingKeys keys, the density of its lines so far tells how
// many the rest of the input holds, and its index is made that large at
// once: on a million-key update that saved 40-50 ms of each parse. Only one
// section per input is sized, since a section that is not the last
// overstates it; one whose guess falls short grows as before.
void Parser::sizeIndex() {
  isIndexSized = true;
  const std::size_t read = pos - sectionStart;
  if (read == 0) return;
  const double perByte = static_cast<double>(sizingKeys) / read;
  const auto guess = static_cast<std::size_t>(
      perByte * static_cast<double>(input.size() - sectionStart) * 1.05);
  // A key takes a line of two bytes at least.
  const std::size_t most = sizingKeys + (input.size() - pos) / 2;
  current->index.reserve(std::min(guess, most));
}

Result<std::string_view> Parser::readValue(std::string_view text) {
  const ValueLine read = readValueLine(text);
  valueQuote = read.form;
  switch (read.ends) {
    case ValueLine::Ends::Here:
      pendingComment.append(read.comment);
      return read.value;
    case ValueLine::Ends::Continues:
      return readContinuationLines(read.value);
    case ValueLine::Ends::OpensQuote:
      return readMultilines(read.value, read.value.substr(read.quote.size()),
                            read.quote);
  }
  return read.value;
}

// line is the value text from its opening quote, value the part after that
// quote. The lines in between follow each other in the input, so the whole
// value is one view of it.
Result<std::string_view> Parser::readMultilines(std::string_view line,
                                                std::string_view value,
                                                std::string_view quote) {
  const char* begin = value.data();
  for (;;) {
    std::string_view next;
    if (Status err = readUntil('\n', next)) return *err;
    const std::size_t close = next.rfind(quote);
    if (close != std::string_view::npos) {
      const std::string_view tail = next.substr(close);
      const std::size_t comment = findComment(tail);
      if (comment != std::string_view::npos) {
        pendingComment.append(base::trim(tail.substr(comment)));
      }
      return std::string_view(
          begin, static_cast<std::size_t>(next.data() + close - begin));
    }
    if (endOfInput) {
      return base::plainError("missing closing key quote from " +
                              base::quote(line) + " to " + base::quote(next));
    }
  }
}

// value is the trimmed value text without its final backslash.
Result<std::string_view> Parser::readContinuationLines(std::string_view value) {
  std::string joined;
  bool isJoined = false;
  for (;;) {
    std::string_view next;
    if (Status err = readUntil('\n', next)) return *err;
    next = base::trim(next);
    if (next.empty()) break;  // a blank line or the end of input ends it
    if (!isJoined) {
      joined.assign(value);
      isJoined = true;
    }
    joined.append(next);
    if (joined.back() != '\\') break;
    joined.pop_back();
  }
  return isJoined ? f.store(joined) : value;
}

}  // namespace inidoc
