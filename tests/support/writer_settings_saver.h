#ifndef OPTS_TESTS_SUPPORT_WRITER_SETTINGS_SAVER_H_
#define OPTS_TESTS_SUPPORT_WRITER_SETTINGS_SAVER_H_

#include <string>

#include "inidoc/writer.h"

namespace testsupport {

// Saves every process-wide setting of the writer when made and puts them
// all back when it goes, so that a test may change any of them. Header-only,
// because the fuzz build has no test support library.
class WriterSettingsSaver {
 public:
  WriterSettingsSaver() = default;
  ~WriterSettingsSaver() {
    inidoc::LineEnding = lineEnding;
    inidoc::AlignedOutput = aligned;
    inidoc::SpacedDelimiter = spaced;
    inidoc::DelimiterPadLeft = padLeft;
    inidoc::DelimiterPadRight = padRight;
    inidoc::BlankLineBetweenSections = blankLine;
    inidoc::WriteDefaultHeader = defaultHeader;
  }
  WriterSettingsSaver(const WriterSettingsSaver&) = delete;
  WriterSettingsSaver& operator=(const WriterSettingsSaver&) = delete;

 private:
  const std::string lineEnding = inidoc::LineEnding;
  const bool aligned = inidoc::AlignedOutput;
  const bool spaced = inidoc::SpacedDelimiter;
  const std::string padLeft = inidoc::DelimiterPadLeft;
  const std::string padRight = inidoc::DelimiterPadRight;
  const bool blankLine = inidoc::BlankLineBetweenSections;
  const bool defaultHeader = inidoc::WriteDefaultHeader;
};

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_WRITER_SETTINGS_SAVER_H_
