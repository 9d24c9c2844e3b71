/*
 * Counts a message's bytes from Push until it is written or dropped; a StartWrite that returned a
 * message needs one Written before the next can start.
 */
#include "ViewerQueue.h"

bool CViewerQueue::Push(Message message) {
  if (m_stale) return false;
  if (m_bytes + message->size() > m_limitBytes) {
    // While a write runs the front message stays, because StartWrite's caller holds a pointer into
    // the queue.
    while (m_queue.size() > (m_writing ? 1u : 0u)) {
      m_bytes -= m_queue.back()->size();
      m_queue.pop_back();
    }
    m_stale = true;
    return false;
  }
  m_bytes += message->size();
  m_queue.push_back(std::move(message));
  return true;
}

const CViewerQueue::Message* CViewerQueue::StartWrite() {
  if (m_writing || m_queue.empty()) return nullptr;
  m_writing = true;
  return &m_queue.front();
}

bool CViewerQueue::Written() {
  m_writing = false;
  m_bytes -= m_queue.front()->size();
  m_queue.pop_front();
  if (!m_stale || !m_queue.empty()) return false;
  m_stale = false;
  return true;
}
