// The library's static services: starting and stopping it, the trace sink, and the string tools.
#include <string>
#include <vector>

#include "HostLibraryTestSupport.h"

namespace {

// Holds the texts as converted copies, so a line can be checked after the sink call that delivered
// it has returned.
struct STraceLine {
  void* context;
  std::string source;
  std::string text;
};

// Global because the sink is a plain function. It outlives each test, so SetUp empties it.
std::vector<STraceLine> g_lines;

void QOR_CDECL CaptureTrace(void* context, const WCHAR* source, const WCHAR* text) {
  g_lines.push_back({context, U8(source), U8(text)});
}

// Traces once more from inside the sink and drops the sink: neither may deadlock.
void QOR_CDECL TraceFromInside(void* context, const WCHAR* source, const WCHAR* text) {
  // Records the outer line before tracing again, which puts "outside" ahead of "inside" in
  // g_lines.
  CaptureTrace(context, source, text);
  // The sink is swapped before the nested trace; otherwise that trace would enter this function
  // again and recurse without end.
  CQorConfiguration::SetTraceSink(&CaptureTrace, context);
  CQorConfiguration::TraceInformation(QOR_TEXT("inside"), text);
  CQorConfiguration::SetTraceSink(nullptr, nullptr);
}

// Starts each test with the library stopped and no recorded lines, and puts both the library and
// the sink back to rest afterwards, even when an ASSERT ended the test early.
class LibraryTest : public HostLibraryTest {
 protected:
  void SetUp() override {
    HostLibraryTest::SetUp();
    // Stops the library just when it runs, since a stop without a start is an error of its own.
    if (CQorNode::IsLibraryStarted()) CQorNode::ExitLibrary();
    g_lines.clear();
  }
  void TearDown() override {
    if (CQorNode::IsLibraryStarted()) CQorNode::ExitLibrary();
    // A test may pass the address of a local variable as context; clearing the sink keeps that
    // address from being used after the test.
    CQorConfiguration::SetTraceSink(nullptr, nullptr);
    HostLibraryTest::TearDown();
  }
};

TEST_F(LibraryTest, StartsOnceAndStopsOnceWithAClearResultForEveryMisuse) {
  EXPECT_FALSE(CQorNode::IsLibraryStarted());
  EXPECT_EQ(CQorNode::ExitLibrary(), QOR_E_NOT_STARTED);  // a stop without a start

  EXPECT_EQ(CQorNode::InitLibrary(QOR_TEXT("host")), S_OK);
  EXPECT_TRUE(CQorNode::IsLibraryStarted());
  // The refused second start must not disturb the first: the library still counts as started, and
  // one stop is enough to end it.
  EXPECT_EQ(CQorNode::InitLibrary(QOR_TEXT("host")), QOR_E_ALREADY_STARTED);  // a second start
  EXPECT_TRUE(CQorNode::IsLibraryStarted());

  EXPECT_EQ(CQorNode::ExitLibrary(), S_OK);
  EXPECT_FALSE(CQorNode::IsLibraryStarted());
  EXPECT_EQ(CQorNode::ExitLibrary(), QOR_E_NOT_STARTED);  // a second stop

  // It starts again after a stop; the host name may be left out.
  EXPECT_EQ(CQorNode::InitLibrary(nullptr), S_OK);
  EXPECT_EQ(CQorNode::ExitLibrary(), S_OK);
}

TEST_F(LibraryTest, FailedStartLeavesTheLibraryStopped) {
  QorTest::FailLibraryStart(true);
  EXPECT_EQ(CQorNode::InitLibrary(QOR_TEXT("host")), E_FAIL);
  EXPECT_FALSE(CQorNode::IsLibraryStarted());
  EXPECT_EQ(CQorNode::ExitLibrary(), QOR_E_NOT_STARTED);
  // The forced failure is lifted before the next start, which shows that a failed start does not
  // block a later one. TearDown stops the library that this leaves running.
  QorTest::FailLibraryStart(false);
  EXPECT_EQ(CQorNode::InitLibrary(QOR_TEXT("host")), S_OK);
}

TEST_F(LibraryTest, TraceLinesReachTheSinkInOrderAndAreDroppedWithoutOne) {
  // A line traced without a sink is not kept for later: the first one to arrive below is
  // "VarnexDemo".
  CQorConfiguration::TraceInformation(QOR_TEXT("early"), QOR_TEXT("no sink yet"));
  int context = 0;
  CQorConfiguration::SetTraceSink(&CaptureTrace, &context);
  CQorConfiguration::TraceInformation(QOR_TEXT("VarnexDemo"), QOR_TEXT("Diagnostics-Version: 01.05.00.57512"));
  CQorConfiguration::TraceInformation(Q(u8"Quelle ä").c_str(), QOR_TEXT("second"));
  CQorConfiguration::TraceInformation(nullptr, nullptr);  // null texts arrive as empty ones
  CQorConfiguration::SetTraceSink(nullptr, nullptr);
  CQorConfiguration::TraceInformation(QOR_TEXT("late"), QOR_TEXT("dropped"));

  // Five lines were traced; "early" and "late" had no sink, which leaves three.
  ASSERT_EQ(g_lines.size(), 3u);
  EXPECT_EQ(g_lines[0].context, &context);
  EXPECT_EQ(g_lines[0].source, "VarnexDemo");
  EXPECT_EQ(g_lines[0].text, "Diagnostics-Version: 01.05.00.57512");
  EXPECT_EQ(g_lines[1].source, u8"Quelle ä");
  EXPECT_EQ(g_lines[1].text, "second");
  EXPECT_EQ(g_lines[2].source, "");
  EXPECT_EQ(g_lines[2].text, "");

  g_lines.clear();
  CQorConfiguration::SetTraceSink(&TraceFromInside, &context);
  CQorConfiguration::TraceInformation(QOR_TEXT("outside"), QOR_TEXT("line"));
  CQorConfiguration::TraceInformation(QOR_TEXT("after"), QOR_TEXT("dropped"));
  // "outside" is recorded, then "inside" from within the sink. The sink has removed itself by
  // then, so "after" is dropped.
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0].source, "outside");
  EXPECT_EQ(g_lines[1].source, "inside");
}

