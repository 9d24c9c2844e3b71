/*
 * Exercises a packet channel that replays records from a binary file to the host, one record per
 * due time stamp. The file has a 4-byte header, then records made of a 4-byte length and that many
 * bytes; after the last whole record the replay goes back to offset 4. Most tests write a file in
 * a temporary directory, load a channel on it, begin an acquisition, call Process with chosen
 * times and compare what the shared host recorder received. Others cover damaged files, refused
 * names and sizes, and the release of files and buffers by a later load or the destructor.
 */
#include <fstream>

#include "DataFedTestSupport.h"

#ifndef _WIN32
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace {

using RecordFileTest = DataFedTest;

// Each text has 8 characters, the size of the record buffer in most tests. With the 4-byte length
// field a record takes 12 bytes, so the records start at offsets 4, 16 and 28 and the file ends at
// 40.
const std::vector<std::string> kThreeRecords = {"record-1", "record-2", "record-3"};

// Truncates and rewrites the file in place instead of putting a new one under its name, so a
// channel that already has it open meets the new content. A failed ASSERT here returns from this
// helper alone; the calling test goes on.
void Overwrite(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good());
}

TEST_F(RecordFileTest, TheTenTypeCodesMakeTheSameChannel) {
  TempDirectory directory;
  const auto path = directory.WriteFile("records.bin", RecordFile(kThreeRecords));
  for (uint16_t type = PACKET_TYPE_FROM_FILE_FIRST; type <= PACKET_TYPE_FROM_FILE_LAST; ++type) {
    SCOPED_TRACE(type);
    auto packet = Records(path, 8, type);
    // The fourth text is the first record again, so each type code is checked for the wrap at the
    // end of the file as well as for reading.
    EXPECT_EQ(RecordTexts(*packet, 4), (std::vector<std::string>{"record-1", "record-2", "record-3", "record-1"}));
  }
  for (uint16_t type : {uint16_t{8}, uint16_t{15}, uint16_t{26}}) {
    // The unique_ptr takes ownership, so a node created against expectation is still freed when
    // the check below fails.
    std::unique_ptr<CQorNode> none(m_periodic.CreateChildNode(NODE_KIND_PACKET, type));
    EXPECT_EQ(none, nullptr) << type;
  }
}

TEST_F(RecordFileTest, TheFortyByteExampleCyclesAndRewindsToOffsetFourAfterTheThirdRecord) {
  TempDirectory directory;
  const std::string bytes = RecordFile(kThreeRecords);
  ASSERT_EQ(bytes.size(), 40u);
  auto packet = Records(directory.WriteFile("records.bin", bytes));
  ASSERT_TRUE(packet->IsFileOpen());
  EXPECT_EQ(packet->GetRecordFileSize(), 40u);
  EXPECT_EQ(packet->GetRecordBufferSize(), 8u);
  Begin(*packet);
  EXPECT_EQ(packet->GetFilePosition(), 4u);
  // Offsets after each call. The third record ends at 28 + 12 = 40, the end of the file, and the
  // position is back at 4 when that same call returns, not at the start of the next one.
  const uint32_t positions[] = {16, 28, 4, 16, 28, 4, 16};
  for (int k = 0; k < 7; ++k) {
    Host().Clear();
    // Process returns the time at which the next record is due. The period here is 1 tick, so a
    // call at time k delivers the record stamped k and answers k + 1.
    EXPECT_EQ(packet->Process(k), k + 1);
    const std::vector<ReceivedRecord> records = Host().Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].packetId, packet->GetId());
    EXPECT_EQ(records[0].timeStamp, k);
    EXPECT_EQ(AsString(records[0].bytes), kThreeRecords[k % 3]);
    EXPECT_EQ(packet->GetFilePosition(), positions[k]) << k;
  }
}

