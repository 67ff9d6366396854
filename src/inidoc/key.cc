/*
 * Keeps each key small by holding its rare parts elsewhere: comments in a table of the section;
 * shadows, nested values and oversized texts in a table of the document. Flags and size markers in
 * the key tell the accessors when to look there, so an entry must exist before its flag or marker
 * is set. Changes store the new text in the document first and then point the key at it. Keys with
 * several values grow by moving the current value into a new shadow, then overwriting it.
 */
#include "inidoc/key.h"

#include <memory>
#include <variant>

#include "inidoc/file.h"

namespace inidoc {

KeyExtras& Key::extras() {
  // The lookup inserts an empty slot for a key without extras, and the next line fills it. Setting
  // hasExtras afterwards lets shadows() and nestedValues() read the table.
  auto& extras = section().f->keyExtras[this];
  if (!extras) extras = std::make_unique<KeyExtras>();
  hasExtras = true;
  return *extras;
}

void Key::setLongName(std::string_view name) {
  extras().longName = name;
  nameSize = longText;
}

void Key::setLongValue(std::string_view value) {
  extras().longValue = value;
  // The marker sends value() to the extras. A later short value overwrites only the size and
  // pointer, so longValue may hold an old view that nothing reads.
  valueSize = longText;
}

std::string_view Key::longName() const {
  return section().f->keyExtras.at(this)->longName;
}

std::string_view Key::longValue() const {
  return section().f->keyExtras.at(this)->longValue;
}

std::string_view Key::storedComment() const {
  // The result is dereferenced unchecked, so call this only while hasComment is set.
  return section().commentOf(position)->text;
}

void Key::setCommentText(std::string_view comment) {
  auto& comments = section().keyComments;
  if (hasComment) {
    const auto it = section().commentOf(position);
    if (!comment.empty()) {
      it->text = comment;
    } else {
      comments.erase(it);
      hasComment = false;
    }
  } else if (!comment.empty()) {
    // Without an entry for this position, commentOf gives the place to insert one.
    comments.insert(section().commentOf(position), {position, comment});
    hasComment = true;
  }
}

void Key::SetComment(std::string_view comment) {
  setCommentText(section().f->store(comment));
}

void Key::SetValue(std::string_view value) {
  File& f = *section().f;
  ExclusiveHold hold(f);
  setValueText(f.store(value));
}

void Key::pushOwnToShadows() {
  inidoc::Section& s = section();
  // The new key's position is the list's size before it is added, and it shares the name and value
  // bytes instead of copying them.
  Key& shadow = s.keys.emplace(KeyPass(), s.keys.size(), name(), value());
  shadow.isShadow = true;
  shadow.isListed = false;
  shadow.valueQuote = valueQuote;
  // The shadow's position is the last of the section, so its comment is
  // appended to the table.
  shadow.setCommentText(Comment());
  if (const std::uint32_t line = s.lineOf(position)) {
    s.setLine(shadow.position, line);
  }
  extras().shadows.push_back(&shadow);
}

void Key::SetValues(const Key& from) {
  File& f = *section().f;
  ExclusiveHold hold(f);
  const auto noteWhereRead = [&](const Key& made, const Key& given) {
    ReadAt at = given.whereRead();
    // Consecutive values from one source share a single path entry.
    if (f.copiedPaths.empty() || at.path != f.copiedPaths.back()) {
      f.copiedPaths.push_back(f.store(at.path));
    }
    f.copiedValues.push_back(
        {&made, static_cast<std::uint32_t>(f.copiedPaths.size() - 1),
         static_cast<std::uint32_t>(at.line)});
  };
  // One value for one, the usual case, keeps the key's comment and lists.
  if (shadows().empty() && from.shadows().empty()) {
    setValueText(f.store(from.value()));
    valueQuote = from.valueQuote;
    noteWhereRead(*this, from);
    return;
  }
  const std::vector<const Key*> given = from.occurrences();
  std::vector<std::string_view> comments;
  // Collected before the loop, which overwrites the key's own comment.
  for (const Key* line : occurrences()) comments.push_back(line->Comment());
  if (hasExtras) extras().shadows.clear();
  for (std::size_t i = 0; i < given.size(); ++i) {
    // With values a, b commented p, q and given x, y, z, the rounds leave x with p and y with q as
    // shadows, and z without a comment as the key's own value.
    if (i > 0) pushOwnToShadows();
    setValueText(f.store(given[i]->value()));
    valueQuote = given[i]->valueQuote;
    setCommentText(i < comments.size() ? comments[i] : std::string_view());
  }
  // A list rather than a table of the keys: it is read only when a value
  // cannot be written, and most copies are never looked up.
  const std::vector<const Key*> made = occurrences();
  for (std::size_t i = 0; i < given.size(); ++i)
    noteWhereRead(*made[i], *given[i]);
}

std::vector<std::string_view> Key::values() const {
  std::vector<std::string_view> list;
  list.reserve(shadows().size() + 1);
  for (const Key* shadow : shadows()) list.push_back(shadow->value());
  list.push_back(value());
  return list;
}

// Forms are not compared: a quoted Off equals a bare one here.
bool Key::hasSameValues(const Key& other) const {
  const std::vector<Key*>& mine = shadows();
  const std::vector<Key*>& theirs = other.shadows();
  if (mine.size() != theirs.size()) return false;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    if (mine[i]->value() != theirs[i]->value()) return false;
  }
  return value() == other.value();
}

