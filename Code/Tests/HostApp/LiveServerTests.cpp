// The live page's server over loopback, spoken to through Beast's client side: the token, the Host
// and Origin checks, the one page and stream it serves, the bounds on requests and connections, and
// the stream's end with a close frame. On both targets (under wine too), each test with a server of
// its own on a free port.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTable.h"
#include "LiveServer.h"
#include "LiveState.h"
#include "RecordBuilders.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// A bound on every read and write of the client, so that a fault fails the test instead of hanging it.
constexpr std::chrono::seconds kPatience{30};
// Past qorhost's own wait for the viewers at the end; the client answers the close within it.
constexpr int kGraceMilliseconds = 10000;

class LiveServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.OnChannels({CChannelTable::RowOf(MakeChannel(3, "Sawtooth-1", EChannelLayout::Double, 8))});
    server = std::make_unique<CLiveServer>(state, "", 0, 5.0, true);
    const std::string url = server->Url();  // http://127.0.0.1:PORT/?token=TOKEN
    const std::size_t colon = url.rfind(':');
    port = static_cast<uint16_t>(std::stoi(url.substr(colon + 1)));
    token = url.substr(url.find("token=") + 6);
    host = "127.0.0.1:" + std::to_string(port);
    server->Start();
  }
  void TearDown() override { server.reset(); }

  beast::tcp_stream Connect() {
    beast::tcp_stream stream(io);
    stream.expires_after(kPatience);
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    return stream;
  }

  // The status of a request; 0 when the server closed the connection without a reply.
  unsigned Status(http::request<http::string_body> request) {
    beast::tcp_stream stream = Connect();
    return StatusOn(stream, std::move(request));
  }
  static unsigned StatusOn(beast::tcp_stream& stream, http::request<http::string_body> request) {
    request.prepare_payload();
    beast::error_code error;
    stream.expires_after(kPatience);
    http::write(stream, request, error);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    if (!error) http::read(stream, buffer, response, error);
    return error ? 0 : response.result_int();
  }
  http::request<http::string_body> Get(const std::string& target) const {
    http::request<http::string_body> request(http::verb::get, target, 11);
    request.set(http::field::host, host);
    return request;
  }

  net::io_context io;
  CLiveState state{"Acquisition of demo.json"};
  std::unique_ptr<CLiveServer> server;
  uint16_t port = 0;
  std::string token;
  std::string host;
};

struct SRequestCase {
  const char* what;
  const char* target;  // TOKEN stands for the server's token
  const char* hostHeader;  // null: the server's own address
  unsigned status;

  static constexpr SRequestCase Expect(const char* what, const char* target, unsigned status) {
    return {what, target, nullptr, status};
  }
  static constexpr SRequestCase WithHost(const char* what, const char* target, const char* hostHeader, unsigned status) {
    return {what, target, hostHeader, status};
  }
};

constexpr SRequestCase kRequestCases[] = {
    SRequestCase::Expect("the page", "/?token=TOKEN", 200),
    SRequestCase::Expect("no token", "/", 403),
    SRequestCase::Expect("a wrong token", "/?token=00000000000000000000000000000000", 403),
    SRequestCase::Expect("the stream without the token", "/stream", 403),
    SRequestCase::Expect("a write without the token", "/write?channel=3&value=1", 403),
    SRequestCase::Expect("a file of the disk", "/etc/passwd?token=TOKEN", 404),
    SRequestCase::Expect("any other path", "/index.html?token=TOKEN", 404),
    SRequestCase::Expect("the stream without an upgrade", "/stream?token=TOKEN", 400),
    SRequestCase::WithHost("another site's name for this address", "/?token=TOKEN", "attacker.example:80", 403),
};

TEST_F(LiveServerTest, ServesThePageAndStreamWithItsTokenOnly) {
  for (const SRequestCase& request : kRequestCases) {
    SCOPED_TRACE(request.what);
    std::string target = request.target;
    const std::size_t at = target.find("TOKEN");
    if (at != std::string::npos) target.replace(at, 5, token);
    http::request<http::string_body> get = Get(target);
    if (request.hostHeader != nullptr) get.set(http::field::host, request.hostHeader);
    EXPECT_EQ(Status(std::move(get)), request.status);
  }
}

