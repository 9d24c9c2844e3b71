/*
 * Serves the live page over HTTP and streams the run to its viewers over WebSocket, on one thread
 * of its own. An accepted socket becomes a CHttpConnection, which answers requests until one asks
 * for the stream; the socket then moves to a CViewer. A timer takes news from CLiveState and
 * broadcasts it into each viewer's queue. The run's thread posts its events to the server's thread
 * and collects the page's writes under a mutex. The constructor already listens, Start begins to
 * serve, Finish sends the end and waits a limited time, and the destructor stops the thread.
 */
#include "LiveServer.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "HostError.h"
#include "HostPlatform.h"
#include "LivePage.h"
#include "NumberText.h"
#include "ViewerQueue.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::chrono::milliseconds kTailEvery{100};
// Ticks of kTailEvery between two thinned states of the whole run.
constexpr int kStateEveryTicks = 10;
// An HTTP connection that sends nothing for this long is closed.
constexpr std::chrono::seconds kRequestTimeout{20};

std::string Hex(const uint8_t* bytes, std::size_t count) { return CNumberText::Hex(bytes, count); }

// The value of name in a query "a=1&b=2"; false when it is not there.
bool QueryValue(beast::string_view query, beast::string_view name, std::string& value) {
  // Takes one pair at a time, and the first match wins. Looking for b in "a=1&b=2", the pair "a=1"
  // does not match, the query shrinks to "b=2", and the value is "2". The value is returned as it
  // stands, without percent decoding.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const beast::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    if (equals != beast::string_view::npos && pair.substr(0, equals) == name) {
      value = std::string(pair.substr(equals + 1));
      return true;
    }
    if (amp == beast::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return false;
}

// Compares in a time that does not depend on where the texts differ.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  // Gathers the differing bits of all characters instead of returning at the first difference; one
  // unequal pair leaves differ nonzero.
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

using Message = CViewerQueue::Message;

}  // namespace

class CViewer;

// The server's thread owns this state once it runs. Other threads may read what the constructor
// fixed (address and token), post to m_io, stop it, read finished, and take writes under
// m_writesMutex; whatever else they need must be posted.
class CLiveServer::CImpl {
 public:
  CImpl(CLiveState& state, const std::string& host, uint16_t port, double runSeconds, bool simulated);

  void Run();
  void Stop() { m_io.stop(); }
  std::string Url() const;
  bool Loopback() const { return m_endpoint.address().is_loopback(); }

  // The server's thread.
  bool TokenOf(beast::string_view target, beast::string_view& path) const;
  bool OwnOrigin(beast::string_view origin, beast::string_view host) const;
  bool LoopbackHostHeader(beast::string_view host) const;
  void Add(const std::shared_ptr<CViewer>& viewer);
  void Remove(CViewer* viewer) { m_viewers.erase(viewer); }
  Message StateMessage();
  Message HelloMessage() const;
  bool Ready() const { return m_state.Ready(); }
  // A write the page asked for: the reply's status and text.
  http::status QueueWrite(beast::string_view query, std::string& reply);
  void Broadcast(const Message& message);
  // Counts plain HTTP connections and viewers together, since a viewer takes over the place of the
  // connection it came from.
  bool ConnectionAllowed() const { return m_connections < kMaxConnections; }
  void Opened() { ++m_connections; }
  void Closed() { --m_connections; }
  bool Ended() const { return m_ended; }
  // Every viewer has had the end and answered the close (or left).
  bool ViewersGone() const { return m_viewers.empty(); }
  Message EndMessage() const { return m_endMessage; }
  const std::string& CloseReason() const { return m_closeReason; }

  std::vector<SLiveWrite> TakeWrites();
  void Finish(std::vector<std::vector<std::string>> summary, std::string startText, std::string outcome);
  net::io_context& Io() { return m_io; }
  // Set on the server's thread as the last act of Finish, and polled by the thread that waits in
  // CLiveServer::Finish.
  std::atomic<bool> finished{false};

 private:
  void Accept();
  void Tick();

