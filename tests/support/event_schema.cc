/*
 * Writes each body to its own file, passes the paths to a Python script in a child process, and
 * turns the way that process ended into the result.
 */
#include "support/event_schema.h"

#include "support/files.h"
#include "testkit/process.h"

namespace testsupport {
namespace {

// With -c, sys.argv[0] is "-c", so the schema is argv[1] and the bodies start at argv[2]. An
// existing logentry keeps its other fields: {"message":"m"} becomes
// {"logentry":{"formatted":"m"}}.
const char* const checkScript = R"(import json, sys
import jsonschema
schema = json.load(open(sys.argv[1], encoding="utf-8"))
validator = jsonschema.Draft7Validator(schema)
failures = 0
for path in sys.argv[2:]:
    event = json.load(open(path, encoding="utf-8"))
    if "message" in event:
        event.setdefault("logentry", {})["formatted"] = event.pop("message")
    for error in validator.iter_errors(event):
        failures += 1
        print(path, list(error.absolute_path), error.message[:300])
sys.exit(1 if failures else 0)
)";

}  // namespace

std::optional<std::string> eventSchemaProblems(
    const std::vector<std::string>& bodies,
    const std::filesystem::path& scratch) {
  std::vector<std::string> argv = {
      "/usr/bin/python3", "-c", checkScript,
      std::string(KORV_SOURCE_DIR) +
          "/tests/testdata/sentry/event.schema.json"};
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const auto path = scratch / ("event" + std::to_string(i) + ".json");
    writeFile(path, bodies[i]);
    argv.push_back(path.string());
  }
  const testkit::ProcessOutcome check =
      testkit::runProcess({.argv = argv, .env = testkit::quietEnvironment()});
  if (!check.setUpError.empty())
    return "python3 did not start: " + check.setUpError;
  if (check.isTimedOut) return "the schema check did not end in time";
  if (check.isExited && check.status == 0) return std::nullopt;
  // Violations are printed to standard output, but an uncaught Python exception, such as a missing
  // module, goes to standard error, so both are returned.
  return check.out + check.err;
}

}  // namespace testsupport