TEST_F(RecordFileTest, ThePeriodComesFromTheRateAndARecordIsDeliveredOnlyWhenDue) {
  TempDirectory directory;
  auto packet = Records(directory.WriteFile("records.bin", RecordFile(kThreeRecords)));
  // Time is counted in thousandths of a second here: 4 records per second give a period of 1000 /
  // 4 = 250 ticks.
  packet->SetSampleRate(4.0, ET_RATE_UNIT_PER_SECOND);
  ASSERT_EQ(packet->BeginAcquisition(1000), S_OK);
  EXPECT_EQ(packet->GetPeriod(), 250);
  // Not due yet: nothing read, nothing delivered.
  EXPECT_EQ(packet->Process(999), 1000);
  EXPECT_TRUE(Host().Records().empty());
  EXPECT_EQ(packet->GetFilePosition(), 4u);
  // Due at 1000 (equality counts), then at 1250, ...
  EXPECT_EQ(packet->Process(1000), 1250);
  EXPECT_EQ(packet->Process(1100), 1250);
  // A late call delivers one record, not all that are overdue. At 1600 the first call delivers the
  // record due at 1250, the second the one due at 1500; the third finds the next due at 1750 and
  // delivers nothing. A caller that wants to catch up has to repeat the call until the returned
  // time lies in the future.
  EXPECT_EQ(packet->Process(1600), 1500);
  EXPECT_EQ(packet->Process(1600), 1750);
  EXPECT_EQ(packet->Process(1600), 1750);
  const std::vector<ReceivedRecord> records = Host().Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].timeStamp, 1000);
  EXPECT_EQ(records[1].timeStamp, 1250);
  EXPECT_EQ(records[2].timeStamp, 1500);
  // The stamps are the due times, not the time of the call: this record was fetched at 1600 and
  // carries 1500.
  EXPECT_EQ(AsString(records[2].bytes), "record-3");
}

TEST_F(RecordFileTest, ARateThatIsNotPositiveOrTooHighIsRefusedAfterTheRewind) {
  TempDirectory directory;
  auto packet = Records(directory.WriteFile("records.bin", RecordFile(kThreeRecords)));
  Samples(*packet, 2);
  EXPECT_EQ(packet->GetFilePosition(), 28u);
  // Zero is not positive, and 1000.5 per second would need a period shorter than one tick. The
  // setter accepts each of these rates; the refusal comes from BeginAcquisition.
  for (double rate : {0.0, 1000.5, 1e9}) {
    SCOPED_TRACE(rate);
    ASSERT_EQ(packet->SetSampleRate(rate, ET_RATE_UNIT_PER_SECOND), S_OK);
    EXPECT_EQ(packet->BeginAcquisition(500), E_FAIL);
    // A refused start leaves the old period and due time in place instead of taking over the start
    // time 500. The file position is the exception: it goes from 28 to 4 in the first pass,
    // because the rewind comes before the rate is examined.
    EXPECT_EQ(packet->GetPeriod(), 1);
    EXPECT_EQ(packet->GetNextTimeStamp(), 2);  // as the last delivery left it
    EXPECT_EQ(packet->GetFilePosition(), 4u);
  }
}

TEST_F(RecordFileTest, EveryAcquisitionRestartsTheReplayAtTheFirstRecord) {
  TempDirectory directory;
  auto packet = Records(directory.WriteFile("records.bin", RecordFile(kThreeRecords)));
  EXPECT_EQ(RecordTexts(*packet, 2), (std::vector<std::string>{"record-1", "record-2"}));
  // The first replay stopped at offset 28, with the third record next. Starting with record-1
  // again shows that the position is not carried over into the next acquisition.
  EXPECT_EQ(RecordTexts(*packet, 4), (std::vector<std::string>{"record-1", "record-2", "record-3", "record-1"}));
}

