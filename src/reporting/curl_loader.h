#ifndef OPTS_REPORTING_CURL_LOADER_H_
#define OPTS_REPORTING_CURL_LOADER_H_

// libcurl, opened at run time. Linking it would make every run of the tool
// pay for loading it and its TLS stack, while only a run that sends a
// report needs it.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "reporting/request.h"

namespace reporting {

// libcurl's entry points; made only by the functions below.
struct CurlLibrary;

// The process's libcurl: on the first call opens "libcurl.so.4", else
// "libcurl.so", finds its entry points and initialises it; later calls give
// the same. nullptr when neither opens or an entry point is missing. Never
// closed. Any thread; the first call takes a few milliseconds.
const CurlLibrary* loadCurl();

// As loadCurl, from the given file names and without remembering the
// outcome, for tests that need libcurl to be missing.
const CurlLibrary* openCurl(const std::vector<std::string>& fileNames);

// What came back from the server. After a proxy's CONNECT answer or an
// interim 1xx answer, the fields describe the final answer only.
struct HttpAnswer {
  long status = 0;
  std::string statusLine;  // "HTTP/1.1 429 Too Many Requests"
  std::vector<std::pair<std::string, std::string>> headers;
  // Empty unless the post was asked to keep it: the start of the body, at
  // most PostOptions::keptBody bytes.
  std::string body;

  // The first value of the header name (any letter case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

struct PostOptions {
  std::string proxy{};                       // "" for a direct connection
  std::chrono::milliseconds timeout{30000};  // for the whole request
  // How much of the answer's body to keep; the rest is read and dropped, so
  // that a server cannot make the tool hold an endless answer.
  std::size_t keptBody = 0;
};

// One libcurl handle, reused from post to post so that a connection can
// stay open. Use it from one thread at a time.
class HttpSession {
 public:
  explicit HttpSession(const CurlLibrary& curl);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // POSTs request.body to request.url with request.headers, verifying TLS
  // against the system's certificate authorities. Gives the answer, whatever
  // its status, or an error with libcurl's description when no answer came
  // (refused, timed out, TLS failure, ...).
  base::Result<HttpAnswer> post(const Request& request,
                                const PostOptions& options);

 private:
  const CurlLibrary& curl;
  void* handle = nullptr;  // a CURL*, made by the first post
};

}  // namespace reporting

#endif  // OPTS_REPORTING_CURL_LOADER_H_
