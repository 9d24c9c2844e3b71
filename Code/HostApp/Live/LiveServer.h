// CLiveServer: the live page of a running acquisition (qorhost acquire --live): an HTTP and
// WebSocket server (Boost.Beast) on one thread of its own that serves the page, its stream of
// samples and the page's writes to output channels, and nothing else.
//
// The acquisition never waits for a viewer: the samples reach CLiveState through a swap; every
// 100 ms the server sends each viewer the new samples and every second the whole run thinned. A
// viewer has a bounded queue: one that falls behind loses what is queued and is sent the thinned
// state again once it reads. Every request needs the address's token (16 bytes of the system's
// random source; 403 without); the stream takes only the page's own Origin; requests, headers,
// messages and connections are bounded.
//
// Threads: the constructor, Start, TakeWrites, OnWrite and Finish on the acquisition's thread;
// everything else on the server's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LiveState.h"

// A write that the page asked for: SetPacketValue of bytes on channel id, at the present time.
struct SLiveWrite {
  uint32_t id = 0;
  std::vector<uint8_t> bytes;
};

class CLiveServer {
 public:
  // A viewer's queue beyond which it is sent the thinned state again instead.
  static constexpr std::size_t kViewerQueueBytes = 8u << 20;
  // Connections at once (page loads, streams, writes); further ones are closed at once.
  static constexpr std::size_t kMaxConnections = 32;
  static constexpr std::size_t kMaxHeaderBytes = 8u << 10;
  static constexpr std::size_t kMaxHeaders = 64;
  static constexpr std::size_t kMaxBodyBytes = 1u << 10;
  static constexpr std::size_t kMaxMessageBytes = 4u << 10;

  // host: an IP address or "localhost", empty for 127.0.0.1; port 0: a free one. Binds and listens
  // at once; throws CHostError naming the address and the system's reason.
  CLiveServer(CLiveState& state, const std::string& host, uint16_t port, double runSeconds, bool simulated);
  CLiveServer(const CLiveServer&) = delete;
  CLiveServer& operator=(const CLiveServer&) = delete;
  // Stops the thread; open connections are closed.
  ~CLiveServer();

  // "http://127.0.0.1:40123/?token=..."
  std::string Url() const;
  // The address is a loopback one: only programs of this machine reach it.
  bool Loopback() const;
  void Start();

  // The writes that the page asked for since the last call, in their order.
  std::vector<SLiveWrite> TakeWrites();
  // A write made (from the page or --write), as qorhost prints it: shown on every page.
  void OnWrite(const std::string& text);
  // The run has ended: the page gets the summary and the state that the report would hold, then
  // the stream's close frame with the reason "the run has ended: OUTCOME"; qorhost waits up to
  // graceMilliseconds for every viewer to have it all and to answer the close.
  void Finish(const std::vector<std::vector<std::string>>& summary, const std::string& startText,
              const std::string& outcome, int graceMilliseconds);

  class CImpl;

 private:
  std::unique_ptr<CImpl> m_impl;
  std::thread m_thread;
};
