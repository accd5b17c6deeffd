/*
 * Sends requests over TLS to a running receiver and checks the status, the error code and whether
 * the connection survives the answer. SetUp starts the receiver, so a test can connect at once.
 * Most checks go through `expectAnswer`, which follows the answer either with a second request or
 * with a wait for the close. One test calls the route function directly with a scripted body
 * instead of using the network.
 */
#include <gtest/gtest.h>

#include "AsyncTestSupport.hpp"
#include "ServerFixture.hpp"

namespace velto::testing {
namespace {

class RouteTableTest : public ServerFixture {
 protected:
  void SetUp() override { start(); }

  // Sends one request on a fresh connection; checks the answer and whether the connection
  // stays usable afterwards.
  void expectAnswer(const std::string& method, const std::string& target, int status, const std::string& code,
                    bool staysOpen, std::size_t bodySize = 0) {
    // A failed ASSERT leaves only this helper, so a caller's loop goes on with its next row; the
    // trace tells which request failed.
    SCOPED_TRACE(method + " " + target + " body " + std::to_string(bodySize));
    auto client = connect();
    // With a body size of 0 no Content-Length is sent at all, because `httpRequest` adds one only
    // for a body or an explicit length.
    const auto reply = client->roundTrip(httpRequest(method, target, {}, std::string(bodySize, 'b')));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->error(), code);
    if (staysOpen) {
      EXPECT_EQ(reply->header("Connection"), "keep-alive");
      // The header alone would not show that the connection is still in step: a second answer
      // proves that nothing of the first request is left in the way.
      EXPECT_TRUE(client->roundTrip(httpRequest("GET", "/v1/info")));
    } else {
      EXPECT_EQ(reply->header("Connection"), "close");
      EXPECT_TRUE(client->closedByPeer());
    }
  }
};

TEST_F(RouteTableTest, InfoAnswersWhateverTheSlashesAndTheQuery) {
  // The receiver is already running here; it asks for its settings through a callback, so the
  // change still shows in its answers.
  setSettings([](ReceiveSettings& settings) {
    settings.name = "Kitchen \"PC\" ☕";
    settings.receiving = false;
  });
  for (const std::string target : {"/v1/info", "//v1//info/", "/v1/info?x=1&y"}) {
    auto reply = connect()->roundTrip(httpRequest("GET", target));
    ASSERT_TRUE(reply) << target;
    EXPECT_EQ(reply->status, 200) << target;
    EXPECT_EQ(reply->header("Content-Type"), "application/json");
    EXPECT_EQ(reply->json(), Json::parse(R"({"v":2,"id":")" + identity_.id +
                                         R"(","name":"Kitchen \"PC\" ☕","platform":"macos","receiving":false})"));
  }
}

TEST_F(RouteTableTest, TargetWithoutLeadingSlashRoutesAlike) {
  // No HTTP parser lets such a target through; the table takes it all the same.
  RequestContext context;
  context.head.method = "GET";
  context.head.target = "v1/info";
  ScriptedInbound inbound;
  inbound.end();
  const auto outcome = runAwaitable(server_->route(context, inbound));
  EXPECT_EQ(outcome.response.status, 200);
  EXPECT_TRUE(outcome.keepAlive);
}

TEST_F(RouteTableTest, UnknownPathsAndMethodsAreRefused) {
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string code;
  };
  // In these rows a known name right after /v1 gives 405 for a wrong method or a wrong depth,
  // while a mismatch under /v2 gives 404. Names are matched with their case: /v1/Info is unknown.
  const Case cases[] = {
      {"POST", "/v1/info", 405, "method_not_allowed"},
      {"GET", "/v1/info/x", 405, "method_not_allowed"},
      {"DELETE", "/v1/unpair", 405, "method_not_allowed"},
      {"GET", "/v1/clipboard/x", 405, "method_not_allowed"},
      {"PUT", "/v1/transfers/t/file/i", 405, "method_not_allowed"},
      {"DELETE", "/v1/transfers", 405, "method_not_allowed"},
      {"DELETE", "/v1/transfers/t/x", 405, "method_not_allowed"},
      {"PATCH", "/v1/transfers/t", 405, "method_not_allowed"},
      {"OPTIONS", "/v1/clipboard", 405, "method_not_allowed"},
      {"GET", "/v1", 404, "not_found"},
      {"GET", "/v1/", 404, "not_found"},
      {"GET", "/", 404, "not_found"},
      {"GET", "/v2/info", 404, "not_found"},
      {"GET", "/V1/info", 404, "not_found"},
      {"GET", "/v1/Info", 404, "not_found"},
      {"GET", "/v1/other", 404, "not_found"},
      {"GET", "/v2/pair/start", 404, "not_found"},
      {"POST", "/v2/pair/other", 404, "not_found"},
      {"POST", "/v2/pair/start/x", 404, "not_found"},
  };
  for (const auto& c : cases) expectAnswer(c.method, c.target, c.status, c.code, true);
}

