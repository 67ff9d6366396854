#ifndef OPTS_INIDOC_KEY_H_
#define OPTS_INIDOC_KEY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inidoc/key_index.h"

namespace inidoc {

using base::Error;
using base::Result;
using base::Status;

class File;
class Section;

// The form a value was read in, for the reader of the file that cares: PHP
// takes a quoted Off for the text Off and a bare one for the empty value,
// and interprets "\\" and "${...}" between double quotes only.
enum class ValueQuote : std::uint8_t {
  None,        // set through the API: the writer chooses its form
  Bare,        // unquoted
  Double,      // "..."
  Single,      // '...'
  Backquoted,  // `...`, also across lines
  Tripled,     // """...""", also across lines
  Continued,   // joined from lines that end in a backslash
};

struct KeyExtras;

// Lets only the document construct keys while the key list can still
// construct them in place.
class KeyPass {
 private:
  friend class Key;
  friend class Section;
  KeyPass() = default;
};

// One key of a section. The document owns it; it stays valid as long as the
// document, also after DeleteKey removed it from its section.
class Key {
 public:
  Key(KeyPass, std::uint32_t at, std::string_view name, std::string_view value)
      : position(at) {
    setName(name);
    setValueText(value);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  inidoc::Section& section() const {
    return KeyIndex::Keys::ownerOf(*this, position);
  }
  // The key's place in its section: keys are numbered in the order they were
  // first made, which for a loaded document is the order of the file, and a
  // deleted key keeps its number.
  std::uint32_t place() const { return position; }
  std::string_view name() const {
    return nameSize != longText ? std::string_view(nameData, nameSize)
                                : longName();
  }
  std::string_view value() const {
    return valueSize != longText ? std::string_view(valueData, valueSize)
                                 : longValue();
  }
  std::string_view Comment() const {
    return hasComment ? storedComment() : std::string_view();
  }
  void SetComment(std::string_view comment);

  // A key whose name stands on several lines of its section (extension,
  // name[], any repeated directive) holds one value per line, in order: the
  // key's own value, comment and form are those of its last line, and its
  // shadows (each a key marked isShadow) those of the lines before it. So
  // value() and Comment() are the last line's, as a single value is, and the
  // key keeps the place of its first line:
  //   "; p\nextension=a\nextension=b" gives one key with the values a, b;
  //   the shadow holds a and the comment "; p", the key itself b.
  // Keys read from "-" lines are numbered apart and never repeat.

  // Changes the (last) value in place; position, comment and flags stay.
  void SetValue(std::string_view value);

  // Makes the key hold the values of from, in order, each with the form it
  // has there and with where it was read there (whereRead). The
  // i-th value keeps the comment of this key's i-th value; values beyond
  // this key's count have none.
  void SetValues(const Key& from);

  // Every value in order, the last being value().
  std::vector<std::string_view> values() const;
  // Whether other holds the same values in the same order, compared as
  // bytes, without building the lists.
  bool hasSameValues(const Key& other) const;
  // The key's lines in order: its shadows, then the key itself.
  std::vector<const Key*> occurrences() const;

  // Adds a further value after the key's values, without a comment. A value
  // equal to one the key holds is ignored. Nothing in the tool calls it: the
  // reader keeps every line, equal values too.
  Status addShadow(std::string_view value);

  // The values that are not empty, in order. Nothing in the tool calls it:
  // the writer and the rules take every value.
  std::vector<std::string_view> ValueWithShadows() const;

  const std::vector<Key*>& shadows() const {
    return hasExtras ? storedShadows() : noShadows;
  }
  // Where the key's value was read: the path of its source (empty when the
  // source has none) and the 1-based number of its line, 0 for a key made
  // through the API; for a value SetValues gave, where it was read in the
  // other document.
  struct ReadAt {
    std::string_view path;
    int line = 0;
  };
  ReadAt whereRead() const;
  // Indented sub-values, written below the key. The reader never fills
  // them: an indented line is a line of its own.
  const std::vector<std::string>& nestedValues() const {
    return hasExtras ? storedNestedValues() : noNestedValues;
  }

  // Set by the reader for a key written as "-" and filed under "#N".
  bool isAutoIncrement : 1 = false;
  // A name without a value part; written as the name alone. Only
  // NewBooleanKey sets it, which nothing in the tool calls.
  bool isBooleanType : 1 = false;
  // This key carries an additional value of another key.
  bool isShadow : 1 = false;

 private:
  friend class Section;
  friend class File;
  friend class Parser;

  // Comments, shadows, nested values and texts of 4 GiB or more are rare,
  // so they live in tables of the section and the document rather than in
  // every key; these say whether the tables hold something of this key.
  // With the name and value held as pointers and 32-bit sizes, and the
  // section found from the position, a key is 32 bytes.
  bool hasComment : 1 = false;
  bool hasExtras : 1 = false;

 public:
  // Set by the reader; the writer quotes such a value again, so that PHP
  // reads what it read before. SetValue leaves it alone: whoever copies a
  // value from another key copies its mark too.
  ValueQuote valueQuote = ValueQuote::None;

 private:
  // A size that does not fit the key: the text's view is in its extras.
  static constexpr std::uint32_t longText = 0xFFFFFFFF;

  void setName(std::string_view name) {
    nameData = name.data();
    if (name.size() < longText) {
      nameSize = static_cast<std::uint32_t>(name.size());
    } else {
      setLongName(name);
    }
  }
  // Points the value at text the document owns, without the lock.
  void setValueText(std::string_view value) {
    valueData = value.data();
    if (value.size() < longText) {
      valueSize = static_cast<std::uint32_t>(value.size());
    } else {
      setLongValue(value);
    }
  }
  void setLongName(std::string_view name);
  void setLongValue(std::string_view value);
  // Sets the comment to text the document owns, without the lock.
  void setCommentText(std::string_view comment);
  std::string_view storedComment() const;
  const std::vector<Key*>& storedShadows() const;
  const std::vector<std::string>& storedNestedValues() const;
  static const std::vector<Key*> noShadows;
  static const std::vector<std::string> noNestedValues;
  std::string_view longName() const;
  std::string_view longValue() const;
  KeyExtras& extras();
  // Turns the key's own value, form and comment into a shadow after the
  // others, so that the key can take the next line's; the shadow is read
  // where the key was.
  void pushOwnToShadows();

  // False once DeleteKey removed the key, and for shadows. Apart from the
  // flags above, which callers may set without the lock.
  bool isListed = true;
  std::uint32_t position;  // in the section's key list
  std::uint32_t nameSize = 0, valueSize = 0;
  // Into bytes the document owns (a source or its arena).
  const char* nameData = nullptr;
  const char* valueData = nullptr;
};

// What a key holds outside its 32 bytes, in a table of the document.
struct KeyExtras {
  std::vector<Key*> shadows;
  std::vector<std::string> nestedValues;
  std::string_view longName, longValue;
};

}  // namespace inidoc

#endif  // OPTS_INIDOC_KEY_H_
