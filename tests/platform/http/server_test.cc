#include "platform/http/server.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http/reply.h"
#include "platform/http/router.h"
#include "support/raw_client.h"
#include "support/test_server.h"

namespace platform::http {
namespace {

using test_support::HttpGet;
using test_support::HttpRequest;
using test_support::ParseResponses;
using test_support::RawConnection;
using test_support::RawExchange;
using test_support::Response;
using test_support::TestServer;

// Answers with what the server made of the request, so tests can check parsing end to end.
boost::asio::awaitable<void> Echo(ResponseWriter& w, Request& r) {
  // The body comes last, so a test can check it with ends_with, and the method and target come
  // first for starts_with.
  std::string out = r.method + " " + r.target + " path=" + r.path + " raw_path=" + r.rawPath +
                    " query=" + r.rawQuery + " host=" + r.host +
                    " version=" + std::to_string(r.version) + " body=" + r.body;
  w.header().Set("Content-Type", "text/plain");
  (void)w.Write(out);
  co_return;
}

// Returning without touching the writer leaves the server to supply the whole answer.
boost::asio::awaitable<void> WriteNothing(ResponseWriter&, Request&) { co_return; }

boost::asio::awaitable<void> Peer(ResponseWriter& w, Request& r) {
  (void)w.Write(r.remoteAddr);
  co_return;
}

// Replies to "/<anything>" by the path: each case of the writer's behaviour on the wire.
boost::asio::awaitable<void> Behaviours(ResponseWriter& w, Request& r) {
  if (r.path == "/first-status-wins") {
    w.header().Set("X-Early", "1");
    w.WriteHeader(201);
    w.WriteHeader(500);
    w.header().Set("X-Late", "1");
    (void)w.Write("created");
  } else if (r.path == "/write-snapshots") {
    // Here the first Write fixes the status at 200 and takes the header snapshot, so the header
    // and the 500 below come too late.
    w.header().Set("X-Early", "1");
    (void)w.Write("body");
    w.header().Set("X-Late", "1");
    w.WriteHeader(500);
  } else if (r.path == "/no-content") {
    // The length must be dropped along with the body, since a 204 carries neither.
    w.header().Set("Content-Length", "5");
    w.WriteHeader(204);
    // The refusal is reported in a trailer of sorts: nothing may follow a 204.
    (void)w.Write("x");
  } else if (r.path == "/informational") {
    w.WriteHeader(103);
    (void)w.Write("refused: no body after a 1xx status");
  } else if (r.path == "/informational-then-final") {
    // Unlike a first final status, a 1xx does not settle the answer, so the 201 below still
    // counts.
    w.WriteHeader(103);
    w.WriteHeader(201);
    (void)w.Write("created");
  } else if (r.path == "/html") {
    (void)w.Write("<html><body>hi</body></html>");
  } else if (r.path == "/png") {
    (void)w.Write(std::string_view("\x89PNG\x0D\x0A\x1A\x0A....", 12));
  } else if (r.path == "/typed") {
    w.header().Set("Content-Type", "application/json");
    (void)w.Write("{}");
  } else if (r.path == "/encoded") {
    // The Content-Encoding alone must stop the type from being guessed from the bytes.
    w.header().Set("Content-Encoding", "gzip");
    (void)w.Write("\x1f\x8b\x08 not really");
  } else if (r.path == "/injection") {
    // Written as it stands, this value would end its own header line, add a second header and then
    // start the body early.
    w.header().Set("X-Note", "a\r\nSet-Cookie: evil=1\r\n\r\nbody");
    w.header().Set("Bad Name", "dropped");
    (void)w.Write("ok");
  } else if (r.path == "/date") {
    w.header().Set("Date", "Thu, 01 Jan 1970 00:00:00 GMT");
  } else if (r.path == "/close") {
    w.header().Set("Connection", "close");
    (void)w.Write("bye");
  } else if (r.path == "/abort") {
    (void)w.Write("never sent");
    // The bytes written just before are discarded too, so the client sees no part of this answer.
    w.Abort();
  } else if (r.path == "/throw") {
    // This is a coroutine, so the exception surfaces where the server awaits the handler and not
    // at the call that creates it.
    throw std::runtime_error("handler failed on purpose");
  } else if (r.path == "/big") {
    (void)w.Write(std::string(100000, 'b'));
  } else {
    NotFound(w);
  }
  co_return;
}

// Each header line passed in extra must end with its own CRLF, because the blank line that closes
// the head is added right after it.
std::string Get(std::string_view target, std::string_view extra = "") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n" + std::string(extra) + "\r\n";
}

TEST(Server, KeepAliveAndPipeliningAnswerInOrder) {
  TestServer server(Echo);
  RawConnection conn(server.port());
  ASSERT_TRUE(conn.connected());
  // Two requests in one write: the second must wait in the buffer, not be lost or reordered.
  ASSERT_TRUE(conn.Send(Get("/first") + Get("/second?x=1")));
  auto first = ParseResponses(conn.ReadResponses(2));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].status, 200);
  EXPECT_TRUE(first[0].body.starts_with("GET /first ")) << first[0].body;
  EXPECT_TRUE(first[1].body.starts_with("GET /second?x=1 path=/second")) << first[1].body;
  // HTTP/1.1 keeps a connection open by default, so the answer has no need to say so.
  EXPECT_FALSE(first[1].header.Has("Connection"));
  // The connection stays open for a third.
  ASSERT_TRUE(conn.Send(Get("/third")));
  auto third = ParseResponses(conn.ReadResponses(1));
  ASSERT_EQ(third.size(), 1u);
  EXPECT_TRUE(third[0].body.starts_with("GET /third ")) << third[0].body;
}

