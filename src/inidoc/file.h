#ifndef OPTS_INIDOC_FILE_H_
#define OPTS_INIDOC_FILE_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "inidoc/arena.h"
#include "inidoc/holds.h"
#include "inidoc/key.h"
#include "inidoc/key_index.h"
#include "inidoc/sources.h"

// An INI document: ordered sections of ordered keys with their values and
// the comments that stood above them, in the dialect the reader accepts
// (reader.h) and the writer produces (writer.h).
namespace inidoc {

// The section that holds the keys written before any section header. The
// empty name stands for it in every section lookup.
extern const std::string DefaultSectionName;  // "DEFAULT"

// The settings a document was loaded with. Empty members get their defaults
// when the document is loaded.
struct LoadOptions {
  std::string KeyValueDelimiters;        // "=:": any one ends a key's name
  std::string KeyValueDelimiterOnWrite;  // "=": written between name and value
  std::string ChildSectionDelimiter;     // ".": parent and child section names
  // Raised to 4096 when smaller. The reader reads each source whole, so
  // nothing reads it.
  int ReaderBufferSize = 0;
};

class Section {
 public:
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  File& file() const { return *f; }
  std::string_view name() const { return nameText; }
  std::string_view Comment() const { return commentText; }
  void SetComment(std::string_view comment);
  // A section held as unparsed text that the writer copies out. The reader
  // never makes one, so these are false and empty.
  bool isRawSection() const { return false; }
  std::string_view rawBody() const { return {}; }

  // Appends a key, or replaces the (last) value of the key of that name,
  // which keeps its place, comment and flags. Fails with "error creating new
  // key: empty key name".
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
  // The key made at place (its Key::place()), also after DeleteKey removed
  // it; null for a place that holds no key, or only another key's value.
  const inidoc::Key* keyAt(std::uint32_t place) const;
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
  // hash is KeyIndex::hash(name). With isRepeatKept, a key of that name
  // that was not read from a "-" line keeps its value as a shadow.
  inidoc::Key* putKey(std::string_view name, std::string_view value, bool copy,
                      std::uint64_t hash, bool isRepeatKept);
  friend class KeyLookups;
  friend class ParallelKeyLookups;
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

  // The 1-based source line of the key at each position, as the reader
  // read it; 0 (or no entry) for a key made otherwise.
  void setLine(std::uint32_t position, std::uint32_t line);
  std::uint32_t lineOf(std::uint32_t position) const {
    return position < keyLines.size() ? keyLines[position] : 0;
  }

  File* f;
  std::string_view nameText;
  std::string_view commentText;
  std::vector<KeyComment> keyComments;
  std::vector<std::uint32_t> keyLines;
  // Every key ever made here, in order of first insertion; DeleteKey only
  // unlists a key, so deleting never moves the others.
  KeyIndex::Keys keys{this};
  KeyIndex index{keys};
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
  Result<std::vector<inidoc::Section*>> SectionsByName(
      std::string_view name) const;
  // The section of that name, created at the end when missing. Never fails.
  inidoc::Section& Section(std::string_view name);
  // The section at index among those under the name, else Section(name). A
  // name never has more than one section, so only index 0 finds one.
  inidoc::Section& SectionWithIndex(std::string_view name, int index);

  const LoadOptions& options() const { return opts; }
  // The sources the document was loaded from, in order.
  const std::vector<DataSource>& sources() const { return dataSources; }
  const std::vector<std::string_view>& sectionList() const {
    return sectionNames;
  }
  // For each entry of sectionList, its place among the sections of that
  // name: always 0, since a repeated header reopens its section.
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
  // Keys given their values by SetValues, each with where the value was
  // read (the other document may be gone by the time this is asked): a
  // path of copiedPaths and a line.
  struct CopiedValue {
    const inidoc::Key* key;
    std::uint32_t path, line;
  };
  std::vector<CopiedValue> copiedValues;
  std::vector<std::string_view> copiedPaths;
  Arena arena;
};

template <class Visit>
void Section::forEachKeyLookedUp(Visit visit) const {
  // The keys are taken a batch at a time under one hold: a hold per key
  // cost a million-key write about 25 ms in taking and releasing the lock.
  constexpr std::uint32_t batch = 256;
  inidoc::Key* taken[batch];
  for (std::uint32_t next = 0;;) {
    std::uint32_t count = 0;
    bool isEnd = false;
    {
      SharedHold hold(*f);
      const std::uint32_t end = std::min(keys.size(), next + batch);
      isEnd = end == keys.size();
      for (; next < end; ++next) {
        if (keys.at(next).isListed) taken[count++] = &keys.at(next);
      }
    }
    for (std::uint32_t i = 0; i < count; ++i) visit(*taken[i]);
    if (isEnd) return;
  }
}

}  // namespace inidoc

#endif  // OPTS_INIDOC_FILE_H_