  CLiveState& m_state;
  const double m_runSeconds;
  const bool m_simulated;
  std::string m_token;
  std::string m_urlHost;
  // Before the io_context: the connections it still holds as it goes end after it.
  std::set<CViewer*> m_viewers;
  // Weak, so that this list does not keep a viewer alive: its pending reads and writes do.
  std::vector<std::weak_ptr<CViewer>> m_viewerRefs;
  // Like m_viewers it must be declared before m_io, because connections destroyed along with m_io
  // still count themselves out here.
  std::size_t m_connections = 0;
  // One thread runs the handlers, so they do not overlap and the connections need no locks among
  // themselves.
  net::io_context m_io{1};
  tcp::acceptor m_acceptor{m_io};
  tcp::endpoint m_endpoint;
  net::steady_timer m_timer{m_io};
  int m_ticks = 0;
  // Whether a "hello" has been broadcast; Finish sends one if the run ended before that.
  bool m_announced = false;
  bool m_ended = false;
  Message m_endMessage;
  std::string m_closeReason;
  // Guards m_writes alone, which the server's thread fills and the run's thread empties.
  std::mutex m_writesMutex;
  std::vector<SLiveWrite> m_writes;
};

// One viewer's stream: the messages go out one at a time from a bounded queue.
class CViewer : public std::enable_shared_from_this<CViewer> {
 public:
  CViewer(CLiveServer::CImpl& server, tcp::socket socket) : m_server(server), m_ws(std::move(socket)) {}
  // Runs when the last pending operation lets go of the viewer. It gives back the place that the
  // HTTP connection had counted, and ViewersGone becomes true once the last viewer has done this.
  ~CViewer() {
    m_server.Remove(this);
    m_server.Closed();
  }

  void Accept(http::request<http::string_body> request) {
    m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    m_ws.read_message_max(CLiveServer::kMaxMessageBytes);
    m_ws.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->m_server.Add(self);
      // "hello" goes first because the page makes its cards from it and skips data for channels it
      // has no card for. A viewer that comes before the state is ready gets its "hello" from Tick
      // or Finish.
      if (self->m_server.Ready()) {
        self->Send(self->m_server.HelloMessage());
        self->Send(self->m_server.StateMessage());
      }
      // A viewer that comes after the end gets it, and the close.
      if (self->m_server.Ended()) {
        self->Send(self->m_server.EndMessage());
        self->Close(self->m_server.CloseReason());
      }
      self->Read();
    });
  }

  void Send(const Message& message) {
    if (m_queue.Push(message)) WriteNext();
  }
  // Once what waits is out: the close frame with its reason, whose answer the pending read takes.
  void Close(const std::string& reason) {
    m_closeReason = reason;
    // Sends nothing by itself while messages wait: WriteNext closes once the queue has no next
    // message, so the end and the last state go out before the close frame.
    m_closing = true;
    WriteNext();
  }

 private:
  void WriteNext() {
    // A WebSocket stream allows one write at a time, so a call during a write returns here and the
    // write's handler carries on with the queue.
    if (m_writing || m_closed) return;
    const Message* next = m_queue.StartWrite();
    if (next == nullptr) {
      if (m_closing) CloseNow();
      return;
    }
    m_writing = true;
    m_ws.text(true);
    m_ws.async_write(net::buffer(**next), [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->m_writing = false;
      // Starts nothing more after a failed write; the viewer goes once its read has ended too.
      if (error) return;
      // Behind, and now caught up: the whole run thinned in place of what was dropped, after the
      // end if that was dropped too.
      if (self->m_queue.Written()) {
        // The same order as in Finish: the page must know of the end before the state that it
        // draws as the final one.
        if (self->m_server.Ended() && self->m_server.EndMessage()) self->m_queue.Push(self->m_server.EndMessage());
        self->m_queue.Push(self->m_server.StateMessage());
      }
      self->WriteNext();
    });
  }

  void CloseNow() {
    // Set before the close starts, so that later calls of WriteNext send nothing behind the close
    // frame.
    m_closed = true;
    m_ws.async_close(websocket::close_reason(websocket::close_code::normal, m_closeReason),
                     [self = shared_from_this()](beast::error_code) {});
  }

  // The page sends nothing but keeps the stream open; its messages are read and dropped so that
  // pings and the close are answered.
  void Read() {
    // This read is pending for as long as the stream is open, and the shared pointer it holds is
    // what keeps an idle viewer alive.
    m_ws.async_read(m_incoming, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return;
      self->m_incoming.consume(self->m_incoming.size());
      self->Read();
    });
  }

  CLiveServer::CImpl& m_server;
  websocket::stream<beast::tcp_stream> m_ws;
  beast::flat_buffer m_incoming;
  CViewerQueue m_queue{CLiveServer::kViewerQueueBytes};
  bool m_writing = false;
  bool m_closing = false;
  bool m_closed = false;
  std::string m_closeReason;
};

