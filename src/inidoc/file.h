#ifndef OPTS_INIDOC_FILE_H_
#define OPTS_INIDOC_FILE_H_

#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/result.h"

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
  std::string bytes;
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

// Lets only the document construct keys while the key store can still
// construct them in place.
class KeyPass {
 private:
  friend class File;
  friend class Key;
  KeyPass() = default;
};

// One key of a section. The document owns it; it stays valid as long as the
// document, also after DeleteKey removed it from its section.
class Key {
 public:
  // Defined beside KeyExtras: an inline constructor would need its
  // destructor in every file that includes this header.
  Key(KeyPass, inidoc::Section* s, std::string_view name,
      std::string_view value);
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key();

  inidoc::Section& section() const { return *s; }
  std::string_view name() const { return nameText; }
  std::string_view value() const { return valueText; }
  std::string_view Comment() const { return commentText; }
  void setComment(std::string_view comment);

  // Changes the value in place; position, comment and flags stay.
  void SetValue(std::string_view value);

  // Adds a further value of a key of the same name. A value equal to the
  // key's own or to one of its shadows is ignored.
  Status addShadow(std::string_view value);

  // The key's own value if not empty, then each non-empty shadow value.
  std::vector<std::string_view> ValueWithShadows() const;

  const std::vector<std::unique_ptr<Key>>& shadows() const;
  const std::vector<std::string>& nestedValues() const;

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
  friend class KeyIndex;

  // Shadows and nested values are rare, so they live in a table of the
  // document rather than in every key; this says whether it holds some.
  // Beside the other flags and the position, all share one word: a key is
  // 64 bytes.
  bool hasExtras : 1 = false;

 public:
  // Set by the reader; the writer quotes such a value again, so that PHP
  // reads what it read before. SetValue leaves it alone: whoever copies a
  // value from another key copies its mark too.
  ValueQuote valueQuote = ValueQuote::None;

 private:
  std::uint32_t position = 0;  // index in the section's key order
  inidoc::Section* s;
  // Views into bytes the document owns (a source or its own store).
  std::string_view nameText;
  std::string_view valueText;
  std::string_view commentText;
};

// Name-to-key index of one section: open addressing over positions in the
// section's key list, so a key costs eight bytes of index and lookups need
// no allocation. Each slot keeps 32 bits of its name's hash, so neither
// probing nor growing touches the keys of other names.
class KeyIndex {
 public:
  explicit KeyIndex(const std::vector<Key*>& keyList) : keyList(keyList) {}
  static std::size_t hash(std::string_view name);
  Key* find(std::string_view name) const { return find(name, hash(name)); }
  Key* find(std::string_view name, std::size_t hash) const;
  // The name must not be present and the key must be at its position in the
  // key list; hash is hash(key->name()).
  void insert(const Key* key) { insert(key, hash(key->name())); }
  void insert(const Key* key, std::size_t hash);
  void erase(std::string_view name);
  // Indexes the key list anew, after its positions changed.
  void rebuild();
  std::size_t size() const { return live; }
  // Starts loading the slot where a lookup of hash begins, so that a caller
  // who knows names ahead of time need not wait for memory. Forced inline:
  // GCC takes a function that only prefetches for one without effect and
  // drops the calls.
  [[gnu::always_inline]] void prefetch(std::size_t hash) const {
    if (!slots.empty()) {
      __builtin_prefetch(
          &slots[static_cast<std::uint32_t>(hash) & (slots.size() - 1)]);
    }
  }

 private:
  struct Slot {
    std::uint32_t entry;  // position + 1; empty when 0, erased when erased
    std::uint32_t hash;   // low bits of the name's hash
  };
  static constexpr std::uint32_t empty = 0, erased = 0xFFFFFFFF;
  void grow();
  const std::vector<Key*>& keyList;
  std::vector<Slot> slots;
  std::size_t live = 0, used = 0;  // used counts erased slots too
};

class Section {
 public:
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  File& file() const { return *f; }
  std::string_view name() const { return nameText; }
  std::string_view Comment() const { return commentText; }
  void setComment(std::string_view comment);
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

