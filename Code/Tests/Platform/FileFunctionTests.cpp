// The file functions as the record-file channel uses them. Each expectation is what Windows does; the
// POSIX implementation must give the same.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Platform/WinApi.h"

#ifndef _WIN32
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>

#  include <chrono>
#  include <future>
#endif

namespace {

// A file name as each side of the test needs it: UTF-16 for CreateFileW, and what the writer below
// opens with (UTF-16 on Windows, UTF-8 elsewhere).
struct TestFileName {
  const WCHAR* wide;
#ifdef _WIN32
  const wchar_t* native;
#else
  const char* native;
#endif
};

#ifdef _WIN32
#  define TEST_FILE_NAME(text) TestFileName{L##text, L##text}
#else
#  define TEST_FILE_NAME(text) TestFileName{u##text, text}
#endif

// Creates (truncates) a file and appends to it while it stays open, allowing others to read and
// write it: the other program of the sharing case. Removes the file at the end.
class FileWriter {
 public:
  explicit FileWriter(const TestFileName& name) : m_name(name) {
#ifdef _WIN32
    m_handle = ::CreateFileW(name.native, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    m_fd = ::open(name.native, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
  }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter() {
#ifdef _WIN32
    if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
    ::DeleteFileW(m_name.native);
#else
    if (m_fd >= 0) ::close(m_fd);
    ::unlink(m_name.native);
#endif
  }

  bool IsOpen() const {
#ifdef _WIN32
    return m_handle != INVALID_HANDLE_VALUE;
#else
    return m_fd >= 0;
#endif
  }

  bool Append(const std::string& bytes) {
#ifdef _WIN32
    DWORD written = 0;
    return ::WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
#else
    return ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
#endif
  }

 private:
  TestFileName m_name;
#ifdef _WIN32
  HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
  int m_fd = -1;
#endif
};

// Closes a handle of the functions under test at the end of a case.
class ReadHandle {
 public:
  explicit ReadHandle(const WCHAR* name)
      : m_handle(CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;
  ~ReadHandle() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  }
  HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

std::string Read(HANDLE handle, DWORD count, BOOL* result = nullptr) {
  char buffer[64] = {};
  DWORD got = 0xDEADBEEF;
  const BOOL ok = ReadFile(handle, buffer, count, &got, nullptr);
  if (result != nullptr) *result = ok;
  return ok ? std::string(buffer, got) : std::string("<failed>");
}

const TestFileName kDigits = TEST_FILE_NAME("PlatformTests-digits.bin");

class FileFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_writer.IsOpen());
    ASSERT_TRUE(m_writer.Append("0123456789"));
  }
  FileWriter m_writer{kDigits};
};

TEST(FileFunctionsOpen, MissingFileGivesTheInvalidHandle) {
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(QOR_TEXT("PlatformTests-no-such-file.bin"), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(QOR_TEXT("PlatformTests-no-such-folder/file.bin"), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

#ifndef _WIN32
// CreateFileW does not wait. A FIFO that no program writes opens at once (and holds no bytes); the
// test gives the open a generous bound and, past it, opens the writer itself so as not to hang.
TEST(FileFunctionsOpen, AFifoWithoutAWriterOpensWithoutWaitingForOne) {
  const char* const path = "PlatformTests-fifo";
  ::unlink(path);
  ASSERT_EQ(::mkfifo(path, 0600), 0);
  auto open = std::async(std::launch::async, [] {
    return CreateFileW(QOR_TEXT("PlatformTests-fifo"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  });
  const bool opened = open.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  int writer = -1;
  if (!opened) writer = ::open(path, O_WRONLY | O_CLOEXEC);
  const HANDLE file = open.get();
  EXPECT_TRUE(opened) << "the open waited for a writer";
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  if (file != INVALID_HANDLE_VALUE) {
    EXPECT_EQ(GetFileSize(file, nullptr), 0u);
    CloseHandle(file);
  }
  if (writer >= 0) ::close(writer);
  ::unlink(path);
}
#endif

TEST(FileFunctionsOpen, NonAsciiNameIsFound) {
  // Two-byte, three-byte and four-byte (surrogate pair) characters in UTF-16.
  const TestFileName name = TEST_FILE_NAME("PlatformTests-\u00e4\u20ac\U0001F600.bin");
  FileWriter writer(name);
  ASSERT_TRUE(writer.IsOpen());
  ASSERT_TRUE(writer.Append("xyz"));
  ReadHandle file(name.wide);
  ASSERT_NE(INVALID_HANDLE_VALUE, file.Get());
  EXPECT_EQ("xyz", Read(file.Get(), 3));
}

TEST_F(FileFunctions, ReadsInOrderAndShortAtTheEnd) {
  ReadHandle file(kDigits.wide);
  ASSERT_NE(INVALID_HANDLE_VALUE, file.Get());
  EXPECT_EQ("0123", Read(file.Get(), 4));
  EXPECT_EQ("4567", Read(file.Get(), 4));
  BOOL ok = FALSE;
  EXPECT_EQ("89", Read(file.Get(), 4, &ok));  // fewer bytes at the end: still success
  EXPECT_TRUE(ok);
  EXPECT_EQ("", Read(file.Get(), 4, &ok));  // at the end: success with nothing read
  EXPECT_TRUE(ok);
}

TEST_F(FileFunctions, SizeIsTheLowPartAndTheHighPartWhenAsked) {
  ReadHandle file(kDigits.wide);
  ASSERT_NE(INVALID_HANDLE_VALUE, file.Get());
  EXPECT_EQ(10u, GetFileSize(file.Get(), nullptr));
  DWORD high = 0xFFFFFFFF;
  EXPECT_EQ(10u, GetFileSize(file.Get(), &high));
  EXPECT_EQ(0u, high);
}

TEST_F(FileFunctions, SetFilePointerMovesAsAsked) {
  struct Move {
    DWORD method;
    LONG distance;
    DWORD position;  // the result; INVALID_SET_FILE_POINTER for a refused move
    const char* next;  // what a read of 2 bytes then gives
  };
  // Applied in order to one handle: FILE_CURRENT cases depend on the previous position. A refused
  // move leaves the pointer where it was.
  const Move moves[] = {
      {FILE_BEGIN, 4, 4, "45"},
      {FILE_CURRENT, 1, 7, "78"},   // from 6, after the read
      {FILE_CURRENT, -6, 3, "34"},  // from 9
      {FILE_END, -1, 9, "9"},
      {FILE_END, 0, 10, ""},
      {FILE_BEGIN, 25, 25, ""},  // past the end is allowed; reads give nothing
      {FILE_BEGIN, -1, INVALID_SET_FILE_POINTER, ""},  // still at 25
      {FILE_END, -11, INVALID_SET_FILE_POINTER, ""},
      {FILE_BEGIN, 0, 0, "01"},
      {FILE_CURRENT, -3, INVALID_SET_FILE_POINTER, "23"},
  };
  ReadHandle file(kDigits.wide);
  ASSERT_NE(INVALID_HANDLE_VALUE, file.Get());
  for (const Move& move : moves) {
    SCOPED_TRACE(::testing::Message() << "method " << move.method << ", distance " << move.distance);
    EXPECT_EQ(move.position, SetFilePointer(file.Get(), move.distance, nullptr, move.method));
    EXPECT_EQ(move.next, Read(file.Get(), 2));
  }
}

TEST_F(FileFunctions, SetFilePointerWithHighPart) {
  ReadHandle file(kDigits.wide);
  ASSERT_NE(INVALID_HANDLE_VALUE, file.Get());
  LONG high = 0;
  EXPECT_EQ(7u, SetFilePointer(file.Get(), 7, &high, FILE_BEGIN));
  EXPECT_EQ(0, high);
  EXPECT_EQ("78", Read(file.Get(), 2));
  // The two halves make one signed 64-bit distance: -2 from the end.
  high = -1;
  EXPECT_EQ(8u, SetFilePointer(file.Get(), -2, &high, FILE_END));
  EXPECT_EQ(0, high);
  EXPECT_EQ("89", Read(file.Get(), 2));
}

TEST_F(FileFunctions, SeesWhatAnotherHandleWritesMeanwhile) {
  // The writer keeps the file open for writing; the reader's sharing allows that.
  ReadHandle file(kDigits.wide);
  ASSERT_NE(INVALID_HANDLE_VALUE, file.Get());
  EXPECT_EQ("0123456789", Read(file.Get(), 20));
  ASSERT_TRUE(m_writer.Append("abcdef"));
  EXPECT_EQ(16u, GetFileSize(file.Get(), nullptr));
  EXPECT_EQ("abcdef", Read(file.Get(), 20));
  EXPECT_EQ(4u, SetFilePointer(file.Get(), 4, nullptr, FILE_BEGIN));
  EXPECT_EQ("456789ab", Read(file.Get(), 8));
}

TEST_F(FileFunctions, TwoHandlesHaveTheirOwnPosition) {
  ReadHandle first(kDigits.wide);
  ReadHandle second(kDigits.wide);
  ASSERT_NE(INVALID_HANDLE_VALUE, first.Get());
  ASSERT_NE(INVALID_HANDLE_VALUE, second.Get());
  EXPECT_EQ("012", Read(first.Get(), 3));
  EXPECT_EQ("0", Read(second.Get(), 1));
  EXPECT_EQ("34", Read(first.Get(), 2));
}

TEST(FileFunctionsInvalidHandle, EveryFunctionFails) {
  char buffer[4];
  DWORD got = 0xDEADBEEF;
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(INVALID_HANDLE_VALUE, 4, nullptr, FILE_BEGIN));
  EXPECT_EQ(INVALID_FILE_SIZE, GetFileSize(INVALID_HANDLE_VALUE, nullptr));
  EXPECT_FALSE(CloseHandle(nullptr));
}

}  // namespace
