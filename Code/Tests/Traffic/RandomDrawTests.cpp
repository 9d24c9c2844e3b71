// The random source: the target's rand (the Windows runtime's generator on both builds), never
// seeded by the plug-in, behind the seam that the other traffic tests use.
#include <thread>

#include "TrafficTestSupport.h"

namespace {

TEST(RandomDrawTest, ThePluginDrawsFromTheTargetsRandModuloTheBound) {
  ASSERT_EQ(g_randomDraw, &StandardRandomDraw);
  // A fresh thread's state is the runtime's start: 41, 18467, 6334, 26500, 19169, 15724.
  uint32_t draws[5] = {};
  int last = 0;
  std::thread fresh([&] {
    draws[0] = DrawBelow(1000);
    draws[1] = DrawBelow(2);
    draws[2] = DrawBelow(8);
    draws[3] = DrawBelow(15);
    draws[4] = DrawBelow(252);
    last = StandardRandomDraw();
  });
  fresh.join();
  EXPECT_EQ(41u, draws[0]);
  EXPECT_EQ(18467u % 2, draws[1]);
  EXPECT_EQ(6334u % 8, draws[2]);
  EXPECT_EQ(26500u % 15, draws[3]);
  EXPECT_EQ(19169u % 252, draws[4]);
  EXPECT_EQ(15724, last);
}

TEST(RandomDrawTest, TheSeamReplacesTheDraw) {
  ScriptedDraws::Install();
  ScriptedDraws::Push({1234, 7});
  EXPECT_EQ(DrawBelow(1000), 234u);
  EXPECT_EQ(DrawBelow(2), 1u);
  EXPECT_EQ(ScriptedDraws::Taken(), 2u);
  ScriptedDraws::Uninstall();
  EXPECT_EQ(g_randomDraw, &StandardRandomDraw);
}

}  // namespace
