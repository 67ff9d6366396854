/*
 * Finds, creates and changes the sections and keys of a document that stays in memory. A lookup
 * runs under a shared hold and a key or section is made under an exclusive one, while stored text
 * goes to the document's arena, so names and values are views into it. Methods built from others,
 * such as GetKey and Section, let one hold end before the next begins, because the lock must not
 * be taken twice by one thread.
 */
#include "inidoc/file.h"

#include <algorithm>

#include "base/text.h"

namespace inidoc {

const std::string DefaultSectionName = "DEFAULT";

// ---- Section ----------------------------------------------------------------

void Section::SetComment(std::string_view comment) {
  commentText = f->store(comment);
}

// Keys are appended in order, so the common case is a comment for a
// position after all others.
std::vector<Section::KeyComment>::iterator Section::commentOf(
    std::uint32_t position) {
  if (keyComments.empty() || keyComments.back().position < position) {
    return keyComments.end();
  }
  // May give the comment of a later key, so the caller must compare positions: with comments at 2
  // and 5, asking for 3 gives the entry of 5.
  return std::lower_bound(
      keyComments.begin(), keyComments.end(), position,
      [](const KeyComment& c, std::uint32_t p) { return c.position < p; });
}

void Section::setLine(std::uint32_t position, std::uint32_t line) {
  // The gap is filled with 0, which stands for no known line.
  if (keyLines.size() <= position) keyLines.resize(position + 1);
  keyLines[position] = line;
}

Key* Section::putKey(std::string_view name, std::string_view value, bool copy,
                     std::uint64_t hash, bool isRepeatKept) {
  // The place the key will have if the name is new. The index records it before the key exists, so
  // the emplace below must follow under the same hold.
  const std::uint32_t position = keys.size();
  inidoc::Key* key = index.findOrAdd(name, hash, position);
  if (key != nullptr) {
    // Must come before setValueText, which replaces the value to be kept.
    if (isRepeatKept && !key->isAutoIncrement) key->pushOwnToShadows();
    key->setValueText(copy ? f->store(value) : value);
    return key;
  }
  if (copy) {
    name = f->store(name);
    value = f->store(value);
  }
  return &keys.emplace(KeyPass(), position, name, value);
}

Result<Key*> Section::NewKey(std::string_view name, std::string_view value) {
  if (name.empty()) {
    return base::plainError("error creating new key: empty key name");
  }
  const std::uint64_t hash = KeyIndex::hash(name);
  ExclusiveHold hold(*f);
  return putKey(name, value, true, hash, false);
}

Result<Key*> Section::NewBooleanKey(std::string_view name) {
  auto key = NewKey(name, "true");
  if (key) (*key)->isBooleanType = true;
  return key;
}

// Cuts the name at its last delimiter until a section exists: "a.b.c" tries "a.b", then "a". For
// ".x" the rest is empty, which SectionsByName takes as the default section.
Section* Section::parentSection() const {
  const std::string& delimiter = f->opts.ChildSectionDelimiter;
  std::string_view parent = nameText;
  for (;;) {
    const std::size_t cut = parent.rfind(delimiter);
    if (cut == std::string_view::npos) return nullptr;
    parent = parent.substr(0, cut);
    auto found = f->SectionsByName(parent);
    if (found) return found->front();
  }
}

Result<Key*> Section::GetKey(std::string_view name) {
  const std::uint64_t hash = KeyIndex::hash(name);
  inidoc::Key* key;
  {
    SharedHold hold(*f);
    key = index.find(name, hash);
  }
  if (key != nullptr) return key;
  // The search goes on in the parent, so the error names the last section searched, not the first.
  if (inidoc::Section* parent = parentSection()) return parent->GetKey(name);
  return base::plainError("error when getting key of section " +
                          base::quote(nameText) + ": key " + base::quote(name) +
                          " not exists");
}

Key* Section::Key(std::string_view name) {
  auto key = GetKey(name);
  if (key) return *key;
  auto made = NewKey(name, "");
  return made ? *made : nullptr;
}

std::vector<Key*> Section::Keys() {
  std::vector<inidoc::Key*> list;
  list.reserve(keyCount());
  forEachKeyLookedUp([&](inidoc::Key& key) { list.push_back(&key); });
  return list;
}

std::unordered_map<std::string, std::string> Section::KeysHash() {
  std::unordered_map<std::string, std::string> hash;
  // One hold covers the whole copy; forEachKey takes none itself, whereas forEachKeyLookedUp would
  // lock again.
  SharedHold hold(*f);
  hash.reserve(index.size());
  forEachKey([&](inidoc::Key& key) {
    hash.emplace(std::string(key.name()), std::string(key.value()));
  });
  return hash;
}

const Key* Section::keyAt(std::uint32_t place) const {
  SharedHold hold(*f);
  if (place >= keys.size()) return nullptr;
  const inidoc::Key& key = keys.at(place);
  return key.isShadow ? nullptr : &key;
}

void Section::DeleteKey(std::string_view name) {
  const std::uint64_t hash = KeyIndex::hash(name);
  ExclusiveHold hold(*f);
  // Only the index entry goes. The key object stays at its place, so pointers to it remain valid,
  // and a new key of that name goes to the end.
  if (inidoc::Key* key = index.erase(name, hash)) key->isListed = false;
}

// ---- File -------------------------------------------------------------------

File::File(LoadOptions options, std::vector<DataSource> sources)
    : opts(std::move(options)), dataSources(std::move(sources)) {
  if (opts.KeyValueDelimiters.empty()) opts.KeyValueDelimiters = "=:";
  if (opts.KeyValueDelimiterOnWrite.empty())
    opts.KeyValueDelimiterOnWrite = "=";
  // parentSection relies on this: an empty delimiter would match at the end of a name and never
  // shorten it.
  if (opts.ChildSectionDelimiter.empty()) opts.ChildSectionDelimiter = ".";
  if (opts.ReaderBufferSize < 4096) opts.ReaderBufferSize = 4096;
}

File::~File() = default;

void File::lockExclusive() const {
  // BlockMode is read again on unlocking, so it must not change while a hold is open.
  if (BlockMode) lock.lock();
}
void File::unlockExclusive() const {
  if (BlockMode) lock.unlock();
}
void File::lockShared() const {
  if (BlockMode) lock.lock_shared();
}
void File::unlockShared() const {
  if (BlockMode) lock.unlock_shared();
}

Section* File::findSection(std::string_view name) const {
  auto it = sections.find(name);
  return it == sections.end() ? nullptr : it->second.get();
}

Section* File::sectionNamed(std::string_view name) {
  if (inidoc::Section* section = findSection(name)) return section;
  // The map, the name list and the section share this view, so it must live as long as the
  // document; the caller's name may not.
  const std::string_view stored = name == DefaultSectionName
                                      ? std::string_view(DefaultSectionName)
                                      : store(name);
  auto made =
      std::unique_ptr<inidoc::Section>(new inidoc::Section(this, stored));
  inidoc::Section* section = made.get();
  sections.emplace(stored, std::move(made));
  sectionNames.push_back(stored);
  sectionIndexList.push_back(0);
  return section;
}

Result<Section*> File::NewSection(std::string_view name) {
  if (name.empty()) return base::plainError("empty section name");
  ExclusiveHold hold(*this);
  return sectionNamed(name);
}

Result<std::vector<Section*>> File::SectionsByName(
    std::string_view name) const {
  if (name.empty()) name = DefaultSectionName;
  inidoc::Section* section;
  {
    SharedHold hold(*this);
    section = findSection(name);
  }
  if (section == nullptr) {
    return base::plainError("section " + base::quote(name) + " does not exist");
  }
  return std::vector<inidoc::Section*>{section};
}

Section& File::Section(std::string_view name) {
  auto found = SectionsByName(name);
  if (found) return *found->front();
  // NewSection fails only for an empty name, which is replaced here, so value() has a section to
  // give.
  return *NewSection(name.empty() ? std::string_view(DefaultSectionName) : name)
              .value();
}

Section& File::SectionWithIndex(std::string_view name, int index) {
  auto found = SectionsByName(name);
  if (found && index >= 0 && static_cast<std::size_t>(index) < found->size()) {
    return *(*found)[static_cast<std::size_t>(index)];
  }
  return Section(name);
}

}  // namespace inidoc