TEST(Server, ConnectionCloseAndHttp10) {
  TestServer server(Echo);
  {
    RawConnection conn(server.port());
    // The second request is already on its way when the first asks for the close, and it must not
    // be answered.
    ASSERT_TRUE(conn.Send(Get("/a", "Connection: close\r\n") + Get("/ignored")));
    auto got = ParseResponses(conn.ReadUntilClose());
    ASSERT_EQ(got.size(), 1u);  // closed after the first answer
    EXPECT_EQ(got[0].header.Get("Connection"), "close");
  }
  {
    // HTTP/1.0 closes after one answer unless the client asks otherwise, and the version reaches
    // the handler as 10, as 1.1 does as 11.
    auto got = ParseResponses(RawExchange(server.port(), "GET /old HTTP/1.0\r\n\r\n"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].version, "HTTP/1.0");
    EXPECT_EQ(got[0].status, 200);
    EXPECT_TRUE(got[0].body.find("version=10") != std::string::npos);
  }
  {
    RawConnection conn(server.port());
    ASSERT_TRUE(conn.Send("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    auto first = ParseResponses(conn.ReadResponses(1));
    ASSERT_EQ(first.size(), 1u);
    // A 1.0 client assumes a close, so the server has to confirm that it keeps the connection.
    EXPECT_EQ(first[0].header.Get("Connection"), "keep-alive");
    // Keep-alive holds only for the request that asks for it: this one does not, so its answer is
    // the last.
    ASSERT_TRUE(conn.Send("GET /b HTTP/1.0\r\n\r\n"));
    auto second = ParseResponses(conn.ReadUntilClose());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0].body.starts_with("GET /b ")) << second[0].body;
    EXPECT_TRUE(conn.WaitForClose());
  }
}

TEST(Server, HandlerConnectionCloseEndsTheConnection) {
  TestServer server(Behaviours);
  RawConnection conn(server.port());
  ASSERT_TRUE(conn.Send(Get("/close") + Get("/html")));
  auto got = ParseResponses(conn.ReadUntilClose());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "bye");
  // The full list of values is compared, so a second "close" added by the server beside the
  // handler's own would fail here.
  EXPECT_EQ(got[0].header.Values("Connection"), (std::vector<std::string>{"close"}));
}

