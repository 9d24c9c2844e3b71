// TargetRand: the Windows runtime's rand on both builds. Under wine the win32 build runs the
// runtime's own rand, so the literals below (the generator x <- x * 214013 + 2531011 mod 2^32,
// value (x >> 16) & 0x7FFF, from x = 1) check the native replay against the real runtime.
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "Platform/TargetRandom.h"

namespace {

// The first draws of a fresh thread, and the 1000th.
constexpr std::array<int, 12> kFirstDraws = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464, 5705, 28145};
constexpr int kThousandthDraw = 12249;

struct SDraws {
  std::vector<int> first;
  int thousandth = 0;
};

SDraws DrawOnAFreshThread() {
  SDraws draws;
  std::thread thread([&draws] {
    for (std::size_t i = 0; i < kFirstDraws.size(); ++i) draws.first.push_back(TargetRand());
    for (std::size_t i = kFirstDraws.size(); i < 999; ++i) TargetRand();
    draws.thousandth = TargetRand();
  });
  thread.join();
  return draws;
}

TEST(TargetRandTest, EveryNewThreadDrawsTheRuntimeSequenceFromItsStart) {
  const std::vector<int> expected(kFirstDraws.begin(), kFirstDraws.end());
  for (int round = 0; round < 2; ++round) {  // the second thread starts afresh too
    const SDraws draws = DrawOnAFreshThread();
    EXPECT_EQ(expected, draws.first) << "round " << round;
    EXPECT_EQ(kThousandthDraw, draws.thousandth) << "round " << round;
  }
}

TEST(TargetRandTest, ThreadsDrawFromStatesOfTheirOwn) {
  // A thread draws three values, another thread starts and draws meanwhile, then the first goes on
  // with its fourth: neither moved the other's state.
  std::vector<int> first;
  int other = -1;
  std::thread outer([&] {
    for (int i = 0; i < 3; ++i) first.push_back(TargetRand());
    std::thread inner([&other] { other = TargetRand(); });
    inner.join();
    first.push_back(TargetRand());
  });
  outer.join();
  EXPECT_EQ((std::vector<int>{kFirstDraws[0], kFirstDraws[1], kFirstDraws[2], kFirstDraws[3]}), first);
  EXPECT_EQ(kFirstDraws[0], other);
}

}  // namespace