// One HTTP connection: the page, the stream's upgrade or a write, then the next request.
class CHttpConnection : public std::enable_shared_from_this<CHttpConnection> {
 public:
  CHttpConnection(CLiveServer::CImpl& server, tcp::socket socket) : m_server(server), m_stream(std::move(socket)) {
    m_server.Opened();
  }
  ~CHttpConnection() {
    // After an upgrade the count belongs to the CViewer; giving it back here as well would count
    // one connection out twice.
    if (!m_upgraded) m_server.Closed();
  }

  void Read() {
    // A parser takes a single message, so each request gets a new one with its limits set again.
    // m_buffer stays, as it may already hold the start of the next request.
    m_parser.emplace();
    m_parser->header_limit(CLiveServer::kMaxHeaderBytes);
    m_parser->body_limit(CLiveServer::kMaxBodyBytes);
    // Set once per request and not renewed for the reply, so the twenty seconds cover reading the
    // request and writing its answer.
    m_stream.expires_after(kRequestTimeout);
    http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->OnRequest(error);
    });
  }

 private:
  void OnRequest(beast::error_code error) {
    if (error == http::error::header_limit || error == http::error::body_limit) {
      // The connection closes after this reply: the rest of the refused request is unread and
      // would be taken for the next one.
      return Reply(http::status::payload_too_large, "the request is too large\n", "text/plain", false);
    }
    // A timeout or a closed connection ends here. Nothing is pending any more, so the object and
    // its socket go when the handler returns.
    if (error) return;
    http::request<http::string_body> request = m_parser->release();
    std::size_t headers = 0;
    for (auto it = request.begin(); it != request.end(); ++it) ++headers;
    if (headers > CLiveServer::kMaxHeaders) {
      return Reply(http::status::request_header_fields_too_large, "too many header fields\n", "text/plain", false);
    }
    m_keepAlive = request.keep_alive();
    Route(std::move(request));
  }

  void Route(http::request<http::string_body> request) {
    // The Host and the token are checked before the path, so a request without the token gets the
    // same answer for an unknown path as for a known one.
    const beast::string_view host = request[http::field::host];
    if (!m_server.LoopbackHostHeader(host)) {
      return Reply(http::status::forbidden, "forbidden: the live view answers to its own address only\n");
    }
    beast::string_view path;
    if (!m_server.TokenOf(request.target(), path)) {
      return Reply(http::status::forbidden, "forbidden: the address lacks the live view's token\n");
    }
    const beast::string_view origin = request[http::field::origin];
    if (path == "/stream") {
      if (!websocket::is_upgrade(request)) return Reply(http::status::bad_request, "a WebSocket upgrade only\n");
      // A missing Origin is refused here, since an empty text does not equal the page's address,
      // while /write lets a request without one through.
      if (!m_server.OwnOrigin(origin, host)) {
        return Reply(http::status::forbidden, "forbidden: the stream serves the live page only (Origin)\n");
      }
      m_upgraded = true;
      // The deadline of the HTTP request must not cut the long-lived stream; CViewer sets the
      // WebSocket's own timeouts instead.
      m_stream.expires_never();
      auto viewer = std::make_shared<CViewer>(m_server, m_stream.release_socket());
      viewer->Accept(std::move(request));
      return;
    }
    if (path == "/write") {
      if (request.method() != http::verb::post) return Reply(http::status::method_not_allowed, "POST only\n");
      // A write from another site's page: browsers send its Origin with every POST.
      if (!origin.empty() && !m_server.OwnOrigin(origin, host)) {
        return Reply(http::status::forbidden, "forbidden: writes come from the live page only (Origin)\n");
      }
      std::string reply;
      // TokenOf has succeeded by now, so there is a "?" in the target and query + 1 is the start
      // of the parameters.
      const std::size_t query = request.target().find('?');
      const http::status status = m_server.QueueWrite(request.target().substr(query + 1), reply);
      return Reply(status, reply, "application/json");
    }
    if (path == "/") {
      if (request.method() != http::verb::get) return Reply(http::status::method_not_allowed, "GET only\n");
      return Reply(http::status::ok, CLivePage::Html(), "text/html; charset=utf-8");
    }
    Reply(http::status::not_found, "not found: the live view serves its page and its stream only\n");
  }

  void Reply(http::status status, std::string body, const char* type = "text/plain; charset=utf-8",
             bool keepAlive = true) {
    // Shared with the handler below, because async_write refers to the response until it is done,
    // long after this method has returned.
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::server, "qorhost");
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-store");
    // The token stays out of other sites' logs, and the page runs its own inline script only.
    response->set("Referrer-Policy", "no-referrer");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("X-Frame-Options", "DENY");
    response->set("Content-Security-Policy",
                  "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                  "connect-src 'self'; img-src data:; frame-ancestors 'none'");
    response->body() = std::move(body);
    // The connection stays open only when both the caller and the request agree to it.
    response->keep_alive(keepAlive && m_keepAlive);
    response->prepare_payload();
    http::async_write(m_stream, *response, [self = shared_from_this(), response](beast::error_code error, std::size_t) {
      if (error || !response->keep_alive()) {
        beast::error_code ignored;
        // Ends the sending side once the reply is out. With no new read started, the connection
        // object then goes by itself.
        self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->Read();
    });
  }

  CLiveServer::CImpl& m_server;
  beast::tcp_stream m_stream;
  beast::flat_buffer m_buffer;
  boost::optional<http::request_parser<http::string_body>> m_parser;
  bool m_keepAlive = false;
  bool m_upgraded = false;
};

