/*
 * Forks a child that drops from the superuser to the "nobody" account, calls the given function
 * there and sends its text back through a pipe. Run first asks Available, so both the rights and
 * the account are checked before anything is forked. The parent reads to end of file, then reaps
 * the child, and counts exit code 0 as success. The Windows branch refuses with a reason.
 */
#include "OtherUser.h"

#ifdef _WIN32

bool COtherUser::Available(std::string& why) {
  why = "a second user cannot be taken on Windows here";
  return false;
}

bool COtherUser::Run(const std::function<std::string()>&, std::string&, std::string& why) { return Available(why); }

unsigned COtherUser::Id() { return 0; }

#else

#  include <grp.h>
#  include <pwd.h>
#  include <sys/wait.h>
#  include <unistd.h>

namespace {

constexpr const char* kUser = "nobody";

const passwd* Entry() { return ::getpwnam(kUser); }

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

bool COtherUser::Available(std::string& why) {
  if (::geteuid() != 0) {
    why = "only the superuser can act as a second user, and this test runs as uid " + std::to_string(::geteuid());
    return false;
  }
  if (Entry() == nullptr) {
    why = std::string("there is no user ") + kUser + " here";
    return false;
  }
  return true;
}

unsigned COtherUser::Id() {
  const passwd* entry = Entry();
  return entry != nullptr ? static_cast<unsigned>(entry->pw_uid) : 0;
}

bool COtherUser::Run(const std::function<std::string()>& what, std::string& result, std::string& why) {
  if (!Available(why)) return false;
  const uid_t uid = Entry()->pw_uid;
  const gid_t gid = Entry()->pw_gid;
  int channel[2];
  if (::pipe(channel) != 0) {
    why = "no pipe to the child";
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    int code = 2;
    // Groups go first, then the gid, then the uid: after setuid the child no longer has the right
    // to change the other two.
    if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
      // An exception must not unwind into the child's copy of the test runner, so it becomes exit
      // code 3.
      try {
        WriteAll(channel[1], what());
        code = 0;
      } catch (...) {
        code = 3;
      }
    }
    ::close(channel[1]);
    ::_exit(code);
  }
  ::close(channel[1]);
  result.clear();
  char buffer[4096];
  // Read before waiting: a text larger than the pipe holds would block the child in write while
  // the parent waited for its exit.
  for (;;) {
    const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "the child as user " + std::string(kUser) + " did not end normally";
    return false;
  }
  return true;
}

#endif