// A destination of 8 characters in a larger buffer full of markers, to see what was written.
struct SBuffer {
  // The markers contain no terminator, so Text relies on the tested call having written one. After
  // a refused call, check with UntouchedFrom instead.
  WCHAR data[16];
  SBuffer() {
    for (WCHAR& c : data) c = '#';
  }
  std::string Text() const { return U8(data); }
  // True when nothing was written at or past limit.
  bool UntouchedFrom(uint32_t limit) const {
    // With a limit of 16 the loop has nothing to check and the result is true.
    for (uint32_t i = limit; i < 16; ++i) {
      if (data[i] != '#') return false;
    }
    return true;
  }
};

TEST(StringToolTest, CopyStringCopiesWithinTheLimit) {
  const struct {
    const char* source;
    uint32_t limit;
    int32_t result;
    const char* copied;
  } cases[] = {{"Demo", 8, 4, "Demo"},
               {"Sawtooth", 9, 8, "Sawtooth"},               // exactly fits with the terminator
               {"Sawtooth", 8, QOR_E_TRUNCATED, "Sawtoot"},  // one short: cut to limit - 1
               {"Sawtooth", 1, QOR_E_TRUNCATED, ""},
               {"", 1, 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source << " limit " << c.limit);
    SBuffer buffer;
    // The limit counts the terminator, the result does not: "Sawtooth" has 8 characters, needs a
    // limit of 9 and returns 8.
    EXPECT_EQ(CStringTool::CopyString(buffer.data, Q(c.source).c_str(), c.limit), c.result);
    EXPECT_EQ(buffer.Text(), c.copied);
    EXPECT_TRUE(buffer.UntouchedFrom(c.limit));
  }

  SBuffer buffer;
  EXPECT_EQ(CStringTool::CopyString(nullptr, QOR_TEXT("x"), 8), E_INVALIDARG);
  EXPECT_EQ(CStringTool::CopyString(buffer.data, nullptr, 8), E_INVALIDARG);
  EXPECT_EQ(CStringTool::CopyString(buffer.data, QOR_TEXT("x"), 0), E_INVALIDARG);
  // Covers the buffer from its first character, so a refused copy may not even write a terminator.
  EXPECT_TRUE(buffer.UntouchedFrom(0));

  // Within one buffer: the source moved to the start of the destination.
  WCHAR shared[16] = {'a', 'b', 'c', 'd', 'e', 0};
  // Source and destination overlap, so the copy has to run from the front. From the back, the
  // terminator would land on 'd' before that was read. The result 3 is the length of "cde".
  EXPECT_EQ(CStringTool::CopyString(shared, shared + 2, 16), 3);
  EXPECT_EQ(U8(shared), "cde");
}