TEST_F(RecordFileTest, ARecordOfLengthZeroDeliversTheBufferAsThePreviousRecordLeftIt) {
  TempDirectory directory;
  // The buffer persists from record to record and across the wrap. "BBB" over eight A gives
  // "BBBAAAAA"; in the sixth sample the empty first record shows the eight B of the last one, and
  // the seventh replaces them with A.
  auto packet = Records(directory.WriteFile("records.bin", RecordFile({"", "AAAAAAAA", "", "BBB", "BBBBBBBB"})));
  // The first: the buffer as allocated, all zero. A short record replaces only its own bytes.
  EXPECT_EQ(RecordTexts(*packet, 7), (std::vector<std::string>{std::string(8, '\0'), "AAAAAAAA", "AAAAAAAA", "BBBAAAAA",
                                                                "BBBBBBBB", "BBBBBBBB", "AAAAAAAA"}));
}

TEST_F(RecordFileTest, ALongerRecordDeliversTheBuffersSizeAndTheNextIsReadFromItsPlace) {
  TempDirectory directory;
  const std::string longRecord = "0123456789abcdefghij";
  // The long record has 20 bytes: 8 are delivered and the other 12 skipped, so the next length
  // field is found where the stored length puts it. The last record is long too, which checks that
  // the skip can end exactly at the end of the file.
  auto packet = Records(directory.WriteFile("records.bin", RecordFile({longRecord, "XYZXYZXY", "12345678", longRecord})));
  EXPECT_EQ(RecordTexts(*packet, 6), (std::vector<std::string>{"01234567", "XYZXYZXY", "12345678", "01234567",
                                                                "01234567", "XYZXYZXY"}));
  // A buffer of 4 bytes: every record is longer.
  Host().SetRecordLength(4);
  auto small = Records(directory.WriteFile("small.bin", RecordFile(kThreeRecords)), 4);
  EXPECT_EQ(small->GetRecordBufferSize(), 4u);
  EXPECT_EQ(RecordTexts(*small, 4), (std::vector<std::string>{"reco", "reco", "reco", "reco"}));
  // Four records take the position through 16, 28, 4 and 16, the same as with a buffer of 8: the
  // step follows the stored length, not the buffer size.
  EXPECT_EQ(small->GetFilePosition(), 16u);
  // A buffer of 0 bytes: the records are skipped whole and delivered empty.
  auto none = Records(directory.WriteFile("none.bin", RecordFile(kThreeRecords)), 0);
  EXPECT_EQ(Samples(*none, 4).size(), 4u);
  EXPECT_EQ(none->GetFilePosition(), 16u);
}

