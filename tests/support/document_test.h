#ifndef OPTS_TESTS_SUPPORT_DOCUMENT_TEST_H_
#define OPTS_TESTS_SUPPORT_DOCUMENT_TEST_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "inidoc/file.h"
#include "inidoc/reader.h"

namespace testsupport {

// A fixture holding one document, loaded from text, with verbs for the
// default section and the names of a section's keys.
class DocumentTest : public testing::Test {
 protected:
  void load(std::string text) {
    auto loaded = inidoc::LoadSources({}, inidoc::SourceData{std::move(text)});
    ASSERT_TRUE(loaded) << loaded.error().message;
    file = std::move(*loaded);
  }
  inidoc::Section& defaults() { return file->Section(""); }
  std::vector<std::string> names(inidoc::Section& section) {
    std::vector<std::string> out;
    for (inidoc::Key* key : section.Keys()) out.emplace_back(key->name());
    return out;
  }

  std::unique_ptr<inidoc::File> file;
};

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_DOCUMENT_TEST_H_
