// Samples of the generators as the host receives them, against values written here, on every
// target. The host's clock of 1e7 ticks per second; starts from 0 to 1.3e17 ticks (about 412 years,
// where a host's clock that counts from 1601 stands) and beyond 2^53, odd rates.
//
// The sawtooth's values are its rule in IEEE double arithmetic, each sum rounded to a double
// before it is compared with the end: they must match to the bit. The sine's are the exact value of
// amplitude * sin(t / f) (t / f the rounded quotient of the due time and the tick frequency), taken
// at 3000 bits and kept as the nearest double plus the rest; the channel must be within 1 unit in the
// last place of it (the amplitudes are powers of two, so the product adds no rounding).
#include <array>
#include <cstdio>
#include <string>

#include "PacketTestSupport.h"
#include "Packets/PacketParameters.h"
#include "Packets/VarnexDemoPacketSawtooth.h"
#include "Packets/VarnexDemoPacketSine.h"
#include "UnitsInTheLastPlace.h"

namespace {

constexpr double kHostTicksPerSecond = 1e7;
constexpr int kSamplesPerRow = 8;

struct SSawtoothRow {
  const char* name;
  double rate;
  int64_t start;
  double startValue;
  double increment;
  double endValue;
  int64_t period;
  std::array<double, kSamplesPerRow> values;
};

constexpr SSawtoothRow SawtoothRow(const char* name, double rate, int64_t start, double startValue, double increment,
                                   double endValue, int64_t period, std::array<double, kSamplesPerRow> values) {
  return {name, rate, start, startValue, increment, endValue, period, values};
}

constexpr SSawtoothRow kSawtoothRows[] = {
    SawtoothRow("ends at one: the rounded sum is compared",
                /*rate=*/1000.0, /*start=*/0,
                /*startValue=*/0x1.fffffffffffffp-1, /*increment=*/0x1.8000000000000p-53,
                /*endValue=*/0x1.0000000000000p+0, /*period=*/10000,
                {0x1.0000000000000p+0, 0x1.fffffffffffffp-1, 0x1.0000000000000p+0, 0x1.fffffffffffffp-1,
                 0x1.0000000000000p+0, 0x1.fffffffffffffp-1, 0x1.0000000000000p+0, 0x1.fffffffffffffp-1}),
    SawtoothRow("tenths that do not sum exactly",
                /*rate=*/3.0, /*start=*/130000000000000000,
                /*startValue=*/0.0, /*increment=*/0x1.999999999999ap-4,
                /*endValue=*/0x1.0000000000000p-1, /*period=*/3333333,
                {0x1.999999999999ap-4, 0x1.999999999999ap-3, 0x1.3333333333334p-2, 0x1.999999999999ap-2,
                 0x1.0000000000000p-1, 0.0, 0x1.999999999999ap-4, 0x1.999999999999ap-3}),
    SawtoothRow("an increment rounded up in every sum",
                /*rate=*/0.0001, /*start=*/9007199254740993,
                /*startValue=*/0x1.0000000000000p+0, /*increment=*/0x1.0000000000001p-53,
                /*endValue=*/0x1.0000000000005p+0, /*period=*/100000000000,
                {0x1.0000000000001p+0, 0x1.0000000000002p+0, 0x1.0000000000003p+0, 0x1.0000000000004p+0,
                 0x1.0000000000005p+0, 0x1.0000000000000p+0, 0x1.0000000000001p+0, 0x1.0000000000002p+0}),
    SawtoothRow("huge values that overflow past the end",
                /*rate=*/7.3, /*start=*/123456789,
                /*startValue=*/0x1.c7b1f3cac7433p+1022, /*increment=*/0x1.005419221015dp+1022,
                /*endValue=*/0x1.fffffffffffffp+1023, /*period=*/1369863,
                {0x1.640306766bac8p+1023, 0x1.e42d130773b76p+1023, 0x1.c7b1f3cac7433p+1022, 0x1.640306766bac8p+1023,
                 0x1.e42d130773b76p+1023, 0x1.c7b1f3cac7433p+1022, 0x1.640306766bac8p+1023, 0x1.e42d130773b76p+1023}),
    SawtoothRow("subnormal steps",
                /*rate=*/999.9, /*start=*/4503599627370497,
                /*startValue=*/0.0, /*increment=*/0x0.0000000000001p-1022,
                /*endValue=*/0x0.0000000000004p-1022, /*period=*/10001,
                {0x0.0000000000001p-1022, 0x0.0000000000002p-1022, 0x0.0000000000003p-1022, 0x0.0000000000004p-1022,
                 0.0, 0x0.0000000000001p-1022, 0x0.0000000000002p-1022, 0x0.0000000000003p-1022}),
    SawtoothRow("a falling ramp of subnormals",
                /*rate=*/1.0, /*start=*/1,
                /*startValue=*/0x0.012688b70e62bp-1022, /*increment=*/0x0.00585c36eab73p-1022,
                /*endValue=*/0.0, /*period=*/10000000,
                {0x0.00ce2c8023ab8p-1022, 0x0.0075d04938f45p-1022, 0x0.001d74124e3d2p-1022, 0x0.012688b70e62bp-1022,
                 0x0.00ce2c8023ab8p-1022, 0x0.0075d04938f45p-1022, 0x0.001d74124e3d2p-1022, 0x0.012688b70e62bp-1022}),
    SawtoothRow("a falling ramp of thirds",
                /*rate=*/0.3, /*start=*/99999999999999999,
                /*startValue=*/0x1.0000000000000p+0, /*increment=*/0x1.5555555555555p-2,
                /*endValue=*/-0x1.0000000000000p+0, /*period=*/33333333,
                {0x1.5555555555556p-1, 0x1.5555555555557p-2, 0x1.0000000000000p-53, -0x1.5555555555553p-2,
                 -0x1.5555555555554p-1, -0x1.ffffffffffffep-1, 0x1.0000000000000p+0, 0x1.5555555555556p-1}),
};

struct SSineRow {
  const char* name;
  double rate;
  int64_t start;
  double amplitude;
  int64_t period;
  std::array<SExactValue, kSamplesPerRow> values;
};

constexpr SSineRow SineRow(const char* name, double rate, int64_t start, double amplitude, int64_t period,
                           std::array<SExactValue, kSamplesPerRow> values) {
  return {name, rate, start, amplitude, period, values};
}

constexpr SSineRow kSineRows[] = {
    SineRow("from the start of the clock", /*rate=*/1000.0, /*start=*/0, /*amplitude=*/1.0, /*period=*/10000,
            {{{0.0, 0.0},
              {0x1.0624da5218a62p-10, 0x1.ac761c3704423p-68},
              {0x1.0624d1bb12d61p-9, 0x1.17b518d7d5378p-63},
              {0x1.8937251f0e492p-9, -0x1.0b537e61d653fp-64},
              {0x1.0624af5efd464p-8, -0x1.b4caa10bda7b3p-63},
              {0x1.47adbb006a986p-8, 0x1.5915e2b0adcc7p-62},
              {0x1.8936b1284f039p-8, 0x1.9ca3b70c4cf0cp-62},
              {0x1.cabf8d8b2bd8ap-8, 0x1.89d157632e7c4p-62}}}),
    SineRow("from 2^52 ticks", /*rate=*/1000.0, /*start=*/4503599627370496, /*amplitude=*/-4.0, /*period=*/10000,
            {{{-0x1.ff0bcc5f7a51fp+1, 0x1.a36f74bdcbc0ep-53},
              {-0x1.ff13bb05c4919p+1, 0x1.285042873f8a3p-53},
              {-0x1.ff1b880e96f0ap+1, -0x1.e7b70664ee698p-54},
              {-0x1.ff233398abd42p+1, -0x1.9e7eaab73ed1dp-53},
              {-0x1.ff2abda3828e3p+1, -0x1.e5c281ef85feep-54},
              {-0x1.ff32262e9ca2ep+1, -0x1.4b4e9d57f6ec6p-53},
              {-0x1.ff396d55a9f29p+1, 0x1.1ceb0b73869f3p-53},
              {-0x1.ff4092df5530dp+1, 0x1.b5fb969aec854p-53}}}),
    SineRow("beyond 2^53 ticks at an odd rate",
            /*rate=*/3.0, /*start=*/9007199254740993, /*amplitude=*/0.5, /*period=*/3333333,
            {{{0x1.f2e5f69b6d142p-5, -0x1.d069e3d31509dp-65},
              {-0x1.ad631d0ad4a93p-4, 0x1.7cede53e9edb6p-60},
              {-0x1.093d08b3fb4fcp-2, -0x1.04465869b9a6dp-56},
              {-0x1.89ee4eb0c275cp-2, -0x1.6c2c80cdd572ep-59},
              {-0x1.df41d26bf5e5fp-2, 0x1.4a9d31355528ap-56},
              {-0x1.ffd2e5fe54527p-2, -0x1.b7619024cc4f3p-56},
              {-0x1.e80bbaf1aadfbp-2, 0x1.736067adad00ap-57},
              {-0x1.9a8a708ab8b9ap-2, 0x1.a329e9b2068cfp-58}}}),
    SineRow("from 1.3e17 ticks at an odd rate",
            /*rate=*/7.3, /*start=*/130000000000000000, /*amplitude=*/1.0, /*period=*/1369863,
            {{{0x1.e15633c2af6b9p-1, 0x1.d5c0ae50c3287p-55},
              {0x1.f4a90cdb9ad56p-1, -0x1.7ef4887956457p-56},
              {0x1.fe9a91e25cae3p-1, 0x1.8d724def9d7a8p-56},
              {0x1.fefaff7ec11fcp-1, 0x1.af4472f2bc51ep-56},
              {0x1.f5c89494d2c23p-1, 0x1.abc13113f290dp-55},
              {0x1.e32f6dc67d720p-1, -0x1.1059a4b49da07p-58},
              {0x1.c788a20d8efc4p-1, -0x1.9350d66aaf352p-58},
              {0x1.a359043ee0f30p-1, -0x1.ed02dde28e421p-56}}}),
    SineRow("from 1.3e17 ticks, one sample in 3 hours",
            /*rate=*/0.0001, /*start=*/130000000000000123, /*amplitude=*/2.0, /*period=*/100000000000,
            {{{0x1.e156cc778d5c9p+0, 0x1.b6a102aee1cdfp-55},
              {-0x1.ffa51a8fb8c4fp+0, 0x1.bf5b23b2f9625p-54},
              {0x1.ecfdec6818e0ep+0, -0x1.b1b8903f76b6ep-56},
              {-0x1.ab2a30f98fa19p+0, 0x1.2aaf1ef0949b3p-57},
              {0x1.40766fe79964bp+0, 0x1.87beaf2c4900fp-57},
              {-0x1.6e30f87c0b825p-1, -0x1.b0d49d62d1ab4p-55},
              {0x1.c355704cf1ab9p-4, 0x1.29fa243d1d596p-58},
              {0x1.02c19ed096966p-1, 0x1.5c349fb27da3bp-55}}}),
    SineRow("near a multiple of pi/2", /*rate=*/1000.0, /*start=*/1570796296795, /*amplitude=*/1.0, /*period=*/10000,
            {{{-0x1.8936cc3dd7a2bp-9, -0x1.57c6d1da8b09cp-63},
              {-0x1.062478f15aec9p-9, -0x1.560e2179fdfe1p-65},
              {-0x1.062428edb1fc8p-10, 0x1.b56a677185660p-64},
              {0x1.636aa3b3ec9e2p-27, -0x1.d059f8c0ee43bp-82},
              {0x1.06258bd84a0f2p-10, 0x1.152b8636ce1a9p-64},
              {0x1.06252aa6957bap-9, 0x1.a37f7d23f6d20p-65},
              {0x1.89377df2f5142p-9, 0x1.e85b235e44763p-63},
              {0x1.0624dbbd1fda0p-8, -0x1.825d287a3629bp-63}}}),
    SineRow("near 2^63 ticks", /*rate=*/999.9, /*start=*/9200000000000000000, /*amplitude=*/1.0, /*period=*/10001,
            {{{-0x1.15b357277d6c1p-2, -0x1.7e84ad1514787p-56},
              {-0x1.16a9b685fc6b2p-2, 0x1.6553e51daee1fp-56},
              {-0x1.17beccfe1959dp-2, -0x1.a7c4de24f4660p-56},
              {-0x1.189640f3c3968p-2, -0x1.2c3d161ec2d8fp-56},
              {-0x1.19ab3005e5d84p-2, 0x1.b36b2380e7475p-56},
              {-0x1.1aa1472971000p-2, 0x1.7ee456371b0f6p-56},
              {-0x1.1b974ca2e7ccbp-2, -0x1.371675bb03422p-58},
              {-0x1.1c8d4062e9e6ep-2, 0x1.0882f59c2508ep-56}}}),
};

std::string Hex(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

class SampleTableTest : public PacketTest {
 protected:
  void SetUp() override {
    PacketTest::SetUp();
    QorTest::SetTimeStampFrequency(kHostTicksPerSecond);
  }

  // Begins the packet at start and takes kSamplesPerRow samples, each at its due time; checks that
  // they are stamped one period apart from the start.
  std::vector<ReceivedRecord> Run(CVarnexDemoPacketNumber& packet, double rate, int64_t start, int64_t period) {
    packet.SetSampleRate(rate, ET_RATE_UNIT_PER_SECOND);
    EXPECT_EQ(packet.BeginAcquisition(start), S_OK);
    EXPECT_EQ(packet.GetPeriod(), period);
    Host().Clear();
    for (int k = 0; k < kSamplesPerRow; ++k) packet.Process(packet.GetNextTimeStamp());
    const std::vector<ReceivedRecord> records = Host().Records();
    EXPECT_EQ(records.size(), static_cast<std::size_t>(kSamplesPerRow));
    for (std::size_t k = 0; k < records.size(); ++k) {
      EXPECT_EQ(records[k].timeStamp, start + static_cast<int64_t>(k) * period) << "sample " << k;
    }
    return records;
  }
};

TEST_F(SampleTableTest, SawtoothSamplesAreTheRoundedSumsToTheBit) {
  for (const SSawtoothRow& row : kSawtoothRows) {
    SCOPED_TRACE(row.name);
    auto sawtooth = Periodic<CVarnexDemoPacketSawtooth>(PACKET_TYPE_SAWTOOTH);
    WriteDouble(*sawtooth, PARAMETER_START_VALUE, row.startValue);
    WriteDouble(*sawtooth, PARAMETER_INCREMENT, row.increment);
    WriteDouble(*sawtooth, PARAMETER_END_VALUE, row.endValue);
    sawtooth->LoadParameters(0);
    const std::vector<ReceivedRecord> records = Run(*sawtooth, row.rate, row.start, row.period);
    for (std::size_t k = 0; k < records.size(); ++k) {
      EXPECT_EQ(BitsOfDouble(records[k].AsDouble()), BitsOfDouble(row.values[k]))
          << "sample " << k << ": " << Hex(records[k].AsDouble()) << " instead of " << Hex(row.values[k]);
    }
  }
}

TEST_F(SampleTableTest, SineSamplesAreWithinOneUnitInTheLastPlaceOfTheExactValue) {
  for (const SSineRow& row : kSineRows) {
    SCOPED_TRACE(row.name);
    auto sine = Periodic<CVarnexDemoPacketSine>(PACKET_TYPE_SINE);
    WriteDouble(*sine, PARAMETER_AMPLITUDE, row.amplitude);
    sine->LoadParameters(0);
    const std::vector<ReceivedRecord> records = Run(*sine, row.rate, row.start, row.period);
    for (std::size_t k = 0; k < records.size(); ++k) {
      EXPECT_LE(UnitsInTheLastPlaceFrom(records[k].AsDouble(), row.values[k]), 1.0)
          << "sample " << k << ": " << Hex(records[k].AsDouble()) << " for " << Hex(row.values[k].high);
    }
  }
}

}  // namespace