TEST_F(RecordFileTest, AFileThatEndsInsideALengthFieldOrARecordIsTakenToEndBeforeIt) {
  TempDirectory directory;
  const std::string whole = RecordFile(kThreeRecords);
  struct Case {
    const char* name;
    std::string tail;
  };
  // Each tail follows the 40 whole bytes. In the skipped-rest case the 8-byte buffer could be
  // filled, yet the record is still incomplete. In the last case the data would start at 44, and
  // 44 + 0xFFFFFFF0 wraps to 28 in 32 bits, an offset inside the file, so the end of a record has
  // to be compared without overflow.
  const Case cases[] = {
      {"one byte of a length field", std::string(1, '\x08')},
      {"three bytes of a length field", std::string("\x08\x00\x00", 3)},
      {"a length field alone", LengthField(8)},
      {"part of a record", LengthField(8) + "rec"},
      {"a record cut one byte short", LengthField(8) + "record-"},
      {"a long record whose skipped rest is cut", LengthField(20) + "0123456789"},
      {"a length beyond any file", LengthField(0xFFFFFFFFu) + "xy"},
      {"a length that wraps 32 bits", LengthField(0xFFFFFFF0u) + "0123456789abcdef0123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto packet = Records(directory.WriteFile("cut.bin", whole + c.tail));
    // Seven samples pass the damaged end twice, after the third and the sixth record. The time
    // stamps run on without a gap, so the return to the first record costs no sample.
    const std::vector<ReceivedRecord> records = Samples(*packet, 7);
    ASSERT_EQ(records.size(), 7u);
    for (int k = 0; k < 7; ++k) {
      EXPECT_EQ(AsString(records[k].bytes), kThreeRecords[k % 3]) << k;
      EXPECT_EQ(records[k].timeStamp, k);
    }
  }
}

TEST_F(RecordFileTest, AFileWithoutAWholeRecordDeliversNothing) {
  TempDirectory directory;
  // The first two files are shorter than the header, the third has a header alone, and the rest
  // stop inside a length field or a record. The last one holds 10 data bytes, enough for the
  // buffer, but its length field asks for 100.
  const std::string cases[] = {"", "HD", "HDR!", "HDR!\x08", "HDR!" + LengthField(8) + "rec",
                               "HDR!" + LengthField(100) + "0123456789"};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    auto packet = Records(directory.WriteFile("cut.bin", bytes));
    EXPECT_TRUE(packet->IsFileOpen());
    Begin(*packet);
    // Repeated calls find no record and must still return. The due time stays 0, since it moves on
    // with a delivery, and the position is 4 even for files that have no byte there.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(packet->Process(10), CVarnexDemoPacketFromFile::kNothingDelivered);
    EXPECT_TRUE(Host().Records().empty());
    EXPECT_EQ(packet->GetNextTimeStamp(), 0);
    EXPECT_EQ(packet->GetFilePosition(), 4u);
  }
}

TEST_F(RecordFileTest, AFileShortenedDuringAReplayEndsBeforeItsCutRecord) {
  TempDirectory directory;
  const std::string whole = RecordFile(kThreeRecords);
  const auto path = directory.WriteFile("records.bin", whole);
  auto packet = Records(path);
  EXPECT_EQ(RecordTexts(*packet, 1), std::vector<std::string>{"record-1"});
  // Cut inside the second record's bytes: the replay goes back to the first.
  Overwrite(path, whole.substr(0, 22));
  std::vector<std::string> texts;
  // The second record's data starts at offset 20, so a file of 22 bytes keeps 2 of its 8 bytes.
  // The first record is then the only whole one and comes at each tick.
  for (const ReceivedRecord& record : Ticks(*packet, 3)) texts.push_back(AsString(record.bytes));
  EXPECT_EQ(texts, (std::vector<std::string>{"record-1", "record-1", "record-1"}));
  // Cut to nothing: nothing more is delivered.
  Overwrite(path, "");
  EXPECT_TRUE(Ticks(*packet, 3).empty());
  EXPECT_EQ(packet->GetFilePosition(), 4u);
}

TEST_F(RecordFileTest, ARecordCutShortDuringAReplayLeavesTheBufferAsTheLastDeliveredRecordLeftIt) {
  TempDirectory directory;
  // The empty first record shows the buffer as it stands.
  const std::string whole = RecordFile({"", "AAAAAAAA", "BBBBBBBB"});
  const auto path = directory.WriteFile("records.bin", whole);
  auto packet = Records(path);
  EXPECT_EQ(RecordTexts(*packet, 2), (std::vector<std::string>{std::string(8, '\0'), "AAAAAAAA"}));
  // Cut inside the third record: its read comes up short, and the replay goes on with the first.
  Overwrite(path, whole.substr(0, whole.size() - 3));
  std::vector<std::string> texts;
  for (const ReceivedRecord& record : Ticks(*packet, 2)) texts.push_back(AsString(record.bytes));
  // The cut leaves 5 of the third record's 8 bytes. Had the short read gone into the buffer that
  // is delivered, the empty first record would now show "BBBBBAAA". The second text is the whole
  // record of eight A.
  EXPECT_EQ(texts, (std::vector<std::string>{"AAAAAAAA", "AAAAAAAA"}));
}