TEST(StringToolTest, GetStringLengthCountsUtf16Units) {
  EXPECT_EQ(CStringTool::GetStringLength(nullptr), 0u);
  EXPECT_EQ(CStringTool::GetStringLength(QOR_TEXT("")), 0u);
  EXPECT_EQ(CStringTool::GetStringLength(QOR_TEXT("Sine")), 4u);
  // One unit for the umlaut and two for the emoji make 3, where counting characters would give 2.
  EXPECT_EQ(CStringTool::GetStringLength(Q(u8"ä😀").c_str()), 3u);  // a character beyond U+FFFF takes two
}

TEST(StringToolTest, FormatStringFillsItsOnePlaceholder) {
  const struct {
    const char* format;
    const char* argument;
    uint32_t size;
    int32_t result;
    const char* written;
  } cases[] = {{"Sine %s", "2", 16, 6, "Sine 2"},
               {"%s", "Output", 16, 6, "Output"},
               {"no placeholder", "x", 16, 14, "no placeholder"},
               {"100%% %s", "on", 16, 7, "100% on"},
               {"%s-1", "", 16, 2, "-1"},
               {"Rect %s", "12", 8, 7, "Rect 12"},  // exactly fits with the terminator
               {"Rect %s", "123", 8, QOR_E_TRUNCATED, "Rect 12"},
               {"%s", "Output", 1, QOR_E_TRUNCATED, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " with " << c.argument << " in " << c.size);
    SBuffer buffer;
    // The size includes the terminator and the result leaves it out. "Rect 12" has 7 characters
    // and fits in 8; "Rect 123" would need 9, so it is cut to 7. "100%% %s" with "on" gives 7, as
    // the doubled percent sign is written once.
    EXPECT_EQ(CStringTool::FormatString(buffer.data, c.size, Q(c.format).c_str(), Q(c.argument).c_str()), c.result);
    EXPECT_EQ(buffer.Text(), c.written);
    EXPECT_TRUE(buffer.UntouchedFrom(c.size));
  }

  // Refused, with the destination untouched: another conversion, two placeholders, a lone "%" at the
  // end, a null pointer, no room.
  const struct {
    const WCHAR* format;
    const WCHAR* argument;
    uint32_t size;
  } refused[] = {{QOR_TEXT("%d"), QOR_TEXT("x"), 16},     {QOR_TEXT("%s and %s"), QOR_TEXT("x"), 16},
                 {QOR_TEXT("50%"), QOR_TEXT("x"), 16},    {nullptr, QOR_TEXT("x"), 16},
                 {QOR_TEXT("%s"), nullptr, 16},           {QOR_TEXT("%s"), QOR_TEXT("x"), 0}};
  for (const auto& r : refused) {
    SCOPED_TRACE(U8(r.format));
    SBuffer buffer;
    // The format has to be checked to its end before anything is written: in "%s and %s" the fault
    // comes after a placeholder that could already have been filled.
    EXPECT_EQ(CStringTool::FormatString(buffer.data, r.size, r.format, r.argument), E_INVALIDARG);
    EXPECT_TRUE(buffer.UntouchedFrom(0));
  }
  // Stands apart from the table because there is no buffer whose markers could be checked.
  EXPECT_EQ(CStringTool::FormatString(nullptr, 16, QOR_TEXT("%s"), QOR_TEXT("x")), E_INVALIDARG);
}

TEST(StringToolTest, AllocStringGivesACopyThatFreeStringReleases) {
  const QorText text = Q(u8"Größe 😀");
  WCHAR* copy = CStringTool::AllocString(text.c_str());
  ASSERT_NE(copy, nullptr);
  // A different address with equal content shows a real copy, which FreeString then releases.
  EXPECT_NE(copy, text.c_str());
  EXPECT_EQ(QorText(copy), text);
  CStringTool::FreeString(copy);
  EXPECT_EQ(CStringTool::AllocString(nullptr), nullptr);
  // Freeing null must do nothing, so a caller can pass on the null result of AllocString
  // unchecked.
  CStringTool::FreeString(nullptr);
}

TEST(DataToolTest, InitMayBeCalledAnyNumberOfTimes) {
  EXPECT_EQ(CDataTool::Init(), S_OK);
  // A repeated call succeeds again, unlike a second InitLibrary, which reports
  // QOR_E_ALREADY_STARTED.
  EXPECT_EQ(CDataTool::Init(), S_OK);
}

}  // namespace
