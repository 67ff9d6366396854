#include "reporting/curl_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <curl/curl.h>

#include "reporting/transport_rules.h"

namespace reporting {

struct CurlLibrary {
  CURLcode (*globalInit)(long flags);
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL* handle);
  void (*easyReset)(CURL* handle);
  CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easyPerform)(CURL* handle);
  CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...);
  const char* (*easyStrerror)(CURLcode code);
  curl_slist* (*slistAppend)(curl_slist* list, const char* text);
  void (*slistFreeAll)(curl_slist* list);
};

namespace {

template <class Function>
bool findSymbol(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(dlsym(library, name));
  return out != nullptr;
}

// What one post collects from libcurl's callbacks.
struct Transfer {
  HttpAnswer answer;
  std::size_t keptBody = 0;
};

size_t onBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  std::string& body = transfer->answer.body;
  if (body.size() < transfer->keptBody) {
    body.append(data, std::min(size * count, transfer->keptBody - body.size()));
  }
  return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  HttpAnswer& answer = transfer->answer;
  if (line.substr(0, 5) == "HTTP/") {
    // A new answer begins (after CONNECT or 1xx): forget the earlier one.
    answer.statusLine = std::string(line);
    answer.headers.clear();
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!answer.headers.empty()) {  // an old-style folded continuation
      answer.headers.back().second += ' ';
      answer.headers.back().second +=
          line.substr(line.find_first_not_of(" \t"));
    }
  } else if (const std::size_t colon = line.find(':');
             colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    const std::size_t start = value.find_first_not_of(" \t");
    value = start == std::string_view::npos ? std::string_view()
                                            : value.substr(start);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
      value.remove_suffix(1);
    }
    answer.headers.emplace_back(std::string(line.substr(0, colon)),
                                std::string(value));
  }
  return size * count;
}

}  // namespace

const CurlLibrary* openCurl(const std::vector<std::string>& fileNames) {
  void* library = nullptr;
  for (const std::string& name : fileNames) {
    library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) break;
  }
  if (library == nullptr) return nullptr;
  // Leaked with the library: a sender may still be in a transfer at exit.
  auto* curl = new CurlLibrary;
  const bool isComplete =
      findSymbol(library, "curl_global_init", curl->globalInit) &&
      findSymbol(library, "curl_easy_init", curl->easyInit) &&
      findSymbol(library, "curl_easy_cleanup", curl->easyCleanup) &&
      findSymbol(library, "curl_easy_reset", curl->easyReset) &&
      findSymbol(library, "curl_easy_setopt", curl->easySetopt) &&
      findSymbol(library, "curl_easy_perform", curl->easyPerform) &&
      findSymbol(library, "curl_easy_getinfo", curl->easyGetinfo) &&
      findSymbol(library, "curl_easy_strerror", curl->easyStrerror) &&
      findSymbol(library, "curl_slist_append", curl->slistAppend) &&
      findSymbol(library, "curl_slist_free_all", curl->slistFreeAll);
  // curl_easy_init would initialise lazily, but not safely against another
  // thread doing the same; doing it here, once per opening, is.
  if (!isComplete || curl->globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    delete curl;
    dlclose(library);
    return nullptr;
  }
  return curl;
}

const CurlLibrary* loadCurl() {
  static const CurlLibrary* const curl =
      openCurl({"libcurl.so.4", "libcurl.so"});
  return curl;
}

std::optional<std::string> HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (isSameHeaderName(key, name)) return value;
  }
  return std::nullopt;
}

HttpSession::HttpSession(const CurlLibrary& library) : curl(library) {}

HttpSession::~HttpSession() {
  if (handle != nullptr) curl.easyCleanup(static_cast<CURL*>(handle));
}

base::Result<HttpAnswer> HttpSession::post(const Request& request,
                                           const PostOptions& options) {
  if (handle == nullptr) {
    handle = curl.easyInit();
    if (handle == nullptr) return base::plainError("curl_easy_init failed");
  }
  CURL* easy = static_cast<CURL*>(handle);
  // Reset drops the options of the previous post but keeps its connection.
  curl.easyReset(easy);

  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way to send a header with an empty value; "Name:"
    // would remove it.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers = curl.slistAppend(headers, line.c_str());
  }
  // Sending the body at once saves the round trip of "100 Continue".
  headers = curl.slistAppend(headers, "Expect:");

  Transfer transfer;
  transfer.keptBody = options.keptBody;
  char errorText[CURL_ERROR_SIZE] = "";
  curl.easySetopt(easy, CURLOPT_URL, request.url.c_str());
  // The path goes out exactly as the endpoint has it, dot segments included.
  curl.easySetopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl.easySetopt(easy, CURLOPT_POST, 1L);
  curl.easySetopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  curl.easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                  static_cast<curl_off_t>(request.body.size()));
  curl.easySetopt(easy, CURLOPT_HTTPHEADER, headers);
  curl.easySetopt(easy, CURLOPT_TIMEOUT_MS,
                  static_cast<long>(options.timeout.count()));
  // No SIGALRM for name resolution time-outs: signals belong to the program.
  curl.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Both always set, so that libcurl never reads the proxy variables itself:
  // the caller has already decided, and the environment may change under a
  // running thread.
  curl.easySetopt(easy, CURLOPT_PROXY, options.proxy.c_str());
  curl.easySetopt(easy, CURLOPT_NOPROXY, "");
  curl.easySetopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl.easySetopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl.easySetopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
  curl.easySetopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl.easySetopt(easy, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode code = curl.easyPerform(easy);
  curl.easySetopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl.easySetopt(easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  curl.slistFreeAll(headers);
  if (code != CURLE_OK) {
    return base::plainError(errorText[0] != '\0' ? errorText
                                                 : curl.easyStrerror(code));
  }
  long status = 0;
  curl.easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  transfer.answer.status = status;
  return std::move(transfer.answer);
}

}  // namespace reporting
