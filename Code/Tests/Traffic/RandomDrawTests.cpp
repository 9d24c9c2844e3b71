// The random source: the standard library's rand, never seeded by the plug-in, behind the seam that
// the other traffic tests use.
#include <cstdlib>

#include "TrafficTestSupport.h"

namespace {

TEST(RandomDrawTest, ThePluginDrawsFromRandModuloTheBound) {
  ASSERT_EQ(g_randomDraw, &StandardRandomDraw);
  // The test seeds rand only to know what the plug-in's draws must be.
  std::srand(4711);
  int expected[6];
  for (int& value : expected) value = std::rand();
  std::srand(4711);
  EXPECT_EQ(DrawBelow(1000), static_cast<uint32_t>(expected[0] % 1000));
  EXPECT_EQ(DrawBelow(2), static_cast<uint32_t>(expected[1] % 2));
  EXPECT_EQ(DrawBelow(8), static_cast<uint32_t>(expected[2] % 8));
  EXPECT_EQ(DrawBelow(15), static_cast<uint32_t>(expected[3] % 15));
  EXPECT_EQ(DrawBelow(252), static_cast<uint32_t>(expected[4] % 252));
  EXPECT_EQ(StandardRandomDraw(), expected[5]);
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