std::vector<const Key*> Key::occurrences() const {
  std::vector<const Key*> list(shadows().begin(), shadows().end());
  list.push_back(this);
  return list;
}

Key::ReadAt Key::whereRead() const {
  const File& f = *section().f;
  // Searched from the end, so the latest SetValues decides.
  for (auto it = f.copiedValues.rbegin(); it != f.copiedValues.rend(); ++it) {
    if (it->key == this) {
      return {.path = f.copiedPaths[it->path],
              .line = static_cast<int>(it->line)};
    }
  }
  ReadAt at;
  at.line = static_cast<int>(section().lineOf(position));
  // The source whose bytes hold the key's text; the first one otherwise.
  bool isFirst = true;
  for (const DataSource& source : f.sources()) {
    const auto* data = std::get_if<SourceData>(&source);
    if (data == nullptr) continue;
    const std::string_view bytes = data->bytes;
    const char* text = name().data();
    // The name is tested because SetValue repoints only the value.
    if (isFirst ||
        (text >= bytes.data() && text < bytes.data() + bytes.size())) {
      at.path = data->path;
    }
    isFirst = false;
  }
  return at;
}

Status Key::addShadow(std::string_view value) {
  if (isShadow)
    return base::plainError("cannot add shadow to another shadow key");
  if (isAutoIncrement || isBooleanType) {
    return base::plainError(
        "cannot add shadow to auto-increment or boolean key");
  }
  for (std::string_view held : values())
    if (held == value) return std::nullopt;
  File& f = *section().f;
  ExclusiveHold hold(f);
  // Must come before the new value is set, or the old one would be lost.
  pushOwnToShadows();
  setValueText(f.store(value));
  valueQuote = ValueQuote::None;
  setCommentText({});
  return std::nullopt;
}

std::vector<std::string_view> Key::ValueWithShadows() const {
  std::vector<std::string_view> list;
  for (std::string_view value : values())
    if (!value.empty()) list.push_back(value);
  return list;
}

// Constant-initialised, so they exist before any code runs.
const std::vector<Key*> Key::noShadows;
const std::vector<std::string> Key::noNestedValues;

const std::vector<Key*>& Key::storedShadows() const {
  return section().f->keyExtras.at(this)->shadows;
}

const std::vector<std::string>& Key::storedNestedValues() const {
  return section().f->keyExtras.at(this)->nestedValues;
}

}  // namespace inidoc

// With 8-byte pointers, two pointers take 16 bytes and three 32-bit numbers 12, leaving 4 for the
// flags and valueQuote.
static_assert(sizeof(inidoc::Key) <= 32, "a million keys stay within 32 MB");
