#include "inidoc/key.h"

#include <memory>

#include "inidoc/file.h"

namespace inidoc {

KeyExtras& Key::extras() {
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
  valueSize = longText;
}

std::string_view Key::longName() const {
  return section().f->keyExtras.at(this)->longName;
}

std::string_view Key::longValue() const {
  return section().f->keyExtras.at(this)->longValue;
}

std::string_view Key::storedComment() const {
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

Status Key::addShadow(std::string_view value) {
  if (isShadow)
    return base::plainError("cannot add shadow to another shadow key");
  if (isAutoIncrement || isBooleanType) {
    return base::plainError(
        "cannot add shadow to auto-increment or boolean key");
  }
  if (value == this->value()) return std::nullopt;
  for (const Key* shadow : shadows())
    if (shadow->value() == value) return std::nullopt;
  inidoc::Section& s = section();
  Key& shadow =
      s.keys.emplace(KeyPass(), s.keys.size(), name(), s.f->store(value));
  shadow.isShadow = true;
  shadow.isListed = false;
  extras().shadows.push_back(&shadow);
  return std::nullopt;
}

std::vector<std::string_view> Key::ValueWithShadows() const {
  std::vector<std::string_view> values;
  if (!value().empty()) values.push_back(value());
  for (const Key* shadow : shadows())
    if (!shadow->value().empty()) values.push_back(shadow->value());
  return values;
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

static_assert(sizeof(inidoc::Key) <= 32, "a million keys stay within 32 MB");