// Listens by the time it returns, so the address can be shown before Start; early connections wait
// in the system's queue. Failures are thrown as CHostError, which CLiveRun gets back as a result:
// a bad address as Usage, the others as Failure.
CLiveServer::CImpl::CImpl(CLiveState& state, const std::string& host, uint16_t port, double runSeconds,
                          bool simulated)
    : m_state(state), m_runSeconds(runSeconds), m_simulated(simulated) {
  uint8_t secret[16];
  if (!CHostPlatform::RandomBytes(secret, sizeof secret)) {
    throw CHostError(EExitCode::Failure, "--live: the system's random source gave no token");
  }
  m_token = Hex(secret, sizeof secret);
  // Only a numeric address is parsed below and no name is looked up, so "localhost" is replaced by
  // hand.
  const std::string name = host.empty() || host == "localhost" ? std::string("127.0.0.1") : host;
  beast::error_code error;
  const net::ip::address address = net::ip::make_address(name, error);
  if (error) throw CHostError(EExitCode::Usage, "--live " + host + ": not an IP address (nor localhost)");
  const tcp::endpoint wanted(address, port);
  // Throws, so the lines after a failed check do not run. It reads error by reference and so
  // reports the call that was made last.
  const auto fail = [&](const char* what) {
    throw CHostError(EExitCode::Failure, std::string("--live: ") + what + " " + name + ":" + std::to_string(port) +
                                             " failed: " + error.message());
  };
  m_acceptor.open(wanted.protocol(), error);
  if (error) fail("opening");
  if (address.is_v6()) m_acceptor.set_option(net::ip::v6_only(true), error);
  m_acceptor.bind(wanted, error);
  if (error) fail("binding");
  m_acceptor.listen(static_cast<int>(kMaxConnections), error);
  if (error) fail("listening on");
  // With port 0 the system picks a free port, so the real one is read back for Url and for the
  // Host check.
  m_endpoint = m_acceptor.local_endpoint(error);
  // An IPv6 address needs brackets in front of a port, as in [::1]:8080.
  m_urlHost = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

std::string CLiveServer::CImpl::Url() const {
  return "http://" + m_urlHost + ":" + std::to_string(m_endpoint.port()) + "/?token=" + m_token;
}

bool CLiveServer::CImpl::TokenOf(beast::string_view target, beast::string_view& path) const {
  const std::size_t query = target.find('?');
  // The path is set even when the token turns out to be missing or wrong; without a "?" it is the
  // whole target.
  path = target.substr(0, query);
  std::string token;
  return query != beast::string_view::npos && QueryValue(target.substr(query + 1), "token", token) &&
         SameSecret(token, m_token);
}

bool CLiveServer::CImpl::LoopbackHostHeader(beast::string_view host) const {
  // On a loopback address a page of another site that a name resolved here (DNS rebinding) names
  // its own host: only this machine's names are taken.
  if (!Loopback()) return true;
  const std::string port = ":" + std::to_string(m_endpoint.port());
  for (const std::string& name : {m_urlHost, std::string("localhost"), std::string("127.0.0.1"), std::string("[::1]")}) {
    // The port is part of the comparison: for a server on 8080, localhost:8080 matches and
    // localhost:9090 does not.
    if (host == name + port) return true;
  }
  return false;
}

bool CLiveServer::CImpl::OwnOrigin(beast::string_view origin, beast::string_view host) const {
  // The page's own origin is the address it was loaded from, which its requests name as Host.
  return !host.empty() && origin == "http://" + std::string(host);
}

void CLiveServer::CImpl::Add(const std::shared_ptr<CViewer>& viewer) {
  // Kept twice for two uses: the plain pointer tells whether viewers are left and is erased by the
  // viewer's destructor, the weak one is used for sending.
  m_viewers.insert(viewer.get());
  m_viewerRefs.push_back(viewer);
}

Message CLiveServer::CImpl::StateMessage() { return std::make_shared<const std::string>(m_state.StateJson()); }

Message CLiveServer::CImpl::HelloMessage() const {
  return std::make_shared<const std::string>(m_state.HelloJson(m_runSeconds, m_simulated));
}

void CLiveServer::CImpl::Broadcast(const Message& message) {
  for (auto& ref : m_viewerRefs) {
    // The lock keeps the viewer alive during Send. The message is shared, so one text serves the
    // queues of all viewers.
    if (auto viewer = ref.lock()) viewer->Send(message);
  }
  // Drops the entries of viewers that have gone, after the loop so that the iteration is not
  // disturbed.
  m_viewerRefs.erase(std::remove_if(m_viewerRefs.begin(), m_viewerRefs.end(),
                                    [](const std::weak_ptr<CViewer>& ref) { return ref.expired(); }),
                     m_viewerRefs.end());
}

// Checks a write from the page and queues it; the run's thread makes it later, between two steps.
// The reply is JSON in each case, with "error" for a refusal and "queued" for success.
http::status CLiveServer::CImpl::QueueWrite(beast::string_view query, std::string& reply) {
  const auto refuse = [&](http::status status, const std::string& why) {
    reply = nlohmann::json({{"error", why}}).dump();
    return status;
  };
  // Both refusals are conflicts with the run's state, not faults of the request, so the page can
  // try again once the run has started.
  if (m_ended) return refuse(http::status::conflict, "the acquisition has ended");
  if (!m_state.Ready()) return refuse(http::status::conflict, "the acquisition has not started");
  std::string channelText, valueText, hexText;
  if (!QueryValue(query, "channel", channelText)) return refuse(http::status::bad_request, "no channel");
  uint64_t id = 0;
  // Ten digits fit easily into 64 bits, so the conversion cannot overflow, and the comparison then
  // refuses what is above 32 bits: 4294967296 has ten digits and is turned down.
  if (channelText.empty() || channelText.size() > 10 || channelText.find_first_not_of("0123456789") != std::string::npos ||
      (id = std::stoull(channelText)) > UINT32_MAX) {
    return refuse(http::status::bad_request, "channel " + channelText + ": not an identifier");
  }
  const SChannelRow* row = nullptr;
  for (const SChannelRow& candidate : m_state.Channels()) {
    if (candidate.id == id) row = &candidate;
  }
  if (row == nullptr || !row->output) return refuse(http::status::bad_request, "channel " + channelText + ": not an output channel");
  SLiveWrite write;
  write.id = static_cast<uint32_t>(id);
  // Held between 1 and 8 bytes, the range that a 64-bit value can fill: a width of 0 counts as 1,
  // and 12 as 8.
  const std::size_t bytes = row->valueBytes < 1 ? 1 : row->valueBytes > 8 ? 8 : row->valueBytes;
  if (QueryValue(query, "value", valueText)) {
    // A whole number in the channel's bytes, lowest first, as the output reports it.
    if (valueText.empty() || valueText.size() > 20 || valueText.find_first_not_of("0123456789") != std::string::npos) {
      return refuse(http::status::bad_request, "value " + valueText + ": not a whole number 0 or more");
    }
    const unsigned long long value = std::stoull(valueText);
    // With one byte, 300 >> 8 is 1, so 300 is refused; with two bytes 300 >> 16 is 0 and it
    // passes. Eight bytes skip the test, as a shift by 64 is undefined.
    if (bytes < 8 && value >> (8 * bytes) != 0) {
      return refuse(http::status::bad_request, "value " + valueText + ": more than " + std::to_string(bytes) + " bytes");
    }
    // 300 is 0x012C, so in two bytes it becomes 2C, then 01.
    for (std::size_t i = 0; i < bytes; ++i) write.bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  } else if (QueryValue(query, "hex", hexText)) {
    // The bytes as --write takes them: two hex digits each, lowest address first.
    if (hexText.empty() || hexText.size() % 2 != 0 || hexText.size() > 16 ||
        hexText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return refuse(http::status::bad_request, "hex " + hexText + ": not 1 to 8 bytes of two hex digits");
    }
    // "2c01" gives the bytes 2C and 01, the same as value=300 for a channel of two bytes. The even
    // length was checked above, so each step finds two digits.
    for (std::size_t i = 0; i < hexText.size(); i += 2) {
      write.bytes.push_back(static_cast<uint8_t>(std::stoul(hexText.substr(i, 2), nullptr, 16)));
    }
  } else {
    return refuse(http::status::bad_request, "no value");
  }
  const std::string what = "channel " + std::to_string(write.id) + " = " + Hex(write.bytes.data(), write.bytes.size());
  {
    std::lock_guard<std::mutex> lock(m_writesMutex);
    m_writes.push_back(std::move(write));
  }
  reply = nlohmann::json({{"queued", what}}).dump();
  // Accepted, not OK: the write is only queued. Its outcome reaches the page later as a "write"
  // message through OnWrite.
  return http::status::accepted;
}

std::vector<SLiveWrite> CLiveServer::CImpl::TakeWrites() {
  std::lock_guard<std::mutex> lock(m_writesMutex);
  std::vector<SLiveWrite> writes;
  // The swap empties the queue and keeps the order, so a write is handed out once and the lock is
  // held briefly.
  writes.swap(m_writes);
  return writes;
}

void CLiveServer::CImpl::Accept() {
  m_acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
    // The acceptor is being closed, so the chain ends; after other errors it goes on accepting.
    if (error == net::error::operation_aborted) return;
    if (!error) {
      if (ConnectionAllowed()) {
        std::make_shared<CHttpConnection>(*this, std::move(socket))->Read();
      } else {
        beast::error_code ignored;
        // Above the limit the socket is closed without a reply.
        socket.close(ignored);
      }
    }
    // An accept takes a single connection, so the next one is started here.
    Accept();
  });
}

