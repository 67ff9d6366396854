// A stand-in Sentry server for trying report mode on one machine: listens on
// 127.0.0.1, prints "PORT" on the first line of standard output, takes one
// event posted to a store endpoint, prints it as indented JSON and exits. It
// also exits by itself when nothing arrives in time.
//
//   sentry_receiver [SECONDS]     default 10
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  httplib::Server server;
  std::atomic<bool> received{false};
  server.Post(R"(/(.*/)?api/(\d+)/store/)", [&](const httplib::Request& request,
                                                httplib::Response& response) {
    auto event = nlohmann::json::parse(request.body, nullptr, false);
    std::cout << "POST " << request.path << "\n";
    std::cout << "X-Sentry-Auth: " << request.get_header_value("X-Sentry-Auth")
              << "\n";
    if (event.is_discarded()) {
      std::cout << request.body << "\n";
    } else {
      std::cout << event.dump(2) << "\n";
    }
    std::cout.flush();
    response.set_content(
        nlohmann::json{{"id", event.value("event_id", "")}}.dump(),
        "application/json");
    received = true;
    server.stop();
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "sentry_receiver: cannot listen on 127.0.0.1\n";
    return 1;
  }
  std::cout << port << std::endl;
  std::thread watchdog([&] {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!received && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.stop();
  });
  server.listen_after_bind();
  watchdog.join();
  if (!received) {
    std::cerr << "sentry_receiver: no event within " << seconds << " s\n";
    return 2;
  }
  return 0;
}
