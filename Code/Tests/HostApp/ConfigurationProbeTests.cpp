// What counts as a configuration, which no output replaces: a JSON object with a top-level "format"
// member anywhere in it; nothing else, however much it looks like one.
#include <gtest/gtest.h>

#include <string>

#include "ConfigurationProbe.h"

namespace {

TEST(ConfigurationProbeTest, FindsTheTopLevelFormatMemberWhereverItStands) {
  const std::string late = "{\"systems\":[" + std::string(100000, ' ') + "],\"format\":\"RtQorConfiguration\"}";
  struct {
    const char* name;
    std::string bytes;
    bool configuration;
  } cases[] = {
      {"as qorhost new writes it", R"({"format":"RtQorConfiguration","version":1,"systems":[]})", true},
      {"after 100 kB of other members", late, true},
      {"with a byte-order mark and spaces", "\xEF\xBB\xBF \n{ \"format\" : 1 }", true},
      {"only in a nested object", R"({"systems":[{"format":"x"}],"version":1})", false},
      {"only inside a string", R"({"note":"\"format\": here","version":1})", false},
      {"as a value, not a member", R"({"kind":"format","version":1})", false},
      {"an escaped name", R"({"form\u0061t":1})", false},
      {"an array at the top", R"([{"format":1}])", false},
      {"a CSV", "time_s,ticks,channel,name,value\n", false},
      {"an object that ends first", R"({"a":1} {"format":1})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CConfigurationProbe::HoldsTopLevelFormat(c.bytes), c.configuration) << c.name;
  }
}

}  // namespace