void CLiveServer::CImpl::Tick() {
  m_timer.expires_after(kTailEvery);
  m_timer.async_wait([this](beast::error_code error) {
    if (error) return;
    // The wait may have completed just before Finish cancelled the timer; nothing may be broadcast
    // behind the end.
    if (m_ended) return;
    // A "hello" makes the page build its cards anew, so it is sent when Adopt reports a change or
    // when the state is first seen ready, and before the tail that needs the cards.
    if (m_state.Adopt() || (!m_announced && m_state.Ready())) {
      m_announced = true;
      Broadcast(HelloMessage());
    }
    const std::string tail = m_state.TakeTail();
    if (!tail.empty()) Broadcast(std::make_shared<const std::string>(tail));
    // Ticks count only once the state is ready. Every tenth one sends the thinned run, so about
    // once a second against ten tails.
    if (m_state.Ready() && ++m_ticks % kStateEveryTicks == 0) Broadcast(StateMessage());
    Tick();
  });
}

void CLiveServer::CImpl::Run() {
  // Both start pending work before run, which would otherwise return at once. The pending accept
  // keeps it going after the timer has ended.
  Accept();
  Tick();
  m_io.run();
}

void CLiveServer::CImpl::Finish(std::vector<std::vector<std::string>> summary, std::string startText,
                                std::string outcome) {
  // Set first: from here QueueWrite refuses and a tick that is already due returns without
  // sending.
  m_ended = true;
  m_timer.cancel();
  if (m_state.Adopt() || !m_announced) Broadcast(HelloMessage());
  m_state.Finish(summary, startText);
  m_endMessage = std::make_shared<const std::string>(nlohmann::json({{"type", "end"}, {"outcome", outcome}}).dump());
  // A close frame's reason holds at most 123 bytes.
  m_closeReason = ("the run has ended: " + outcome).substr(0, 120);
  // The end goes out before the final state, because the page fixes its charts to the whole run on
  // a state that follows the end. The closes come last and wait for each viewer's queue.
  Broadcast(m_endMessage);
  Broadcast(StateMessage());
  for (auto& ref : m_viewerRefs) {
    if (auto viewer = ref.lock()) viewer->Close(m_closeReason);
  }
  finished.store(true);
}

