#include "SampleDrain.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <system_error>

#include "HostError.h"

namespace {

// Samples written but not yet handed on by every output: at the demo system's 1,500 samples per
// second some 5 s; a CSV hands on about 280 KB when the backlog is full.
constexpr std::size_t kBacklogSamples = 8192;

}  // namespace

CSampleDrain::CSampleDrain(CSampleQueue& queue, const CChannelCatalog& catalog, CAcquisitionSummary& summary,
                           std::vector<ISampleWriter*> writers, double ticksPerSecond)
    : m_queue(queue),
      m_catalog(catalog),
      m_summary(summary),
      m_writers(std::move(writers)),
      m_backlog(kBacklogSamples, queue.SlotBytes()),
      m_ticksPerSecond(ticksPerSecond),
      m_merge(catalog.Channels().size() + 1) {
  m_sample.bytes.reserve(queue.SlotBytes());
}

CSampleDrain::~CSampleDrain() {
  m_abandon.store(true);
  m_producersDone.store(true);
  m_queue.Close();  // a producer waiting for room must not wait for a thread that is gone
  if (m_thread.joinable()) m_thread.join();
}

void CSampleDrain::Watch(std::ostream& stream, std::string name) {
  m_watched.push_back({&stream, std::move(name)});
}

void CSampleDrain::MergeInTimeOrder(std::function<int64_t()> bound) { m_mergeBound = std::move(bound); }
void CSampleDrain::Follow(ISampleWriter& writer, std::ostream& stream, CStreamHandOn::ClockReading clock,
                          double ticksPerSecond) {
  if (!m_handOn) m_handOn.reset(new CStreamHandOn(clock, ticksPerSecond));
  m_handOn->Follow(writer, stream);
}

void CSampleDrain::Start() { m_thread = std::thread(&CSampleDrain::Run, this); }

void CSampleDrain::SetWallClock(const SWallClockReading& reading) {
  m_wallClock = reading;
  m_hasWallClock.store(true, std::memory_order_release);
}

void CSampleDrain::Finish() {
  m_producersDone.store(true);
  if (m_thread.joinable()) {
    m_queue.Wake();
    m_thread.join();
  } else {
    while (DrainReady()) {
    }
    ReleaseMerged();
    FlushWriters();
  }
  if (m_error) std::rethrow_exception(m_error);
  // Every sample reached the writers; the files are committed whole next.
  Release(m_sequence);
  if (m_error) std::rethrow_exception(m_error);
}

uint64_t CSampleDrain::CountThrough(uint64_t sequence) {
  Release(sequence);
  m_backlog.Clear();
  return std::min(sequence, m_lateLimit);
}

void CSampleDrain::Release(uint64_t through) {
  through = std::min(through, m_lateLimit);
  while (!m_backlog.Empty() && m_backlog.Front().sequence <= through) {
    const CSampleBacklog::SEntry& entry = m_backlog.Front();
    if (!Settle(entry.sequence, entry.channel, entry.sample)) return;
    m_backlog.Pop();
  }
  if (through <= m_released) return;
  m_released = through;
  if (m_marks != nullptr) m_marks->ForgetBefore(through);
}

bool CSampleDrain::Settle(uint64_t sequence, std::size_t index, const SSample& sample) {
  const SChannel& channel = m_catalog.Channels()[index];
  try {
    for (ISampleWriter* writer : m_late) writer->Write(channel, sample, *m_timeBase);
  } catch (...) {
    // The npz archive's temporary file: what it holds ends before this sample, and so does
    // everything that counts.
    m_lateLimit = sequence - 1;
    const bool first = !m_error;
    if (first) m_error = std::current_exception();
    m_writeFailed.store(true);
    if (first && m_onWriteFailed) m_onWriteFailed();
    return false;
  }
  m_summary.Add(index, sample);
  m_lastWritten = sample.timeStamp;
  m_hasLastWritten = true;
  return true;
}

void CSampleDrain::HandOnEverything() {
  for (ISampleWriter* writer : m_writers) writer->Flush();
  for (const SWatched& watched : m_watched) watched.stream->flush();
  CheckStreams();
}

void CSampleDrain::Run() {
  while (!m_abandon.load()) {
    if (DrainReady()) continue;
    // Read before the last look at the queue: a sample queued before the producers ended is seen.
    if (m_producersDone.load()) {
      DrainReady();
      ReleaseMerged();
      FlushWriters();
      return;
    }
    HandOnBeforeSleep();
    // Until a batch is queued or Finish wakes the thread: no look at an empty queue in between.
    m_queue.WaitForWork();
  }
}

void CSampleDrain::HandOnBeforeSleep() {
  if (!m_handOn || m_error || m_abandon.load()) return;
  try {
    m_handOn->BeforeSleep();
    CheckStreams();
  } catch (...) {
    m_error = std::current_exception();
    m_writeFailed.store(true);
    if (m_onWriteFailed) m_onWriteFailed();
  }
}