TEST(Server, HeadSendsLengthWithoutBody) {
  TestServer server(Behaviours);
  RawConnection conn(server.port());
  ASSERT_TRUE(conn.Send("HEAD /big HTTP/1.1\r\nHost: t\r\n\r\n" + Get("/html")));
  // The head flag tells the reader that no body follows; otherwise a length of 100000 would mean
  // bytes still to come.
  auto head = ParseResponses(conn.ReadResponses(1, /*head=*/true), /*head=*/true);
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(head[0].status, 200);
  EXPECT_EQ(head[0].header.Get("Content-Length"), "100000");
  EXPECT_EQ(head[0].header.Get("Content-Type"), "text/plain; charset=utf-8");
  // Had body bytes followed the HEAD answer, they would show up as this response.
  auto next = ParseResponses(conn.ReadResponses(1));
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].status, 200);
  EXPECT_EQ(next[0].body, "<html><body>hi</body></html>");
}

TEST(Server, EmptyHandlerAnswers200WithZeroLengthAndDate) {
  TestServer server(WriteNothing);
  Response r = HttpGet(server.port(), "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.reason, "OK");
  EXPECT_EQ(r.header.Get("Content-Length"), "0");
  // With no bytes written there is nothing to guess a type from, so no type is sent.
  EXPECT_FALSE(r.header.Has("Content-Type"));
  std::string date = r.header.Get("Date");
  // The fixed HTTP date form has 29 characters, as in "Thu, 01 Jan 1970 00:00:00 GMT".
  EXPECT_EQ(date.size(), 29u) << date;
  EXPECT_TRUE(date.ends_with(" GMT")) << date;

  Response head = HttpRequest(server.port(), "HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_FALSE(head.header.Has("Content-Length"));  // unknown, not zero
}

TEST(Server, WriterRulesOnTheWire) {
  TestServer server(Behaviours);
  {
    Response r = HttpGet(server.port(), "/first-status-wins");
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "created");
    EXPECT_TRUE(r.header.Has("X-Early"));
    EXPECT_FALSE(r.header.Has("X-Late"));
  }
  {
    Response r = HttpGet(server.port(), "/write-snapshots");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "body");
    EXPECT_TRUE(r.header.Has("X-Early"));
    EXPECT_FALSE(r.header.Has("X-Late"));
  }
  {
    // Both requests leave the connection open, so the exchange is told to expect 2 answers. Any
    // byte sent after the 204 would stand in front of the next status line and spoil the second
    // answer.
    std::string raw = RawExchange(server.port(), Get("/no-content") + Get("/html"), 2);
    auto got = ParseResponses(raw);
    ASSERT_EQ(got.size(), 2u) << raw;
    EXPECT_EQ(got[0].status, 204);
    EXPECT_FALSE(got[0].header.Has("Content-Length"));
    EXPECT_EQ(got[0].body, "");
    EXPECT_EQ(got[1].body, "<html><body>hi</body></html>");
  }
  {
    // A 1xx status is no answer: each request still gets one final answer, so a pipelined
    // request after it is not answered by the wrong one.
    std::string raw = RawExchange(
        server.port(), Get("/informational") + Get("/informational-then-final") + Get("/html"), 3);
    auto got = ParseResponses(raw);
    ASSERT_EQ(got.size(), 3u) << raw;
    // The handler set only 103 and its write was refused, so the server finishes with an empty
    // 200.
    EXPECT_EQ(got[0].status, 200);
    EXPECT_EQ(got[0].body, "");
    EXPECT_EQ(got[1].status, 201);
    EXPECT_EQ(got[1].body, "created");
    EXPECT_EQ(got[2].body, "<html><body>hi</body></html>");
  }
  {
    Response r = HttpGet(server.port(), "/date");
    // Exactly one value may remain: the handler's date replaces the server's and is not joined by
    // it.
    EXPECT_EQ(r.header.Values("Date"), (std::vector<std::string>{"Thu, 01 Jan 1970 00:00:00 GMT"}));
  }
}

