#include "inidoc/file.h"

#include <cstring>
#include <functional>
#include <mutex>

#include "base/text.h"

namespace inidoc {

const std::string DefaultSectionName = "DEFAULT";

struct KeyExtras {
  std::vector<std::unique_ptr<Key>> shadows;
  std::vector<std::string> nestedValues;
};

// ---- KeyIndex ---------------------------------------------------------------

std::size_t KeyIndex::hash(std::string_view name) {
  return std::hash<std::string_view>{}(name);
}

Key* KeyIndex::find(std::string_view name, std::size_t hash) const {
  if (slots.empty()) return nullptr;
  const std::size_t mask = slots.size() - 1;
  const auto low = static_cast<std::uint32_t>(hash);
  for (std::size_t i = low & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots[i];
    if (slot.entry == empty) return nullptr;
    if (slot.hash == low && slot.entry != erased) {
      Key* key = keyList[slot.entry - 1];
      if (key->name() == name) return key;
    }
  }
}

void KeyIndex::insert(const Key* key, std::size_t hash) {
  if ((used + 1) * 10 > slots.size() * 7) grow();
  const std::size_t mask = slots.size() - 1;
  const auto low = static_cast<std::uint32_t>(hash);
  for (std::size_t i = low & mask;; i = (i + 1) & mask) {
    Slot& slot = slots[i];
    if (slot.entry == empty || slot.entry == erased) {
      if (slot.entry == empty) ++used;
      slot = Slot{key->position + 1, low};
      ++live;
      return;
    }
  }
}

void KeyIndex::erase(std::string_view name) {
  if (slots.empty()) return;
  const std::size_t mask = slots.size() - 1;
  const auto low = static_cast<std::uint32_t>(hash(name));
  for (std::size_t i = low & mask;; i = (i + 1) & mask) {
    Slot& slot = slots[i];
    if (slot.entry == empty) return;
    if (slot.hash == low && slot.entry != erased &&
        keyList[slot.entry - 1]->name() == name) {
      slot.entry = erased;
      --live;
      return;
    }
  }
}

// Slot positions depend only on the stored hash bits, so growing reads no
// key.
void KeyIndex::grow() {
  std::size_t capacity = 16;
  while (capacity < (live + 1) * 2) capacity *= 2;  // at most half full
  std::vector<Slot> old(capacity, Slot{empty, 0});
  old.swap(slots);
  live = used = 0;
  const std::size_t mask = slots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.entry == empty || slot.entry == erased) continue;
    std::size_t i = slot.hash & mask;
    while (slots[i].entry != empty) i = (i + 1) & mask;
    slots[i] = slot;
    ++used;
    ++live;
  }
}

void KeyIndex::rebuild() {
  std::size_t count = 0;
  for (const Key* key : keyList) count += key != nullptr;
  std::size_t capacity = 16;
  while (capacity < (count + 1) * 2) capacity *= 2;  // no growing below
  slots.assign(capacity, Slot{empty, 0});
  live = used = 0;
  for (const Key* key : keyList) {
    if (key != nullptr) insert(key);
  }
}

// ---- Key --------------------------------------------------------------------

Key::Key(KeyPass, inidoc::Section* s, std::string_view name,
         std::string_view value)
    : s(s), nameText(name), valueText(value) {}

Key::~Key() = default;

void Key::setComment(std::string_view comment) {
  commentText = s->f->store(comment);
}

void Key::SetValue(std::string_view value) {
  File& f = *s->f;
  f.lockExclusive();
  valueText = f.store(value);
  f.unlockExclusive();
}

Status Key::addShadow(std::string_view value) {
  if (isShadow)
    return base::plainError("cannot add shadow to another shadow key");
  if (isAutoIncrement || isBooleanType) {
    return base::plainError(
        "cannot add shadow to auto-increment or boolean key");
  }
  if (value == valueText) return std::nullopt;
  for (const auto& shadow : shadows())
    if (shadow->value() == value) return std::nullopt;
  auto& extras = s->f->keyExtras[this];
  if (!extras) extras = std::make_unique<KeyExtras>();
  hasExtras = true;
  auto shadow =
      std::make_unique<Key>(KeyPass(), s, nameText, s->f->store(value));
  shadow->isShadow = true;
  extras->shadows.push_back(std::move(shadow));
  return std::nullopt;
}

std::vector<std::string_view> Key::ValueWithShadows() const {
  std::vector<std::string_view> values;
  if (!valueText.empty()) values.push_back(valueText);
  for (const auto& shadow : shadows())
    if (!shadow->value().empty()) values.push_back(shadow->value());
  return values;
}

const std::vector<std::unique_ptr<Key>>& Key::shadows() const {
  static const auto* none = new std::vector<std::unique_ptr<Key>>;
  return hasExtras ? s->f->keyExtras.at(this)->shadows : *none;
}

const std::vector<std::string>& Key::nestedValues() const {
  static const auto* none = new std::vector<std::string>;
  return hasExtras ? s->f->keyExtras.at(this)->nestedValues : *none;
}

// ---- Section ----------------------------------------------------------------

void Section::setComment(std::string_view comment) {
  commentText = f->store(comment);
}

Key* Section::putKey(std::string_view name, std::string_view value, bool copy,
                     std::size_t hash) {
  f->lockExclusive();
  inidoc::Key* key = index.find(name, hash);
  if (key != nullptr) {
    key->valueText = copy ? f->store(value) : value;
  } else {
    if (copy) {
      name = f->store(name);
      value = f->store(value);
    }
    key = f->makeKey(this, name, value);
    key->position = static_cast<std::uint32_t>(keyList.size());
    keyList.push_back(key);
    index.insert(key, hash);
  }
  f->unlockExclusive();
  return key;
}

