#include "support/dump.h"

#include <cstddef>

#include "base/text.h"

namespace testsupport {

std::string dump(inidoc::File& file) {
  std::string out;
  const auto& names = file.sectionList();
  const auto& indexes = file.sectionIndexes();
  for (std::size_t i = 0; i < names.size(); ++i) {
    inidoc::Section& section = file.SectionWithIndex(names[i], indexes[i]);
    out += "[" + base::quote(section.name()) + "]";
    if (!section.Comment().empty()) {
      out += " comment=" + base::quote(section.Comment());
    }
    out += "\n";
    for (inidoc::Key* key : section.Keys()) {
      out += base::quote(key->name()) + "=" + base::quote(key->value());
      if (!key->Comment().empty()) {
        out += " comment=" + base::quote(key->Comment());
      }
      if (key->isAutoIncrement) out += " auto";
      if (key->isBooleanType) out += " bool";
      if (key->isShadow) out += " shadow";
      if (!key->shadows().empty()) {
        out += " shadows=[";
        const char* separator = "";
        for (const auto& shadow : key->shadows()) {
          out += separator + base::quote(shadow->value());
          separator = ",";
        }
        out += "]";
      }
      out += "\n";
    }
  }
  return out;
}

}  // namespace testsupport
