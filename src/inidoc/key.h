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

// How a value was quoted where it was read, for the reader of the file that
// cares: PHP takes a quoted Off for the text Off and a bare one for the empty
// value, and interprets "\\" and "${...}" between double quotes only.
enum class ValueQuote : std::uint8_t {
  None,    // unquoted, in backquotes, or set through the API
  Double,  // "..." or """..."""
  Single,  // '...'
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

  // Changes the value in place; position, comment and flags stay.
  void SetValue(std::string_view value);

  // Adds a further value of a key of the same name. A value equal to the
  // key's own or to one of its shadows is ignored. Nothing in the tool calls
  // it: a repeated key line replaces the value.
  Status addShadow(std::string_view value);

  // The key's own value if not empty, then each non-empty shadow value.
  std::vector<std::string_view> ValueWithShadows() const;

  const std::vector<Key*>& shadows() const {
    return hasExtras ? storedShadows() : noShadows;
  }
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