  // Starts fetching what a lookup of name will read first, so that a caller
  // who knows the names ahead can overlap the waits for memory. Changes
  // nothing and takes no lock.
  void prefetchKey(std::string_view name) const {
    index.prefetch(KeyIndex::hash(name));
  }

  // Number of keys, and a walk over them in order without a snapshot. The
  // section must not change during the walk.
  std::size_t keyCount() const { return index.size(); }
  template <class Visit>
  void forEachKey(Visit visit) const {
    for (inidoc::Key* key : keyList)
      if (key != nullptr) visit(*key);
  }
  // The same walk, taking each key under the document's shared lock for the
  // moment of its lookup only, as Keys() and the writer do; no lock is held
  // while visit runs, so visit may call locking operations.
  template <class Visit>
  void forEachKeyLookedUp(Visit visit) const;

 private:
  friend class File;
  friend class Parser;
  friend class inidoc::Key;
  Section(File* f, std::string_view name) : f(f), nameText(name) {}

  // NewKey without the empty-name check; copy says whether name and value
  // must be copied into the document's store first.
  inidoc::Key* putKey(std::string_view name, std::string_view value,
                      bool copy) {
    return putKey(name, value, copy, KeyIndex::hash(name));
  }
  // The same, with hash = KeyIndex::hash(name).
  inidoc::Key* putKey(std::string_view name, std::string_view value, bool copy,
                      std::size_t hash);
  void compactKeyList();

  File* f;
  std::string_view nameText;
  std::string_view commentText;
  // Keys in order of first insertion; a deleted key leaves a null slot
  // until the list is compacted, so deleting never shifts the others.
  std::vector<inidoc::Key*> keyList;
  std::size_t deletedSlots = 0;
  KeyIndex index{keyList};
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

  // Reads every source again, in order, into this document.
  Status Reload();

  // Every key line the reader met that named a key its section already had,
  // in the order read. The document keeps only the last value of each.
  const std::vector<RepeatedKey>& repeatedKeys() const { return repeated; }

  // The whole document as text in the writer's layout.
  Result<std::string> writeToBuffer(std::string_view indent) const;
  // Writes the text over filename in place (see writer.h).
  Status SaveTo(const std::string& filename) const;
  Status SaveToIndent(const std::string& filename,
                      std::string_view indent) const;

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
  std::string_view store(std::string_view text);
  // Keeps bytes alive as long as the document and gives a view of them.
  std::string_view retain(std::string bytes);

  bool BlockMode = true;

 private:
  friend class Parser;
  friend class inidoc::Section;
  friend class inidoc::Key;

  inidoc::Section* findSection(std::string_view name) const;
  inidoc::Key* makeKey(inidoc::Section* s, std::string_view name,
                       std::string_view value);

  LoadOptions opts;
  std::vector<DataSource> dataSources;
  mutable std::shared_mutex lock;

  std::vector<std::string_view> sectionNames;  // sectionList
  std::vector<int> sectionIndexList;           // sectionIndexes, all 0
  std::unordered_map<std::string_view, std::unique_ptr<inidoc::Section>>
      sections;

  // Every key ever made, in stable storage, so that keys outlive DeleteKey.
  std::deque<inidoc::Key> keyStore;
  std::unordered_map<const inidoc::Key*, std::unique_ptr<KeyExtras>> keyExtras;
  // Text the document copied: names and values set through the API, and
  // the bytes of sources that are not in memory.
  std::vector<std::unique_ptr<char[]>> textBlocks;
  char* currentBlock = nullptr;
  std::size_t blockUsed = 0, blockSize = 0;
  std::deque<std::string> retained;
  std::vector<RepeatedKey> repeated;
};

template <class Visit>
void Section::forEachKeyLookedUp(Visit visit) const {
  for (std::size_t i = 0;; ++i) {
    f->lockShared();
    inidoc::Key* key = i < keyList.size() ? keyList[i] : nullptr;
    const bool isEnd = i >= keyList.size();
    f->unlockShared();
    if (isEnd) return;
    if (key != nullptr) visit(*key);
  }
}

}  // namespace inidoc

#endif  // OPTS_INIDOC_FILE_H_
