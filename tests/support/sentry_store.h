#ifndef OPTS_TESTS_SUPPORT_SENTRY_STORE_H_
#define OPTS_TESTS_SUPPORT_SENTRY_STORE_H_

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace testsupport {

// A stand-in Sentry server: listens on 127.0.0.1 on a port the system picks,
// records every POST and answers 200. The destructor stops it.
class SentryStore {
 public:
  struct Post {
    std::string path;
    std::string contentType;
    std::string auth;  // X-Sentry-Auth
    std::string body;
  };

  SentryStore() {
    // One request per connection: stop() would otherwise wait out the
    // keep-alive time of a connection the client keeps open.
    server.set_keep_alive_max_count(1);
    server.Post(".*", [this](const httplib::Request& request,
                             httplib::Response& response) {
      std::lock_guard lock(mutex);
      received.push_back(
          {request.path, request.get_header_value("Content-Type"),
           request.get_header_value("X-Sentry-Auth"), request.body});
      response.set_content("{}", "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // A stop() issued before the loop runs would be lost and the join hang.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.is_running() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~SentryStore() {
    server.stop();
    thread.join();
  }
  SentryStore(const SentryStore&) = delete;
  SentryStore& operator=(const SentryStore&) = delete;

  // "http://KEYS@127.0.0.1:PORT" followed by path.
  std::string dsn(const std::string& keys,
                  const std::string& path = "/8") const {
    return "http://" + keys + "@127.0.0.1:" + std::to_string(port) + path;
  }

  std::vector<Post> posts() const {
    std::lock_guard lock(mutex);
    return received;
  }

  int port = -1;

 private:
  mutable std::mutex mutex;
  std::vector<Post> received;
  httplib::Server server;
  std::thread thread;  // declared last: starts after what it uses
};

// Sets or unsets one environment variable the client consults (SENTRY_DSN,
// SENTRY_RELEASE, ...) and puts the old value back on destruction.
class SentryEnv {
 public:
  explicit SentryEnv(std::string name) : name(std::move(name)) {
    if (const char* value = std::getenv(this->name.c_str())) saved = value;
  }
  ~SentryEnv() {
    if (saved) {
      setenv(name.c_str(), saved->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  SentryEnv(const SentryEnv&) = delete;
  SentryEnv& operator=(const SentryEnv&) = delete;

  void set(const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }
  void unset() { unsetenv(name.c_str()); }

 private:
  std::string name;
  std::optional<std::string> saved;
};

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_SENTRY_STORE_H_
