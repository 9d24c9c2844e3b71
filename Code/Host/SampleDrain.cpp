#include "SampleDrain.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include "HostError.h"

namespace {

// How long the thread rests when the queue is empty. The producers never wake it: that would make them
// wait on the thread's lock. In simulated time too the rest is long: the thread then takes the samples
// in long runs instead of right behind the producer on the same cache lines (the ring holds far more
// than 2 ms of the fastest producer).
constexpr std::chrono::milliseconds kIdleWait(2);

}  // namespace

CSampleDrain::CSampleDrain(CSampleQueue& queue, const CChannelCatalog& catalog, CAcquisitionSummary& summary,
                           std::vector<ISampleWriter*> writers, double ticksPerSecond)
    : m_queue(queue),
      m_catalog(catalog),
      m_summary(summary),
      m_writers(std::move(writers)),
      m_ticksPerSecond(ticksPerSecond) {
  m_sample.bytes.reserve(queue.SlotBytes());
}

CSampleDrain::~CSampleDrain() {
  m_abandon.store(true);
  m_producersDone.store(true);
  m_queue.Close();  // a producer waiting for room must not wait for a thread that is gone
  if (m_thread.joinable()) m_thread.join();
}

void CSampleDrain::Watch(const std::ostream& stream, std::string name) {
  m_watched.push_back({&stream, std::move(name)});
}

void CSampleDrain::Start() { m_thread = std::thread(&CSampleDrain::Run, this); }

void CSampleDrain::SetWallClock(const SWallClockReading& reading) {
  m_wallClock = reading;
  m_hasWallClock.store(true, std::memory_order_release);
}

void CSampleDrain::Finish() {
  m_producersDone.store(true);
  if (m_thread.joinable()) {
    m_thread.join();
  } else {
    while (DrainReady()) {
    }
  }
  if (m_error) std::rethrow_exception(m_error);
}

void CSampleDrain::Run() {
  while (!m_abandon.load()) {
    if (DrainReady()) continue;
    // Read before the last look at the queue: a sample queued before the producers ended is seen.
    if (m_producersDone.load()) {
      DrainReady();
      return;
    }
    std::this_thread::sleep_for(kIdleWait);
  }
}

bool CSampleDrain::DrainReady() {
  bool any = false;
  while (!m_abandon.load() && m_queue.TryPop(m_sample)) {
    any = true;
    Dispatch(m_sample);
    m_dispatched.fetch_add(1, std::memory_order_release);
  }
  return any;
}

void CSampleDrain::Dispatch(const SSample& sample) {
  const std::size_t index = m_catalog.IndexOf(sample.packetId);
  if (index == CChannelCatalog::npos) return;
  if (!m_timeBase) {
    // Without a reading (a drain that no acquisition started) the wall clock counts from 1970.
    const int64_t wallClock = m_hasWallClock.load(std::memory_order_acquire)
                                  ? CTimeBase::WallClockStartOf(m_wallClock, sample.timeStamp, m_ticksPerSecond)
                                  : 0;
    m_timeBase.reset(new CTimeBase(sample.timeStamp, m_ticksPerSecond, wallClock));
  }
  m_summary.Add(index, sample);
  m_taken.fetch_add(1, std::memory_order_relaxed);
  if (m_error) return;
  const SChannel& channel = m_catalog.Channels()[index];
  try {
    for (ISampleWriter* writer : m_writers) writer->Write(channel, sample, *m_timeBase);
    CheckStreams();
  } catch (...) {
    // No output is written to after an error, so that every file ends at the same sample; the
    // samples are still counted.
    m_error = std::current_exception();
    m_writeFailed.store(true);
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
