// CViewerQueue: the messages that wait for one viewer of the live page, bounded in bytes. A viewer
// that reads too slowly for its queue loses what waits (but the message being written) and turns
// stale: it takes no more messages until the one being written is out, and is then to be sent the
// whole run thinned again (Written says so), in place of every message it missed.
//
// Threads: the live server's thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

class CViewerQueue {
 public:
  using Message = std::shared_ptr<const std::string>;

  explicit CViewerQueue(std::size_t limitBytes) : m_limitBytes(limitBytes) {}

  // False when the message was dropped: the viewer is stale, or would be past its bound with it.
  bool Push(Message message);
  // The message to write next; null while one is being written or none waits.
  const Message* StartWrite();
  // The message being written is out. True when the viewer was stale: the caller then pushes the
  // whole state, which the queue takes again.
  bool Written();

  bool Stale() const { return m_stale; }
  bool Empty() const { return m_queue.empty(); }
  std::size_t Bytes() const { return m_bytes; }

 private:
  const std::size_t m_limitBytes;
  std::deque<Message> m_queue;
  std::size_t m_bytes = 0;
  bool m_writing = false;
  bool m_stale = false;
};
