#ifndef OPTS_TESTS_SUPPORT_EVENT_SCHEMA_H_
#define OPTS_TESTS_SUPPORT_EVENT_SCHEMA_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Checks each JSON event body against Sentry's event schema
// (tests/testdata/sentry/event.schema.json, draft 7) with Debian's
// python3-jsonschema. The schema holds the message text only under
// logentry, so the check moves a top-level "message" there first.
// Writes the bodies into scratch, which must exist. Gives none when every
// body passes, else the validator's report (or why it could not run).
std::optional<std::string> eventSchemaProblems(
    const std::vector<std::string>& bodies,
    const std::filesystem::path& scratch);

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_EVENT_SCHEMA_H_
