/*
 * Starts a program with its output going to two files and collects its exit code, once with the
 * Windows API and once with POSIX calls. The constructor opens both files, starts the child and
 * keeps what identifies the process in SHandle; Wait blocks until the child ends and stores the
 * code, which later calls return. The destructor goes through Wait too, so leaving the object's
 * scope blocks until the child is done.
 */
#include "ChildProcess.h"

#include <memory>
#include <stdexcept>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <errno.h>
#  include <fcntl.h>
#  include <signal.h>
#  include <spawn.h>
#  include <sys/wait.h>
#  include <unistd.h>
// POSIX leaves this declaration to the program; it is used to give the child the parent's
// environment.
extern char** environ;
#endif

#ifdef _WIN32

namespace {

// The length of -1 makes the call count the terminating null as well, so "ab" asks for 3
// characters and the resize takes the last one off. A failed conversion, which reports 0, gives an
// empty string.
std::wstring Wide(const std::string& text) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 1u, L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(wide.size() - 1);
  return wide;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal to the parser unless a quote follows them: one before a quote
    // becomes three, two for itself and one for the quote.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows these, so they are doubled; otherwise an argument ending in a
  // backslash would escape it.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

using CHandle = std::unique_ptr<void, decltype(&::CloseHandle)>;

CHandle OpenForChild(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path.u8string());
  return CHandle(file, &::CloseHandle);
}

}  // namespace

struct CChildProcess::SHandle {
  PROCESS_INFORMATION process{};
};

CChildProcess::CChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& outFile, const std::filesystem::path& errFile)
    : m_handle(new SHandle) {
  std::wstring commandLine = Quoted(Wide(program));
  for (const std::string& argument : arguments) commandLine += L" " + Quoted(Wide(argument));
  // Both handles close when the constructor ends, also by an exception; the child keeps its own
  // inherited copies.
  const CHandle out = OpenForChild(outFile);
  const CHandle err = OpenForChild(errFile);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out.get();
  startup.hStdError = err.get();
  // With no application name, the program is looked for first in the folder of the running test.
  const BOOL started = ::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &m_handle->process);
  // A throw here leaves the destructor unrun, so there is no wait on a process that never started.
  if (!started) {
    throw std::runtime_error("cannot start " + program + " (Windows error " + std::to_string(::GetLastError()) + ")");
  }
}

CChildProcess::~CChildProcess() {
  Wait();
  ::CloseHandle(m_handle->process.hThread);
  ::CloseHandle(m_handle->process.hProcess);
}

int CChildProcess::Wait() {
  if (m_waited) return m_exitCode;
  ::WaitForSingleObject(m_handle->process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(m_handle->process.hProcess, &code);
  m_waited = true;
  m_exitCode = static_cast<int>(code);
  return m_exitCode;
}

// Interrupt and Signal do nothing in this branch, so a caller asks here before relying on either.
bool CChildProcess::CanInterrupt() { return false; }

void CChildProcess::Interrupt() {}

void CChildProcess::Signal(int) {}

#else

struct CChildProcess::SHandle {
  pid_t pid = -1;
};

CChildProcess::CChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& outFile, const std::filesystem::path& errFile)
    : m_handle(new SHandle) {
  std::vector<std::string> texts = {program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into texts, so texts has to be complete before the first is taken: a later
  // insertion could move the strings.
  for (std::string& text : texts) argv.push_back(&text[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn takes program as a path, without searching PATH, and returns the error number
  // instead of setting errno.
  const int failed = posix_spawn(&m_handle->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    throw std::runtime_error("cannot start " + program + " (error " + std::to_string(failed) + ")");
  }
}

CChildProcess::~CChildProcess() { Wait(); }

int CChildProcess::Wait() {
  if (m_waited) return m_exitCode;
  int status = 0;
  // A signal handled by this process can break off the wait, which then starts again.
  while (waitpid(m_handle->pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_waited = true;
  // A child ended by a signal reports 128 plus the signal's number, as shells do: SIGTERM, 15,
  // gives 143.
  m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m_exitCode;
}

bool CChildProcess::CanInterrupt() { return true; }

// The pid stands for this child only until Wait has reaped it; afterwards the system may give it
// to another process.
void CChildProcess::Interrupt() { kill(m_handle->pid, SIGINT); }

void CChildProcess::Signal(int signalNumber) { kill(m_handle->pid, signalNumber); }

#endif
