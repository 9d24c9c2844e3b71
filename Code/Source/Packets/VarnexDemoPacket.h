// CVarnexDemoPacket: the base of every packet (channel) of the plug-in, with the timing contract
// between a packet and its system's timer.
//
// A packet is due when its next time stamp is not later than the present. Each call of Process that
// finds it due delivers exactly one period's records, stamped with the due time, and moves the due
// time on by one period; the timer calls Process again as long as the returned due time is not later
// than the present, so a late tick delivers every overdue sample with its own time stamp.
#pragma once

#include <cstdint>

#include "Driver/HostContract.h"
#include "Driver/RegisteredCallbacks.h"

class CVarnexDemoPacket : public CQorPacket {
 public:
  CVarnexDemoPacket() = default;
  ~CVarnexDemoPacket() override;

  // Sets the due time to start; returns 0.
  virtual HRESULT BeginAcquisition(int64_t start);
  // Delivers nothing: moves the due time on by one period and returns it.
  virtual int64_t Process(int64_t now);
  // Refuses every value with E_FAIL; output channels override it.
  virtual HRESULT SetValue(uint64_t value);

  int64_t GetNextTimeStamp() const { return m_nextTimeStamp; }
  int64_t GetPeriod() const { return m_period; }

  // Whether the last PrepareAcquisition began this packet (its BeginAcquisition ran and succeeded):
  // only then does it hold the start and period of the coming acquisition. A packet never begun is
  // due at -1 with a period of 1 tick, one not reached by a prepare that failed at an earlier packet
  // at the due time of an earlier acquisition. Set and read on the host's calling thread only.
  bool IsBegunByLastPrepare() const { return m_begunByLastPrepare; }
  void SetBegunByLastPrepare(bool begun) { m_begunByLastPrepare = begun; }

 protected:
  // m_period = f / r * samplesPerPeriod, in double precision (division first), truncated toward zero;
  // f is the host's tick frequency, r the packet's sample rate. Refused with E_FAIL, m_period left as
  // it was, when r is not positive or the period would be 0 ticks (a rate above the tick frequency,
  // which no timer could catch up with) or beyond the 64-bit range.
  HRESULT DerivePeriod(double samplesPerPeriod);
  // Keeps the packet's identifier for SendRecord, so that a record costs no call into the host
  // library. Every BeginAcquisition calls it first (the identifier cannot change while the packet is
  // linked into its configuration, and a packet takes part in an acquisition only when it is).
  void CacheIdentifier() { m_packetId = GetId(); }
  // Hands one record to the host's DataCallback with the identifier cached at the last
  // BeginAcquisition, stamped with m_nextTimeStamp. Without a registered callback the record is
  // dropped. Inline: it runs once per record.
  void SendRecord(const void* bytes) const {
    const DATA_CALLBACK callback = DataCallback.load(std::memory_order_acquire);
    if (callback != nullptr) callback(m_packetId, 1, &m_nextTimeStamp, 0, bytes);
  }
  // timeStamp + ticks in 64-bit two's complement (wraps instead of overflowing).
  static int64_t AddTicks(int64_t timeStamp, int64_t ticks) {
    return static_cast<int64_t>(static_cast<uint64_t>(timeStamp) + static_cast<uint64_t>(ticks));
  }

  // The due time of the next sample in host ticks; also the time stamp delivered with it.
  int64_t m_nextTimeStamp = -1;
  // Host ticks between two samples.
  int64_t m_period = 1;

 private:
  // GetId() as it was at the last BeginAcquisition; 0 (an unlinked node's identifier) before.
  uint32_t m_packetId = 0;
  bool m_begunByLastPrepare = false;
};