Result<Key*> Section::NewKey(std::string_view name, std::string_view value) {
  if (name.empty()) {
    return base::plainError("error creating new key: empty key name");
  }
  return putKey(name, value, true);
}

Result<Key*> Section::NewBooleanKey(std::string_view name) {
  auto key = NewKey(name, "true");
  if (key) (*key)->isBooleanType = true;
  return key;
}

Result<Key*> Section::GetKey(std::string_view name) {
  f->lockShared();
  inidoc::Key* key = index.find(name);
  f->unlockShared();
  if (key != nullptr) return key;

  const std::string& delimiter = f->opts.ChildSectionDelimiter;
  std::string_view parent = nameText;
  for (;;) {
    const std::size_t cut = parent.rfind(delimiter);
    if (cut == std::string_view::npos) break;
    parent = parent.substr(0, cut);
    auto found = f->SectionsByName(parent);
    if (found) return found->front()->GetKey(name);
  }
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
  std::vector<inidoc::Key*> keys;
  keys.reserve(keyCount());
  forEachKeyLookedUp([&](inidoc::Key& key) { keys.push_back(&key); });
  return keys;
}

std::unordered_map<std::string, std::string> Section::KeysHash() {
  std::unordered_map<std::string, std::string> hash;
  f->lockShared();
  hash.reserve(index.size());
  forEachKey([&](inidoc::Key& key) {
    hash.emplace(std::string(key.name()), std::string(key.value()));
  });
  f->unlockShared();
  return hash;
}

void Section::DeleteKey(std::string_view name) {
  f->lockExclusive();
  if (inidoc::Key* key = index.find(name)) {
    index.erase(name);
    keyList[key->position] = nullptr;
    ++deletedSlots;
    if (deletedSlots > 16 && deletedSlots * 2 > keyList.size()) {
      compactKeyList();
    }
  }
  f->unlockExclusive();
}

void Section::compactKeyList() {
  std::size_t next = 0;
  for (inidoc::Key* key : keyList) {
    if (key == nullptr) continue;
    key->position = static_cast<std::uint32_t>(next);
    keyList[next++] = key;
  }
  keyList.resize(next);
  deletedSlots = 0;
  index.rebuild();
}

// ---- File -------------------------------------------------------------------

File::File(LoadOptions options, std::vector<DataSource> sources)
    : opts(std::move(options)), dataSources(std::move(sources)) {
  if (opts.KeyValueDelimiters.empty()) opts.KeyValueDelimiters = "=:";
  if (opts.KeyValueDelimiterOnWrite.empty())
    opts.KeyValueDelimiterOnWrite = "=";
  if (opts.ChildSectionDelimiter.empty()) opts.ChildSectionDelimiter = ".";
  if (opts.ReaderBufferSize < 4096) opts.ReaderBufferSize = 4096;
}

File::~File() = default;

void File::lockExclusive() const {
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

std::string_view File::store(std::string_view text) {
  if (text.empty()) return {};
  constexpr std::size_t ownBlockFrom = 16 * 1024, normalBlock = 64 * 1024;
  if (text.size() >= ownBlockFrom) {
    auto block = std::make_unique<char[]>(text.size());
    std::memcpy(block.get(), text.data(), text.size());
    std::string_view view(block.get(), text.size());
    textBlocks.push_back(std::move(block));
    return view;
  }
  if (blockSize - blockUsed < text.size()) {
    textBlocks.push_back(std::make_unique<char[]>(normalBlock));
    currentBlock = textBlocks.back().get();
    blockUsed = 0;
    blockSize = normalBlock;
  }
  char* at = currentBlock + blockUsed;
  std::memcpy(at, text.data(), text.size());
  blockUsed += text.size();
  return {at, text.size()};
}

std::string_view File::retain(std::string bytes) {
  retained.push_back(std::move(bytes));
  return retained.back();
}

Section* File::findSection(std::string_view name) const {
  auto it = sections.find(name);
  return it == sections.end() ? nullptr : it->second.get();
}

Key* File::makeKey(inidoc::Section* s, std::string_view name,
                   std::string_view value) {
  return &keyStore.emplace_back(KeyPass(), s, name, value);
}

Result<Section*> File::NewSection(std::string_view name) {
  if (name.empty()) return base::plainError("empty section name");
  lockExclusive();
  inidoc::Section* section = findSection(name);
  if (section == nullptr) {
    const std::string_view stored = name == DefaultSectionName
                                        ? std::string_view(DefaultSectionName)
                                        : store(name);
    auto made =
        std::unique_ptr<inidoc::Section>(new inidoc::Section(this, stored));
    made->keyList.reserve(10);
    section = made.get();
    sections.emplace(stored, std::move(made));
    sectionNames.push_back(stored);
    sectionIndexList.push_back(0);
  }
  unlockExclusive();
  return section;
}

Result<std::vector<Section*>> File::SectionsByName(std::string_view name) {
  if (name.empty()) name = DefaultSectionName;
  lockShared();
  inidoc::Section* section = findSection(name);
  unlockShared();
  if (section == nullptr) {
    return base::plainError("section " + base::quote(name) + " does not exist");
  }
  return std::vector<inidoc::Section*>{section};
}

Section& File::Section(std::string_view name) {
  auto found = SectionsByName(name);
  if (found) return *found->front();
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

static_assert(sizeof(inidoc::Key) <= 64, "a million keys stay within 64 MB");