void CSampleDrain::FlushWriters() {
  if (m_abandon.load()) return;
  // Also after a failed write: the other outputs then end at the sample before the failure too.
  for (ISampleWriter* writer : m_writers) {
    try {
      writer->Flush();
      CheckStreams();
    } catch (...) {
      if (!m_error) m_error = std::current_exception();
      m_writeFailed.store(true);
    }
  }
}

bool CSampleDrain::DrainReady() {
  if (m_mergeBound) return DrainMerged();
  bool any = false;
  while (!m_abandon.load() && m_queue.TryPop(m_sample)) {
    any = true;
    Hand(m_sample, m_catalog.IndexOf(m_sample.packetId));
  }
  return any;
}

bool CSampleDrain::DrainMerged() {
  // The bound first, then the claims: every sample stamped up to the bound was claimed before.
  const int64_t bound = m_mergeBound();
  const std::size_t claimed = m_queue.Claimed();
  bool any = false;
  // Up to the claims as the bound was read, not on with what comes meanwhile: the bound moves on only
  // between two such takes.
  while (!m_abandon.load() && static_cast<std::ptrdiff_t>(claimed - m_popped) > 0) {
    if (!m_queue.TryPop(m_sample)) {
      // A producer is still copying into a slot it claimed before the bound was read: a moment.
      std::this_thread::yield();
      continue;
    }
    ++m_popped;
    // A timer thread's ordered stream goes whole into a lane of its own; other samples into their
    // channel's lane.
    m_merge.Take(LaneOf(m_sample), m_sample);
    any = true;
  }
  const auto hand = [this](const SSample& sample, std::size_t) { Hand(sample, m_catalog.IndexOf(sample.packetId)); };
  if (!m_abandon.load() && m_merge.Release(bound, hand) > 0) any = true;
  return any;
}

std::size_t CSampleDrain::LaneOf(const SSample& sample) const {
  const std::size_t channels = m_catalog.Channels().size();
  if (sample.stream != 0) return channels + sample.stream;
  const std::size_t index = m_catalog.IndexOf(sample.packetId);
  return index == CChannelCatalog::npos ? channels : index;
}

void CSampleDrain::ReleaseMerged() {
  if (m_abandon.load()) return;
  m_merge.ReleaseAll([this](const SSample& sample, std::size_t) { Hand(sample, m_catalog.IndexOf(sample.packetId)); });
}

void CSampleDrain::Hand(const SSample& sample, std::size_t index) {
  Dispatch(sample, index);
  // Written by this thread alone: a store, not a locked add, per sample.
  m_dispatched.store(m_dispatched.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void CSampleDrain::Dispatch(const SSample& sample, std::size_t index) {
  if (index >= m_catalog.Channels().size()) return;
  if (!m_timeBase) {
    // Without a reading (a drain that no acquisition started) the wall clock counts from 1970.
    const int64_t wallClock = m_hasWallClock.load(std::memory_order_acquire)
                                  ? CTimeBase::WallClockStartOf(m_wallClock, sample.timeStamp, m_ticksPerSecond)
                                  : 0;
    m_timeBase.reset(new CTimeBase(sample.timeStamp, m_ticksPerSecond, wallClock));
  }
  m_taken.store(m_taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // The summary counts what the files hold: nothing from the failed write on.
  if (m_error) return;
  const SChannel& channel = m_catalog.Channels()[index];
  try {
    // The headers first, while the disk has room for them: a file without its own is of no use.
    if (m_sequence == 0 && m_marks != nullptr) HandOnEverything();
    for (ISampleWriter* writer : m_writers) writer->Write(channel, sample, *m_timeBase);
    // Every format writer took the sample: it has its place, and waits until every file holds it.
    ++m_sequence;
    if (m_marks == nullptr) {
      // No file that can be cut: nothing to wait for, and no copy into the backlog.
      if (m_handOn) m_handOn->AfterSample();
      CheckStreams();
      if (m_sequence <= m_lateLimit && Settle(m_sequence, index, sample)) m_released = m_sequence;
      return;
    }
    m_marks->Mark(m_sequence, sample.timeStamp);
    m_backlog.Push(m_sequence, index, sample);
    // A followed output's hand-on after the sample's mark, so that the mark sees its bytes handed on.
    if (m_handOn) m_handOn->AfterSample();
    CheckStreams();
    if (m_backlog.Full()) HandOnEverything();
    // The files hand their bytes on a block at a time: most samples release nothing.
    const uint64_t held = m_marks->HandedOnThrough();
    if (held > m_released) Release(held);
  } catch (...) {
    // No output is written to after an error, so that every file ends at the same sample.
    m_error = std::current_exception();
    m_writeFailed.store(true);
    if (m_onWriteFailed) m_onWriteFailed();
  }
}

void CSampleDrain::CheckStreams() {
  for (const SWatched& watched : m_watched) {
    if (watched.stream->good()) continue;
    const int error = errno;
    throw CHostError(EExitCode::Failure, "writing " + watched.name + " failed: " +
                                             (error != 0 ? std::generic_category().message(error) : "unknown reason"));
  }
}