TEST(Server, SniffsContentTypeWhenHandlerSetsNone) {
  TestServer server(Behaviours);
  struct {
    std::string_view path;
    std::string_view type;
  } cases[] = {
      {"/html", "text/html; charset=utf-8"},
      {"/png", "image/png"},
      {"/typed", "application/json"},
      {"/encoded", ""},  // encoded bytes say nothing about the type
      {"/big", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Response r = HttpGet(server.port(), c.path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header.Get("Content-Type"), c.type);
    // The handlers in this table set no length, so this checks the one the server works out from
    // the bytes written.
    EXPECT_EQ(r.header.Get("Content-Length"), std::to_string(r.body.size()));
  }
}

TEST(Server, HeaderValuesCannotSplitTheResponse) {
  TestServer server(Behaviours);
  std::string raw = RawExchange(server.port(), Get("/injection", "Connection: close\r\n"));
  // Each CR and LF turns into one space: two after "a", and four before "body" for the two line
  // breaks there. The text survives, but all on one header line.
  EXPECT_NE(raw.find("\r\nX-Note: a  Set-Cookie: evil=1    body\r\n"), std::string::npos) << raw;
  auto got = ParseResponses(raw);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].header.Has("Set-Cookie"));
  // A name with a space in it is not a valid header name, so the whole header is dropped and not
  // repaired.
  EXPECT_FALSE(got[0].header.Has("Bad Name"));
  EXPECT_EQ(got[0].body, "ok");
}

TEST(Server, AbortAndExceptionCloseWithoutAnswer) {
  TestServer server(Behaviours);
  for (std::string_view path : {"/abort", "/throw"}) {
    SCOPED_TRACE(path);
    RawConnection conn(server.port());
    // The good request in front shows that earlier answers are still delivered, and the one behind
    // shows that reading stops at the failure.
    ASSERT_TRUE(conn.Send(Get("/html") + Get(path) + Get("/html")));
    // The answer before stays; nothing for the failed request or after it.
    auto got = ParseResponses(conn.ReadUntilClose());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "<html><body>hi</body></html>");
  }
  // The server itself carries on.
  EXPECT_EQ(HttpGet(server.port(), "/html").status, 200);
}

// The peer's "ip:port" reaches every request of a connection, pipelined ones too. The address
// was once moved away before the connection took its copy, and every request carried "".
TEST(Server, EveryRequestCarriesThePeerAddress) {
  TestServer server(Peer);
  std::vector<std::string> seen;
  for (int connection = 0; connection < 2; ++connection) {
    RawConnection conn(server.port());
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.Send(Get("/a") + Get("/b")));
    auto got = ParseResponses(conn.ReadResponses(2));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].body, got[1].body);
    const std::string& peer = got[0].body;
    ASSERT_TRUE(peer.starts_with("127.0.0.1:")) << "peer address: \"" << peer << "\"";
    const int port = std::atoi(peer.substr(10).c_str());
    EXPECT_GT(port, 0) << peer;
    EXPECT_LE(port, 65535) << peer;
    EXPECT_EQ(peer.substr(10), std::to_string(port)) << peer;
    seen.push_back(peer);
  }
  // Two connections come from two client ports.
  EXPECT_NE(seen[0], seen[1]);
}

TEST(Server, RequestFieldsFromOriginAndAbsoluteForm) {
  Router router;
  ASSERT_TRUE(router.Handle("/a", Echo).has_value());
  TestServer server(router.AsHandler());
  Response origin = HttpGet(server.port(), "/a?b=1%202", {{"Host", "example.com:8080"}});
  // The query keeps its escape, %20 included, and the host keeps its port. The raw path stops at
  // the question mark.
  EXPECT_EQ(origin.body,
            "GET /a?b=1%202 path=/a raw_path=/a query=b=1%202 host=example.com:8080 version=11 "
            "body=");
  // An absolute-form target is routed by its path and keeps its text.
  Response absolute = HttpGet(server.port(), "http://other.example/a?b", {{"Host", "x"}});
  // The host named in the target wins over the Host header, which was "x". The target field still
  // holds the full text as sent.
  EXPECT_EQ(absolute.body,
            "GET http://other.example/a?b path=/a raw_path=/a query=b host=other.example "
            "version=11 body=");
  Response missing = HttpGet(server.port(), "/nothing");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");
}

