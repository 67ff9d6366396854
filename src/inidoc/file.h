#ifndef OPTS_INIDOC_FILE_H_
#define OPTS_INIDOC_FILE_H_

#include <cstdint>
#include <istream>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "inidoc/arena.h"
#include "inidoc/key_index.h"

// An INI document: ordered sections of ordered keys with their values and
// the comments that stood above them, in the dialect the reader accepts and
// the writer produces.
namespace inidoc {

using base::Error;
using base::Result;
using base::Status;

// The section that holds the keys written before any section header. The
// empty name stands for it in every section lookup.
extern const std::string DefaultSectionName;  // "DEFAULT"

// The settings a document was loaded with. Empty members get their defaults
// when the document is loaded.
struct LoadOptions {
  std::string KeyValueDelimiters;        // "=:": any one ends a key's name
  std::string KeyValueDelimiterOnWrite;  // "=": written between name and value
  std::string ChildSectionDelimiter;     // ".": parent and child section names
  int ReaderBufferSize = 0;              // at least 4096
};

// Sources a document can be read from.
struct SourceData {  // bytes in memory
  base::Bytes bytes;
};
struct SourceFile {  // a path, opened read-only each time it is read
  std::string path;
};
struct SourceReadCloser {  // a stream, read as it comes
  std::istream* stream = nullptr;
  std::unique_ptr<std::istream> owned;  // closed (destroyed) after parsing
};
using DataSource = std::variant<SourceData, SourceFile, SourceReadCloser>;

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

// A key line that named a key its section already had: the later value
// replaced the earlier one.
struct RepeatedKey {
  std::string_view section, name;
  int line;  // 1-based, in the source that repeated it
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
  // key's own or to one of its shadows is ignored.
  Status addShadow(std::string_view value);

  // The key's own value if not empty, then each non-empty shadow value.
  std::vector<std::string_view> ValueWithShadows() const;

  const std::vector<Key*>& shadows() const {
    return hasExtras ? storedShadows() : noShadows;
  }
  const std::vector<std::string>& nestedValues() const {
    return hasExtras ? storedNestedValues() : noNestedValues;
  }

  // Set by the reader for a key written as "-" and filed under "#N".
  bool isAutoIncrement : 1 = false;
  // A name without a value part; written as the name alone.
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

class Section {
 public:
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  File& file() const { return *f; }
  std::string_view name() const { return nameText; }
  std::string_view Comment() const { return commentText; }
  void SetComment(std::string_view comment);
  bool isRawSection() const { return false; }
  std::string_view rawBody() const { return {}; }

  // Appends a key, or replaces the value of the key of that name, which keeps
  // its place, comment and flags. Fails with "error creating new key: empty
  // key name".
  Result<inidoc::Key*> NewKey(std::string_view name, std::string_view value);
  // NewKey(name, "true"), marked as a key without value part.
  Result<inidoc::Key*> NewBooleanKey(std::string_view name);

  // The key of that name, else the key found by the same lookup in the
  // nearest parent section ("a" for "a.b"; the default section for ".x").
  // Fails with "error when getting key of section %q: key %q not exists".
  Result<inidoc::Key*> GetKey(std::string_view name);

  // GetKey, or a new key with the empty value; null only for an empty name.
  inidoc::Key* Key(std::string_view name);

  // The keys in their order; a snapshot list of live keys.
  std::vector<inidoc::Key*> Keys();

  // A private copy of every name and value.
  std::unordered_map<std::string, std::string> KeysHash();

  // Removes the key of that name; an absent name changes nothing.
  void DeleteKey(std::string_view name);

  // Number of keys, and a walk over them in order without a snapshot. The
  // section must not change during the walk.
  std::size_t keyCount() const { return index.size(); }
  template <class Visit>
  void forEachKey(Visit visit) const {
    keys.forEach([&](inidoc::Key& key) {
      if (key.isListed) visit(key);
    });
  }
  // The same walk, taking each key under the document's shared lock for the
  // moment of its lookup only, as Keys() and the writer do; no lock is held
  // while visit runs, so visit may call locking operations, but the section
  // must not change during the walk.
  template <class Visit>
  void forEachKeyLookedUp(Visit visit) const;

 private:
  friend class File;
  friend class Parser;
  friend class inidoc::Key;
  Section(File* owner, std::string_view name) : f(owner), nameText(name) {}

  // NewKey without the empty-name check and without the lock; copy says
  // whether name and value must be copied into the document's arena first.
  // hash is KeyIndex::hash(name).
  inidoc::Key* putKey(std::string_view name, std::string_view value, bool copy,
                      std::uint64_t hash);
  friend class KeyLookups;
  // For each entry of found that is still null, the key of this section or
  // of the parents that GetKey searches that has the name of the key at the
  // same place in named; null where none has.
  void lookUpInto(std::span<inidoc::Key* const> named,
                  std::span<inidoc::Key*> found);
  // The section GetKey searches after this one, or null.
  inidoc::Section* parentSection() const;

  // The comments of keys that have one, by position; the reader appends them
  // in order.
  struct KeyComment {
    std::uint32_t position;
    std::string_view text;
  };
  std::vector<KeyComment>::iterator commentOf(std::uint32_t position);

