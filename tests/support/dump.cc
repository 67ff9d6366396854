/*
 * Turns parsed documents into strings that tests can compare, and text into parsed documents. dump
 * and dumpDefault walk the sections and keys themselves, while written goes through the writer, so
 * a test can check the parsed state and the output text separately. The functions share no state.
 */
#include "support/dump.h"

#include <cstddef>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "inidoc/reader.h"
#include "inidoc/writer.h"

namespace testsupport {

std::string dump(inidoc::File& file) {
  std::string out;
  const auto& names = file.sectionList();
  const auto& indexes = file.sectionIndexes();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The two lists pair up by position: the index tells apart sections that share a name.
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
        // Empty before the first shadow and a comma afterwards, so two shadows give ["v1","v2"].
        const char* separator = "";
        for (const auto& shadow : key->shadows()) {
          out += separator + base::quote(shadow->value());
          if (!shadow->Comment().empty()) {
            out += " comment=" + base::quote(shadow->Comment());
          }
          separator = ",";
        }
        out += "]";
      }
      out += "\n";
    }
  }
  return out;
}

std::string dumpDefault(inidoc::File& file) {
  std::string out;
  for (inidoc::Key* key : file.Section("").Keys()) {
    // Even a key with an empty name and value adds "=", so out is empty only before the first key.
    if (!out.empty()) out += "|";
    out += key->name();
    if (!key->Comment().empty()) {
      out += "[";
      out += key->Comment();
      out += "]";
    }
    out += "=";
    out += key->value();
  }
  return out;
}

std::string written(const inidoc::File& file, bool aligned) {
  auto text =
      inidoc::writeToBuffer(file, "", inidoc::Layout{.isAligned = aligned});
  return text ? *text : "error: " + text.error().message;
}

std::unique_ptr<inidoc::File> loadText(std::string text) {
  auto file = inidoc::LoadSources({}, inidoc::SourceData{std::move(text)});
  if (!file) {
    ADD_FAILURE() << "load failed: " << file.error().message;
    // ADD_FAILURE records the failure without returning, which the ASSERT macros cannot do in a
    // function that returns a value.
    return std::make_unique<inidoc::File>(inidoc::LoadOptions{},
                                          std::vector<inidoc::DataSource>{});
  }
  return std::move(*file);
}

}  // namespace testsupport
