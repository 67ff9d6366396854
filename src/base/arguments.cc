#include "base/arguments.h"

#ifndef BUILTIN_SENTRY_DSN
#define BUILTIN_SENTRY_DSN ""
#endif

namespace base {

const std::string& builtinSentryDSN() {
  static const std::string* dsn = new std::string(BUILTIN_SENTRY_DSN);
  return *dsn;
}

}  // namespace base
