#ifndef OPTS_TESTKIT_LOOPBACK_SERVER_H_
#define OPTS_TESTKIT_LOOPBACK_SERVER_H_

// Servers for tests, benchmarks and tools that send HTTP: each binds
// 127.0.0.1 on a port the system picks, serves from its own thread and is
// stopped by its destructor. Every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace testkit {

struct ReceivedRequest {
  std::string method;
  std::string path;  // as the request line had it
  httplib::Headers headers;
  std::string body;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);  // httplib compares names without case
    return it == headers.end() ? "" : it->second;
  }
};

// An HTTP server that records every POST and answers all with one reply,
// optionally holding each answer back until released.
class LoopbackHttpServer {
 public:
  LoopbackHttpServer() {
    server.Post(".*", [this](const httplib::Request& request,
                             httplib::Response& response) {
      onPost(request, response);
    });
    // One request per connection: a kept-alive connection would hold up
    // stop() for the keep-alive time-out.
    server.set_keep_alive_max_count(1);
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() does nothing before the accept loop runs, and join would then
    // wait for ever: return only once it runs.
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.is_running() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ~LoopbackHttpServer() {
    {
      std::lock_guard lock(mutex);
      isStopping = true;
    }
    isEndingStreams = true;
    changed.notify_all();
    server.stop();
    thread.join();
  }

  std::string url(const std::string& path = "/api/8/store/") const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  // A DSN naming this server: "http://KEYS@127.0.0.1:PORT" and path.
  std::string dsn(const std::string& keys,
                  const std::string& path = "/8") const {
    return "http://" + keys + "@127.0.0.1:" + std::to_string(port) + path;
  }

  void answerWith(int status,
                  std::vector<std::pair<std::string, std::string>> headers = {},
                  std::string body = "") {
    std::lock_guard lock(mutex);
    reply = Reply{status, std::move(headers), std::move(body)};
  }

  // Answers every later request with a body that never ends: chunks of
  // 64 KiB until the client goes away or the server stops.
  void answerEndlessly() {
    std::lock_guard lock(mutex);
    isEndless = true;
  }

  // Requests still arrive and are recorded; their answers wait for release
  // (at most 10 seconds).
  void holdAnswers() {
    std::lock_guard lock(mutex);
    isHolding = true;
  }
  void releaseAnswers() {
    {
      std::lock_guard lock(mutex);
      isHolding = false;
    }
    changed.notify_all();
  }

  bool waitForRequests(std::size_t count, std::chrono::milliseconds limit =
                                              std::chrono::milliseconds(5000)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit,
                            [&] { return received.size() >= count; });
  }

  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex);
    return received;
  }

  int port = -1;

 private:
  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };

  void onPost(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex);
    received.push_back(ReceivedRequest{request.method, request.path,
                                       request.headers, request.body});
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(10),
                     [this] { return !isHolding || isStopping; });
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
      response.set_header(name, value);
    }
    if (!isEndless) {
      response.set_content(reply.body, "text/plain");
      return;
    }
    response.set_chunked_content_provider(
        "text/plain", [this](std::size_t, httplib::DataSink& sink) {
          static const std::string chunk(64 * 1024, 'x');
          return !isEndingStreams && sink.write(chunk.data(), chunk.size());
        });
  }

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<ReceivedRequest> received;
  Reply reply;
  bool isHolding = false;
  bool isStopping = false;
  bool isEndless = false;
  std::atomic<bool> isEndingStreams{false};  // read without the mutex

  httplib::Server server;
  std::thread thread;  // declared last: starts after what it uses
};

// A bare TCP listener. Until serve is called it accepts nothing, so a
// client's connection completes but is never answered; close then resets
// it. serve accepts connections one at a time, records each request head
// (up to the blank line) and writes reply before closing the connection:
// enough to stand in for a proxy.
class RawListener {
 public:
  RawListener() {
    listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listenFd, 64) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &size) !=
            0) {
      std::abort();
    }
    port = ntohs(address.sin_port);
  }

  ~RawListener() { close(); }

  void serve(std::string reply) {
    thread =
        std::thread([this, reply = std::move(reply)] { acceptLoop(reply); });
  }

  // Stops serving and closes the listening socket.
  void close() {
    isStopping = true;
    if (thread.joinable()) thread.join();
    if (listenFd >= 0) ::close(listenFd);
    listenFd = -1;
  }

  bool waitForHeads(std::size_t count, std::chrono::milliseconds limit =
                                           std::chrono::milliseconds(5000)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return heads.size() >= count; });
  }

  std::vector<std::string> receivedHeads() const {
    std::lock_guard lock(mutex);
    return heads;
  }

  int port = -1;

 private:
  void acceptLoop(const std::string& reply) {
    while (!isStopping) {
      pollfd ready{listenFd, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const int fd = ::accept(listenFd, nullptr, nullptr);
      if (fd < 0) continue;
      std::string head = readHead(fd);
      ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(fd);
      {
        std::lock_guard lock(mutex);
        heads.push_back(std::move(head));
      }
      changed.notify_all();
    }
  }

  static std::string readHead(int fd) {
    std::string head;
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (head.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      head.append(buffer, static_cast<std::size_t>(count));
    }
    return head.substr(0, head.find("\r\n\r\n"));
  }

  int listenFd = -1;
  std::atomic<bool> isStopping{false};
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> heads;
  std::thread thread;
};

// A loopback port on which nothing listens: connecting is refused.
inline int refusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace testkit

#endif  // OPTS_TESTKIT_LOOPBACK_SERVER_H_