TEST_F(RecordFileTest, AMissingFileOrNoParameterDeliversNothingAndBeginAcquisitionStillSucceeds) {
  TempDirectory directory;
  auto missing = Records(directory.PathOf("no-such-file.bin"));
  EXPECT_FALSE(missing->IsFileOpen());
  // A missing file still leaves the channel with its buffer, whereas a channel without a name
  // parameter gets neither file nor buffer.
  EXPECT_TRUE(missing->HasRecordBuffer());
  auto noParameter = Make<CVarnexDemoPacketFromFile>(PACKET_TYPE_FROM_FILE_LAST);
  EXPECT_EQ(noParameter->LoadParameters(0), S_OK);
  EXPECT_FALSE(noParameter->IsFileOpen());
  EXPECT_FALSE(noParameter->HasRecordBuffer());
  auto emptyName = Make<CVarnexDemoPacketFromFile>(PACKET_TYPE_FROM_FILE_FIRST);
  WriteText(*emptyName, PARAMETER_FILE_NAME, WideString());
  EXPECT_EQ(emptyName->LoadParameters(0), S_OK);
  EXPECT_FALSE(emptyName->IsFileOpen());
  for (CVarnexDemoPacketFromFile* packet : {missing.get(), noParameter.get(), emptyName.get()}) {
    packet->SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
    // A start succeeds without a file, so such a channel does not make the preparation of an
    // acquisition fail for the other packets.
    EXPECT_EQ(packet->BeginAcquisition(0), S_OK);
    for (int64_t now : {0, 1, 1000}) EXPECT_EQ(packet->Process(now), CVarnexDemoPacketFromFile::kNothingDelivered);
    EXPECT_EQ(packet->GetNextTimeStamp(), 0);
    EXPECT_EQ(packet->SetValue(1), E_FAIL);
  }
  EXPECT_TRUE(Host().Records().empty());
}

// A name of 255 characters is opened; one of 256 is refused, even though its first 255 characters
// name an existing file.
TEST_F(RecordFileTest, AFileNameOf256CharactersOrMoreIsRefusedNotCut) {
  TempDirectory directory;
  const WideString folder = ToWide(directory.Path());
  const std::size_t separator = 1;
  // Keeps the unsigned subtraction below from wrapping and leaves room for a leaf name of at least
  // 11 characters. A folder path of 40 characters, for example, gives a leaf of 255 - 40 - 1 =
  // 214.
  ASSERT_LT(folder.size() + separator + 10, 255u) << "the temporary folder's path is too long for this test";
  const std::string leaf(255 - folder.size() - separator, 'r');
  const auto path = directory.WriteFile(leaf, RecordFile(kThreeRecords));
  ASSERT_EQ(ToWide(path).size(), 255u);
  ASSERT_TRUE(std::filesystem::exists(path));

  auto fits = Records(path);
  EXPECT_TRUE(fits->IsFileOpen());
  EXPECT_EQ(RecordTexts(*fits, 1), std::vector<std::string>{"record-1"});

  for (const char* extra : {"x", "xyz0123456789"}) {
    SCOPED_TRACE(extra);
    auto refused = Make<CVarnexDemoPacketFromFile>(PACKET_TYPE_FROM_FILE_FIRST);
    refused->SetDataLength(8);
    WriteText(*refused, PARAMETER_FILE_NAME, ToWide(path) + Widen(extra));
    EXPECT_EQ(refused->LoadParameters(0), S_OK);
    EXPECT_FALSE(refused->IsFileOpen());
    // Unlike a missing file, a refused name leaves the channel without a record buffer too.
    EXPECT_FALSE(refused->HasRecordBuffer());
    EXPECT_TRUE(Samples(*refused, 3).empty());
  }
}

