#ifndef OPTS_REPORTING_REQUEST_H_
#define OPTS_REPORTING_REQUEST_H_

#include <string>
#include <utility>
#include <vector>

namespace reporting {

// One HTTP POST, built completely before it is queued.
struct Request {
  std::string url;  // the store endpoint, "http://host:port/api/8/store/"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

}  // namespace reporting

#endif  // OPTS_REPORTING_REQUEST_H_