TEST_F(RouteTableTest, EachRouteReachesItsHandler) {
  // Requests without a body or credentials, each refused by its own handler's first check.
  expectAnswer("POST", "/v2/pair/start", 400, "bad_request", true);
  expectAnswer("POST", "/v2/pair/confirm", 400, "bad_request", true);
  expectAnswer("POST", "/v1/unpair", 401, "unauthorized", true);
  expectAnswer("POST", "/v1/transfers", 400, "bad_request", true);
  expectAnswer("DELETE", "/v1/transfers/t", 404, "not_found", true);
  // Without clipboard hooks every clipboard route is unknown.
  expectAnswer("POST", "/v1/clipboard", 404, "not_found", true);
  expectAnswer("GET", "/v1/clipboard/current", 404, "not_found", true);
  expectAnswer("GET", "/v1/clipboard/item/rep", 404, "not_found", true);
  expectAnswer("GET", "/v1/clipboard/current/rep", 404, "not_found", true);
  // A refused upload closes the connection even with ten bytes of body, whereas GET /v1/info keeps
  // it open with 65,536.
  expectAnswer("PUT", "/v1/transfers/t/files/i", 404, "not_found", false, 10);
}

TEST_F(RouteTableTest, OversizedBodyThatNobodyReadsClosesTheConnection) {
  // One byte above the limit of 65,536 turns even a good request into a 400, but an unknown path
  // or a wrong method keeps its own status. The last row, exactly at the limit, is answered as
  // usual.
  expectAnswer("GET", "/v1/info", 400, "bad_request", false, 65'537);
  expectAnswer("GET", "/v1/elsewhere", 404, "not_found", false, 65'537);
  expectAnswer("POST", "/v1/info", 405, "method_not_allowed", false, 65'537);
  expectAnswer("GET", "/v1/info", 200, "", true, 65'536);
}

TEST_F(RouteTableTest, AnswerToHeadCarriesTheHeadersButNoBody) {
  auto client = connect();
  // Not `roundTrip`: the reader must be told that this is a HEAD reply, or it would wait for the
  // 30 announced bytes until its time ran out.
  ASSERT_TRUE(client->send(httpRequest("HEAD", "/v1/info")));
  const auto head = client->read(std::chrono::seconds(10), true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 405);
  // The length of {"error":"method_not_allowed"}: 10 + 18 + 2 characters.
  EXPECT_EQ(head->header("Content-Length"), "30");
  // Had the body been sent after all, its bytes would stand before the status line of this answer
  // and spoil its parsing.
  auto next = client->roundTrip(httpRequest("GET", "/v1/info"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(client->pending(), "");
}

TEST_F(RouteTableTest, HeaderTextThatIsNotUTF8IsRepaired) {
  auto client = connect();
  // 0xFF and 0xFE occur nowhere in UTF-8, and 0xC3 needs a continuation byte where "(" follows.
  const auto reply = client->roundTrip(
      httpRequest("GET", "/v1/\xff\xfeinfo", {{"X-Velto-Name", "bad \xc3\x28 name"}, {"X-Velto-Id", "\xff"}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
  // The first two bytes of a three-byte character, cut off by the end of the value.
  EXPECT_TRUE(client->roundTrip(httpRequest("GET", "/v1/info", {{"X-Velto-Name", "\xe2\x82"}})));
}

}  // namespace
}  // namespace velto::testing