// The two record buffers come from the data length: above the bound, the channel is left as when
// the buffers cannot be allocated, so that a configuration cannot make a hardware step take gigabytes.
TEST_F(RecordFileTest, ADataLengthAboveTheRecordBoundIsTreatedAsMemoryThatCannotBeHad) {
  TempDirectory directory;
  const auto path = directory.WriteFile("records.bin", RecordFile(kThreeRecords));
  ASSERT_EQ(CVarnexDemoPacketFromFile::kMaxRecordBufferSize, 16u * 1024 * 1024);
  auto largest = Records(path, CVarnexDemoPacketFromFile::kMaxRecordBufferSize);
  EXPECT_TRUE(largest->IsFileOpen());
  EXPECT_EQ(largest->GetRecordBufferSize(), CVarnexDemoPacketFromFile::kMaxRecordBufferSize);
  EXPECT_EQ(RecordTexts(*largest, 1), std::vector<std::string>{"record-1"});
  largest.reset();

  // The first length is one above the bound; the other two are the first with the top bit set and
  // the largest 32-bit value, which would pass a signed comparison as negative numbers.
  for (uint32_t length : {CVarnexDemoPacketFromFile::kMaxRecordBufferSize + 1, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    auto refused = Records(path, length);
    EXPECT_FALSE(refused->IsFileOpen());
    EXPECT_FALSE(refused->HasRecordBuffer());
    EXPECT_EQ(refused->GetRecordBufferSize(), 0u);
    EXPECT_TRUE(Samples(*refused, 3).empty());
  }
}

#ifndef _WIN32
// The count includes the descriptor that the directory iterator itself holds on /proc/self/fd,
// besides those the process had before. Two counts can therefore be compared with each other, but
// a single one says nothing about the channel.
std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}
#endif

#ifdef _WIN32
// Whether the file is held open by a handle of this process: the channel opens without delete
// sharing, so an open file cannot be renamed. (On Linux the process's descriptors are counted.)
bool IsHeld(const std::filesystem::path& path) {
  const std::filesystem::path moved = path.string() + ".moved";
  std::error_code error;
  std::filesystem::rename(path, moved, error);
  // Any error counts as held, a file that does not exist included, so the path must name an
  // existing file.
  if (error) return true;
  // Puts the name back, because the test loads and checks the same files again later.
  std::filesystem::rename(moved, path);
  return false;
}
#endif

TEST_F(RecordFileTest, ALaterLoadReleasesTheFileAndBufferOfTheEarlierOne) {
  TempDirectory directory;
  const auto first = directory.WriteFile("first.bin", RecordFile({"first-01"}));
  const auto second = directory.WriteFile("second.bin", RecordFile({"second-2"}));
#ifndef _WIN32
  // Taken before the channel exists, so that later counts show what the channel alone holds.
  const std::size_t before = OpenDescriptorCount();
#endif
  auto packet = Records(first);
#ifndef _WIN32
  EXPECT_EQ(OpenDescriptorCount(), before + 1);
#else
  EXPECT_TRUE(IsHeld(first));
#endif
  EXPECT_EQ(RecordTexts(*packet, 1), std::vector<std::string>{"first-01"});

  // Another name, and a record buffer of another size.
  Host().SetRecordLength(4);
  packet->SetDataLength(4);
  WriteText(*packet, PARAMETER_FILE_NAME, ToWide(second));
  EXPECT_EQ(packet->LoadParameters(0), S_OK);
  EXPECT_EQ(packet->GetRecordBufferSize(), 4u);
#ifndef _WIN32
  // Still one more than at the start: had the second load kept the first file open, it would be
  // two.
  EXPECT_EQ(OpenDescriptorCount(), before + 1);
#else
  EXPECT_FALSE(IsHeld(first));
  EXPECT_TRUE(IsHeld(second));
#endif
  // The first 4 bytes of "second-2", which shows both the new file and the new buffer size in use.
  EXPECT_EQ(RecordTexts(*packet, 1), std::vector<std::string>{"seco"});

  // A parameter that is not text changes nothing.
  VARIANT number{};
  number.vt = VT_R8;
  number.dblVal = 3.0;
  ASSERT_EQ(packet->WriteParameter(PARAMETER_FILE_NAME, &number), S_OK);
  EXPECT_EQ(packet->LoadParameters(0), S_OK);
  EXPECT_TRUE(packet->IsFileOpen());

  // A refused name closes the earlier file and opens none.
  WriteText(*packet, PARAMETER_FILE_NAME, WideString(300, 'n'));
  EXPECT_EQ(packet->LoadParameters(0), S_OK);
  EXPECT_FALSE(packet->IsFileOpen());
#ifndef _WIN32
  EXPECT_EQ(OpenDescriptorCount(), before);
#else
  EXPECT_FALSE(IsHeld(second));
#endif

  // The destructor closes what is open.
  WriteText(*packet, PARAMETER_FILE_NAME, ToWide(first));
  EXPECT_EQ(packet->LoadParameters(0), S_OK);
  EXPECT_TRUE(packet->IsFileOpen());
  packet.reset();
#ifndef _WIN32
  EXPECT_EQ(OpenDescriptorCount(), before);
#else
  EXPECT_FALSE(IsHeld(first));
#endif
}