TEST_F(LiveServerTest, BoundsTheHeaderSizeAndCount) {
  http::request<http::string_body> large = Get("/?token=" + token);
  large.set("X-Filler", std::string(CLiveServer::kMaxHeaderBytes + 1, 'a'));
  EXPECT_EQ(Status(std::move(large)), 413u);
  http::request<http::string_body> many = Get("/?token=" + token);
  for (std::size_t i = 0; i <= CLiveServer::kMaxHeaders; ++i) many.insert("X-Field-" + std::to_string(i), "1");
  EXPECT_EQ(Status(std::move(many)), 431u);
}

// The connections beyond the bound are closed at once; those held keep being served. The server
// accepts in order, so the one past the bound comes when all the others are counted.
TEST_F(LiveServerTest, ClosesTheConnectionsPastItsBound) {
  std::vector<beast::tcp_stream> held;
  for (std::size_t i = 0; i < CLiveServer::kMaxConnections; ++i) held.push_back(Connect());
  beast::tcp_stream past = Connect();
  EXPECT_EQ(StatusOn(past, Get("/?token=" + token)), 0u) << "served past the bound";
  EXPECT_EQ(StatusOn(held.back(), Get("/")), 403u) << "a held connection is served";
}

websocket::stream<beast::tcp_stream> Viewer(beast::tcp_stream stream) {
  websocket::stream<beast::tcp_stream> viewer(std::move(stream));
  viewer.read_message_max(64u << 20);
  return viewer;
}

void SetOrigin(websocket::stream<beast::tcp_stream>& viewer, const std::string& origin) {
  viewer.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
    request.set(http::field::origin, origin);
  }));
}

// The stream takes the page's own Origin only; it sends the channels, and at the end the run's end
// and its state, then a close frame that names the end.
TEST_F(LiveServerTest, TheStreamTakesItsOwnOriginAndEndsWithACloseFrame) {
  for (const std::string& origin : {std::string("http://attacker.example"), std::string("null"), std::string()}) {
    SCOPED_TRACE("Origin: " + origin);
    websocket::stream<beast::tcp_stream> foreign = Viewer(Connect());
    if (!origin.empty()) SetOrigin(foreign, origin);
    beast::error_code error;
    foreign.handshake(host, "/stream?token=" + token, error);
    EXPECT_EQ(error, websocket::error::upgrade_declined);
    http::request<http::string_body> upgrade = Get("/stream?token=" + token);
    upgrade.set(http::field::upgrade, "websocket");
    upgrade.set(http::field::connection, "Upgrade");
    upgrade.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    upgrade.set(http::field::sec_websocket_version, "13");
    if (!origin.empty()) upgrade.set(http::field::origin, origin);
    EXPECT_EQ(Status(std::move(upgrade)), 403u);
  }
  websocket::stream<beast::tcp_stream> viewer = Viewer(Connect());
  SetOrigin(viewer, "http://" + host);
  viewer.handshake(host, "/stream?token=" + token);
  beast::flat_buffer buffer;
  viewer.read(buffer);
  const nlohmann::json hello = nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
  EXPECT_EQ(hello["type"], "hello");
  EXPECT_EQ(hello["channels"][0]["id"], 3);

  // Finish waits for the viewers, which this thread is: it runs beside.
  std::thread end([this] { server->Finish({{"Channel"}, {"3"}}, "", "complete", kGraceMilliseconds); });
  std::vector<std::string> types;
  beast::error_code error;
  while (!error) {
    buffer.consume(buffer.size());
    viewer.next_layer().expires_after(kPatience);
    viewer.read(buffer, error);
    if (!error) types.push_back(nlohmann::json::parse(beast::buffers_to_string(buffer.data()))["type"]);
  }
  end.join();
  EXPECT_EQ(error, websocket::error::closed);
  EXPECT_EQ(viewer.reason().code, websocket::close_code::normal);
  EXPECT_EQ(std::string(viewer.reason().reason.c_str()), "the run has ended: complete");
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[types.size() - 2], "end");
  EXPECT_EQ(types.back(), "state");
}

}  // namespace