  File* f;
  std::string_view nameText;
  std::string_view commentText;
  std::vector<KeyComment> keyComments;
  // Every key ever made here, in order of first insertion; DeleteKey only
  // unlists a key, so deleting never moves the others.
  KeyIndex::Keys keys{this};
  KeyIndex index{keys};
};

// The keys that section.GetKey gives for the names of a list of keys, handed
// out in the list's order, one per next(): null where GetKey fails. The
// names are looked up a batch at a time, under one shared hold of the lock
// per batch, without error texts, and a few names ahead, so that the waits
// for memory of many lookups overlap: for many names, far faster than
// GetKey. No lock is held between calls, so the caller may change the
// document meanwhile; a batch reflects the document when it was looked up.
// named must outlive this object.
class KeyLookups {
 public:
  KeyLookups(inidoc::Section& searched, const std::vector<Key*>& names)
      : section(searched), named(names) {}

  // The key for the next entry of named; at most named.size() calls.
  Key* next() {
    if (cursor == batchEnd) lookUpBatch();
    return found[cursor++ - batchBegin];
  }

 private:
  static constexpr std::size_t batchSize = 256;
  void lookUpBatch();

  inidoc::Section& section;
  const std::vector<Key*>& named;
  std::size_t batchBegin = 0, batchEnd = 0, cursor = 0;
  Key* found[batchSize];
};

class File {
 public:
  File(LoadOptions options, std::vector<DataSource> sources);
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Creates a section, or gives the existing one of that name unchanged.
  // Fails with "empty section name".
  Result<inidoc::Section*> NewSection(std::string_view name);
  // The sections under the name ("" stands for "DEFAULT"). Fails with
  // "section %q does not exist".
  Result<std::vector<inidoc::Section*>> SectionsByName(std::string_view name);
  // The section of that name, created at the end when missing. Never fails.
  inidoc::Section& Section(std::string_view name);
  inidoc::Section& SectionWithIndex(std::string_view name, int index);

  // Reads every source again, in order, into this document (reader.h;
  // defined in reader.cc).
  Status Reload();

  // Every key line the reader met that named a key its section already had,
  // in the order read. The document keeps only the last value of each.
  const std::vector<RepeatedKey>& repeatedKeys() const { return repeated; }

  // The whole document as text in the writer's layout (writer.h; defined
  // in writer.cc).
  Result<std::string> writeToBuffer(std::string_view indent) const;

  const LoadOptions& options() const { return opts; }
  // The sources the document was loaded from, in order.
  const std::vector<DataSource>& sources() const { return dataSources; }
  const std::vector<std::string_view>& sectionList() const {
    return sectionNames;
  }
  const std::vector<int>& sectionIndexes() const { return sectionIndexList; }

  // Takes the lock as the operations do: only while BlockMode is on.
  void lockExclusive() const;
  void unlockExclusive() const;
  void lockShared() const;
  void unlockShared() const;

  // Copies text into storage owned by the document and gives a view of it.
  std::string_view store(std::string_view text) { return arena.copy(text); }
  // Keeps bytes alive as long as the document and gives a view of them.
  std::string_view retain(base::Bytes bytes) {
    return arena.adopt(std::move(bytes));
  }

  bool BlockMode = true;

 private:
  friend class Parser;
  friend class inidoc::Section;
  friend class inidoc::Key;

  inidoc::Section* findSection(std::string_view name) const;
  // NewSection for a name that is not empty, without the lock.
  inidoc::Section* sectionNamed(std::string_view name);

  LoadOptions opts;
  std::vector<DataSource> dataSources;
  mutable std::shared_mutex lock;

  std::vector<std::string_view> sectionNames;  // sectionList
  std::vector<int> sectionIndexList;           // sectionIndexes, all 0
  std::unordered_map<std::string_view, std::unique_ptr<inidoc::Section>>
      sections;

  std::unordered_map<const inidoc::Key*, std::unique_ptr<KeyExtras>> keyExtras;
  Arena arena;
  std::vector<RepeatedKey> repeated;
};

// Holds a document's lock for a scope, as the operations take it: only
// while BlockMode is on.
class SharedHold {
 public:
  explicit SharedHold(const File& held) : f(held) { f.lockShared(); }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;
  ~SharedHold() { f.unlockShared(); }

 private:
  const File& f;
};

class ExclusiveHold {
 public:
  explicit ExclusiveHold(const File& held) : f(held) { f.lockExclusive(); }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;
  ~ExclusiveHold() { f.unlockExclusive(); }

 private:
  const File& f;
};

template <class Visit>
void Section::forEachKeyLookedUp(Visit visit) const {
  for (std::uint32_t i = 0;; ++i) {
    inidoc::Key* key = nullptr;
    {
      SharedHold hold(*f);
      if (i >= keys.size()) return;
      if (keys.at(i).isListed) key = &keys.at(i);
    }
    if (key != nullptr) visit(*key);
  }
}

}  // namespace inidoc

#endif  // OPTS_INIDOC_FILE_H_