#ifndef _WIN32
// A read that fails on an open file. Made on Linux only (wine does not fail a read of a range that
// another handle has locked): the channel's descriptor is made to stand for /dev/null opened for
// writing only, on which read() fails, and afterwards for the file again. On both targets the
// missing file's reads fail as well (the tests above and the acquisition tests).
TEST_F(RecordFileTest, AFailingReadDeliversNothingAndTheSameRecordFollowsOnceReadsWorkAgain) {
  TempDirectory directory;
  const auto path = directory.WriteFile("records.bin", RecordFile(kThreeRecords));
  const std::size_t before = OpenDescriptorCount();
  auto packet = Records(path);
  ASSERT_EQ(OpenDescriptorCount(), before + 1);
  // The one descriptor of this process that names the record file is the channel's.
  int channelFd = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    // Descriptors such as pipes have link targets that are no real paths; the error code makes
    // equivalent return false for them instead of throwing. Files are compared by identity, so
    // another spelling of the path still matches.
    if (!error && std::filesystem::equivalent(target, path, error)) channelFd = std::stoi(entry.path().filename().string());
  }
  ASSERT_GE(channelFd, 0);
  EXPECT_EQ(RecordTexts(*packet, 1), std::vector<std::string>{"record-1"});

  // The duplicate keeps the channel's open file alive, since dup2 closes what channelFd stood for.
  // The channel goes on using the same descriptor number and does not notice the exchange.
  const int saved = ::dup(channelFd);
  const int writeOnly = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(saved, 0);
  ASSERT_GE(writeOnly, 0);
  ASSERT_EQ(::dup2(writeOnly, channelFd), channelFd);
  Host().Clear();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(packet->Process(5), CVarnexDemoPacketFromFile::kNothingDelivered);
  EXPECT_TRUE(Host().Records().empty());
  EXPECT_EQ(packet->GetNextTimeStamp(), 1);
  // A failing read is not taken for the end of the file: the position stays at the second record
  // and the due time at 1. A read that merely comes up short sends the replay back to the first
  // record instead.
  EXPECT_EQ(packet->GetFilePosition(), 16u);

  ASSERT_EQ(::dup2(saved, channelFd), channelFd);
  ::close(saved);
  ::close(writeOnly);
  // The record that could not be read is delivered under its original due time 1, although the
  // clock is at 5, and the next is due at 2. The failed calls have used up neither a record nor a
  // time stamp.
  EXPECT_EQ(packet->Process(5), 2);
  const std::vector<ReceivedRecord> records = Host().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(AsString(records[0].bytes), "record-2");
  EXPECT_EQ(records[0].timeStamp, 1);
}
#endif

}  // namespace
