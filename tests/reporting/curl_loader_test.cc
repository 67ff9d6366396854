#include "reporting/curl_loader.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "testkit/loopback_server.h"

namespace reporting {
namespace {

// Loading libcurl costs every run milliseconds, so the tool opens it only
// when it sends; a link-time dependency would undo that.
TEST(CurlLoaderTest, ToolDoesNotLinkLibcurl) {
  FILE* pipe = popen("ldd '" KORV_BINARY "' 2>&1", "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) listing += buffer;
  ASSERT_EQ(pclose(pipe), 0) << listing;
  EXPECT_NE(listing.find("libc.so"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("libcurl"), std::string::npos) << listing;
}

TEST(CurlLoaderTest, OpensTheSystemLibraryOnly) {
  EXPECT_NE(loadCurl(), nullptr);
  EXPECT_EQ(loadCurl(), loadCurl());
  EXPECT_EQ(openCurl({"libkorv-no-such-curl.so.4"}), nullptr);
  EXPECT_EQ(openCurl({}), nullptr);
}

TEST(CurlLoaderTest, PostGivesTheAnswer) {
  const CurlLibrary* curl = loadCurl();
  ASSERT_NE(curl, nullptr);
  testkit::LoopbackHttpServer server;
  server.answerWith(429, {{"Retry-After", "7"}}, "slow down");
  HttpSession session(*curl);
  const Request request{server.url(), {}, "{}"};

  auto kept =
      session.post(request, PostOptions{.proxy = "", .keptBody = 64 * 1024});
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->status, 429);
  EXPECT_EQ(kept->statusLine, "HTTP/1.1 429 Too Many Requests");
  EXPECT_EQ(kept->header("retry-after"), "7");
  EXPECT_EQ(kept->header("X-Missing"), std::nullopt);
  EXPECT_EQ(kept->body, "slow down");

  auto discarded = session.post(request, PostOptions{});  // same handle again
  ASSERT_TRUE(discarded) << discarded.error().message;
  EXPECT_EQ(discarded->status, 429);
  EXPECT_EQ(discarded->body, "");

  EXPECT_EQ(server.requests().size(), 2u);
}

// A hostile server may send an endless body; only its start is kept.
TEST(CurlLoaderTest, PostKeepsOnlyTheStartOfALongBody) {
  const CurlLibrary* curl = loadCurl();
  ASSERT_NE(curl, nullptr);
  testkit::LoopbackHttpServer server;
  std::string body(1 << 20, 'x');
  body.replace(0, 5, "start");
  server.answerWith(200, {}, body);
  HttpSession session(*curl);
  auto answer = session.post(Request{server.url(), {}, "{}"},
                             PostOptions{.proxy = "", .keptBody = 64 * 1024});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, body.substr(0, 64 * 1024));
}

TEST(CurlLoaderTest, PostSendsHeadersAsGiven) {
  const CurlLibrary* curl = loadCurl();
  ASSERT_NE(curl, nullptr);
  testkit::RawListener raw;
  raw.serve("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  HttpSession session(*curl);
  const Request request{"http://127.0.0.1:" + std::to_string(raw.port) + "/p",
                        {{"Content-Type", "application/json"}, {"Empty", ""}},
                        "{}"};
  auto answer = session.post(request, PostOptions{});
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_TRUE(raw.waitForHeads(1));
  const std::string head = raw.receivedHeads()[0];
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /p HTTP/1.1");
  EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"),
            std::string::npos)
      << head;
  EXPECT_NE(head.find("\r\nEmpty:"), std::string::npos) << head;
  EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
}

TEST(CurlLoaderTest, PostWithoutAnswerIsAnError) {
  const CurlLibrary* curl = loadCurl();
  ASSERT_NE(curl, nullptr);
  HttpSession session(*curl);
  const Request request{
      "http://127.0.0.1:" + std::to_string(testkit::refusedPort()) + "/",
      {},
      ""};
  auto answer = session.post(request, PostOptions{});
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().message, "");
}

}  // namespace
}  // namespace reporting