TEST(Server, ReadsBodiesByLengthChunksAndAfterContinue) {
  TestServer server(Echo);
  Response sized = HttpRequest(server.port(), "POST", "/p", {}, "hello");
  EXPECT_TRUE(sized.body.ends_with(" body=hello")) << sized.body;

  // The chunk sizes 5 and 6 cover "hello" and " world" with its leading space, and the chunk of
  // size 0 ends the body.
  std::string chunked =
      "POST /c HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  auto got = ParseResponses(RawExchange(server.port(), chunked));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].body.ends_with(" body=hello world")) << got[0].body;

  RawConnection conn(server.port());
  // Only the head is sent at first. The client holds the 4 body bytes back until the server asks
  // for them with a 100.
  ASSERT_TRUE(
      conn.Send("PUT /e HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  auto interim = ParseResponses(conn.ReadResponses(1));
  ASSERT_EQ(interim.size(), 1u);
  EXPECT_EQ(interim[0].status, 100);
  // The interim answer does not end the exchange: the same request gets its final answer on this
  // connection once the body arrives.
  ASSERT_TRUE(conn.Send("data"));
  auto final_answer = ParseResponses(conn.ReadResponses(1));
  ASSERT_EQ(final_answer.size(), 1u);
  EXPECT_TRUE(final_answer[0].body.ends_with(" body=data")) << final_answer[0].body;

  Response odd = HttpRequest(server.port(), "GET", "/", {{"Expect", "something-else"}});
  // 100-continue is an expectation the server meets, and an unknown one is refused with the
  // connection closed.
  EXPECT_EQ(odd.status, 417);
  EXPECT_EQ(odd.header.Get("Connection"), "close");
}

// Each refused request must be answered once and end the connection, so that bytes hidden in
// its body are never read as a request of their own.
TEST(Server, RefusedRequestsCloseWithoutServingSmuggledBytes) {
  TestServer server(Echo);
  // This is a complete, valid request, so it would be answered if the server went on reading after
  // a refusal.
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: t\r\n\r\n";
  // A lone chunk of size 0 is an empty chunked body of 5 bytes. In the case "chunked and length"
  // the Content-Length is also 5, so both readings end at the same byte and the request must still
  // be refused for carrying both headers.
  const std::string chunked_body = "0\r\n\r\n";
  struct {
    std::string name;
    std::string request;
    // The 413 case declares 10485761 bytes, which is 10 MiB plus one, and sends far fewer, so the
    // refusal has to come from the declared length alone.
    int status;
    std::string body;
  } cases[] = {
      {"coding after chunked",
       "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" + chunked_body, 400,
       "400 Bad Request: unsupported transfer encoding"},
      {"coding without chunked",
       "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\nContent-Length: 0\r\n\r\n", 400,
       "400 Bad Request: unsupported transfer encoding"},
      {"gzip alone", "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\n", 400,
       "400 Bad Request: unsupported transfer encoding"},
      {"chunked and length",
       "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunked_body,
       400, "400 Bad Request"},
      {"chunked on 1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked_body,
       400, "400 Bad Request: unsupported transfer encoding"},
      {"two lengths",
       "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nx", 400,
       "400 Bad Request"},
      {"missing host", "GET / HTTP/1.1\r\n\r\n", 400,
       "400 Bad Request: missing required Host header"},
      {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400,
       "400 Bad Request: too many Host headers"},
      {"malformed host", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400,
       "400 Bad Request: malformed Host header"},
      {"bad escape", "GET /%zz HTTP/1.1\r\nHost: t\r\n\r\n", 400, "400 Bad Request"},
      {"short escape", "GET /%4 HTTP/1.1\r\nHost: t\r\n\r\n", 400, "400 Bad Request"},
      {"relative target", "GET abc HTTP/1.1\r\nHost: t\r\n\r\n", 400, "400 Bad Request"},
      {"garbage line", "HELLO\r\n\r\n", 400, "400 Bad Request"},
      {"bad version", "GET / HTTP/2.0\r\nHost: t\r\n\r\n", 400, "400 Bad Request"},
      {"too large body", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 10485761\r\n\r\n", 413,
       "413 Request Entity Too Large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No case asks for a close, so the single answer and its Connection header come from the
    // server's own decision.
    std::string raw = RawExchange(server.port(), c.request + smuggled);
    auto got = ParseResponses(raw);
    ASSERT_EQ(got.size(), 1u) << raw;
    EXPECT_EQ(got[0].status, c.status);
    EXPECT_EQ(got[0].body, c.body);
    EXPECT_EQ(got[0].header.Get("Connection"), "close");
    EXPECT_EQ(got[0].header.Get("Content-Type"), "text/plain; charset=utf-8");
    // Echo repeats the target in its body, so the word would appear in the raw bytes if the hidden
    // request had been served.
    EXPECT_EQ(raw.find("smuggled"), std::string::npos);
  }
}

// The same request on HTTP/1.1 is the "missing host" case above and gets a 400.
TEST(Server, HostIsOptionalOnHttp10) {
  TestServer server(Echo);
  auto got = ParseResponses(RawExchange(server.port(), "GET /x HTTP/1.0\r\n\r\n"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 200);
}

TEST(Server, HeadLargerThanLimitIs431) {
  TestServer server(Echo);
  // The limit lies between the two sizes tried: a value of 1100000 bytes is refused and one of
  // 1000000 passes.
  std::string request =
      "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(1100000, 'a') + "\r\n\r\n";
  auto got = ParseResponses(RawExchange(server.port(), request));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 431);
  EXPECT_EQ(got[0].body, "431 Request Header Fields Too Large");

  // Just under the limit is fine.
  std::string fits =
      "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\nX-Big: " + std::string(1000000, 'a') +
      "\r\n\r\n";
  // This request succeeds, so it asks for the close itself; without that the connection would stay
  // open after the answer.
  auto ok = ParseResponses(RawExchange(server.port(), fits));
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].status, 200);
}

TEST(Server, ListenFailuresCarryTheSystemText) {
  boost::asio::io_context io;
  Server first(io, WriteNothing);
  ASSERT_TRUE(first.Listen("127.0.0.1", "0").has_value());
  const std::string port = std::to_string(first.port());

  Server second(io, WriteNothing);
  auto in_use = second.Listen("127.0.0.1", port);
  ASSERT_FALSE(in_use.has_value());
  EXPECT_EQ(in_use.error().message(),
            "listen tcp 127.0.0.1:" + port + ": bind: Address already in use");

  struct {
    std::string_view host;
    std::string_view port;
    std::string_view prefix;
  } bad[] = {
      {"127.0.0.1", "   ", "listen tcp 127.0.0.1:   : "},
      {"127.0.0.1", "99999", "listen tcp 127.0.0.1:99999: "},
      {"::1", "80", "listen tcp ::1:80: address ::1:80: too many colons in address"},
      {"192.0.2.1", "0", "listen tcp 192.0.2.1:0: bind: Cannot assign requested address"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(std::string(c.host) + " " + std::string(c.port));
    Server s(io, WriteNothing);
    auto got = s.Listen(c.host, c.port);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message().starts_with(c.prefix)) << got.error().message();
  }

  // ListenAndServe returns the failure instead of serving, and never reports a listener.
  ServeOptions one_thread;
  one_thread.threads = 1;
  bool reported = false;
  one_thread.onListening = [&reported](unsigned short) { reported = true; };
  auto e = ListenAndServe("127.0.0.1", port, WriteNothing, one_thread);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message(), "listen tcp 127.0.0.1:" + port + ": bind: Address already in use");
  EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace platform::http
