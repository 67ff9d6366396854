// A stand-in Sentry server for trying report mode on one machine: listens on
// 127.0.0.1, prints "PORT" on the first line of standard output, takes one
// event posted to a store endpoint, prints it as indented JSON and exits. It
// also exits by itself when nothing arrives in time.
//
//   sentry_receiver [SECONDS]     default 10
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "testkit/loopback_server.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  testkit::LoopbackHttpServer server;
  if (server.port <= 0) {
    std::cerr << "sentry_receiver: cannot listen on 127.0.0.1\n";
    return 1;
  }
  server.answerWith(200, {}, "{}");
  std::cout << server.port << std::endl;
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (std::size_t count = 1;; ++count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !server.waitForRequests(count, left)) break;
    const testkit::ReceivedRequest request = server.requests()[count - 1];
    // A store endpoint, also under a path prefix ("/sentry/api/42/store/").
    if (!std::regex_match(request.path, std::regex(R"(/(.*/)?api/\d+/store/)")))
      continue;
    auto event = nlohmann::json::parse(request.body, nullptr, false);
    std::cout << "POST " << request.path << "\n";
    std::cout << "X-Sentry-Auth: " << request.header("X-Sentry-Auth") << "\n";
    std::cout << (event.is_discarded() ? request.body : event.dump(2)) << "\n";
    std::cout.flush();
    return 0;
  }
  std::cerr << "sentry_receiver: no event within " << seconds << " s\n";
  return 2;
}