CLiveServer::CLiveServer(CLiveState& state, const std::string& host, uint16_t port, double runSeconds,
                         bool simulated)
    : m_impl(new CImpl(state, host, port, runSeconds, simulated)) {}

CLiveServer::~CLiveServer() {
  // The thread uses m_impl, so it is stopped and joined before m_impl is destroyed.
  m_impl->Stop();
  if (m_thread.joinable()) m_thread.join();
}

std::string CLiveServer::Url() const { return m_impl->Url(); }
bool CLiveServer::Loopback() const { return m_impl->Loopback(); }
void CLiveServer::Start() { m_thread = std::thread([this] { m_impl->Run(); }); }
std::vector<SLiveWrite> CLiveServer::TakeWrites() { return m_impl->TakeWrites(); }

void CLiveServer::OnWrite(const std::string& text) {
  const Message message = std::make_shared<const std::string>(nlohmann::json({{"type", "write"}, {"text", text}}).dump());
  // Called on the run's thread, so the broadcast is posted: viewers and their queues are touched
  // by the server's thread alone.
  net::post(m_impl->Io(), [impl = m_impl.get(), message] { impl->Broadcast(message); });
}

void CLiveServer::Finish(const std::vector<std::vector<std::string>>& summary, const std::string& startText,
                         const std::string& outcome, int graceMilliseconds) {
  // The texts are captured by copy, as the job may run after this call has returned.
  net::post(m_impl->Io(), [impl = m_impl.get(), summary, startText, outcome] { impl->Finish(summary, startText, outcome); });
  // The viewers' last messages and the close handshake are done within the grace, or left: a viewer
  // that stopped reading does not hold qorhost.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMilliseconds);
  while (std::chrono::steady_clock::now() < until) {
    // The posted job below writes to these two locals, so this round may be left only after it has
    // answered or once the server's thread has ended.
    std::atomic<bool> idle{false};
    std::atomic<bool> asked{false};
    // Before this flag is set the viewers have not been told to close, so asking whether they are
    // gone would mean nothing.
    if (m_impl->finished.load()) {
      net::post(m_impl->Io(), [impl = m_impl.get(), &idle, &asked] {
        idle.store(impl->ViewersGone());
        asked.store(true);
      });
      while (!asked.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!asked.load()) {
        // The server thread did not answer in time; it must not touch the flags after they are gone.
        m_impl->Stop();
        // After the join the posted job can no longer run. The destructor finds the thread not
        // joinable and skips its own join.
        if (m_thread.joinable()) m_thread.join();
        return;
      }
      // No viewer is left, so the rest of the grace is not waited out; with nobody watching this
      // comes almost at once.
      if (idle.load()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
