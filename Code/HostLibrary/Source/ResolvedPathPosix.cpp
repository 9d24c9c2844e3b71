// CResolvedPath on POSIX systems: openat from folder to folder, never following a link the kernel
// would follow on its own; links are read with readlinkat and their components taken in their place.
#ifndef _WIN32

#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "ResolvedPath.h"
#include "RtQorApi/FileReplacement.h"
#include "TestSeams.h"

namespace {

// Symbolic links followed before a path counts as a loop (Linux's own limit).
constexpr int kMaxLinks = 40;
// A folder that is swapped for a link between its look and its opening is looked at again, this often.
constexpr int kMaxRetries = 8;
// The file system type of /proc, whose links (/proc/self/fd/N) only the kernel can follow.
constexpr long kProcFileSystem = 0x9fa0;

std::string SystemMessage(int code) { return std::generic_category().message(code); }

SNodeStatus::EKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return SNodeStatus::EKind::File;
  if (S_ISDIR(mode)) return SNodeStatus::EKind::Folder;
  if (S_ISFIFO(mode)) return SNodeStatus::EKind::Fifo;
  if (S_ISCHR(mode)) return SNodeStatus::EKind::CharacterDevice;
  if (S_ISBLK(mode)) return SNodeStatus::EKind::BlockDevice;
  if (S_ISSOCK(mode)) return SNodeStatus::EKind::Socket;
  if (S_ISLNK(mode)) return SNodeStatus::EKind::Link;
  return SNodeStatus::EKind::Other;
}

SNodeStatus StatusOf(const struct stat& st) {
  SNodeStatus status;
  status.kind = KindOf(st.st_mode);
  status.device = static_cast<uint64_t>(st.st_dev);
  status.inode = static_cast<uint64_t>(st.st_ino);
  status.owner = static_cast<uint32_t>(st.st_uid);
  status.group = static_cast<uint32_t>(st.st_gid);
  status.mode = static_cast<uint32_t>(st.st_mode & 07777);
  status.links = static_cast<uint32_t>(st.st_nlink);
  status.size = static_cast<uint64_t>(st.st_size);
  status.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return status;
}

// The components of path in order, empty ones (from "//") dropped.
void Split(const std::string& path, std::deque<std::string>& into, bool atFront) {
  std::deque<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    const std::size_t slash = path.find('/', begin);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
    if (slash == std::string::npos) break;
    begin = slash + 1;
  }
  if (atFront) {
    into.insert(into.begin(), parts.begin(), parts.end());
  } else {
    into.insert(into.end(), parts.begin(), parts.end());
  }
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder text one level up, as far as the text tells ("a/b" to "a"; ".." stays a component).
std::string Parent(const std::string& folder) {
  if (folder.empty() || folder == "." ) return "..";
  if (folder == "/") return "/";
  const std::size_t slash = folder.find_last_of('/');
  const std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (last == "..") return folder + "/..";
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : folder.substr(0, slash);
}

std::string Shown(const std::string& folder) { return folder.empty() ? "." : folder; }

int OpenFolder(int at, const char* name, bool follow) {
  int fd;
  do {
    fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool InProc(int folder) {
  struct statfs fs {};
  return ::fstatfs(folder, &fs) == 0 && static_cast<long>(fs.f_type) == kProcFileSystem;
}

bool ReadLink(int folder, const std::string& name, std::string& target) {
  target.assign(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder, name.c_str(), &target[0], target.size());
  if (length < 0) return false;
  target.resize(static_cast<std::size_t>(length));
  return true;
}

}  // namespace

void CResolvedPath::CloseFolder(intptr_t folder) { ::close(static_cast<int>(folder)); }

QorString CResolvedPath::TextOf(const QorString& name) const {
  return CTextCodec::FromUtf8(Joined(CTextCodec::ToUtf8(m_folderText), CTextCodec::ToUtf8(name)));
}

HRESULT CResolvedPath::Resolve(const QorString& path) {
  Reset();
  m_problem.clear();
  m_missingFolder = false;
  const std::string given = CTextCodec::ToUtf8(path);
  auto fail = [this](HRESULT code, const std::string& why) {
    Reset();
    m_problem = why;
    return code;
  };
  if (given.empty()) return fail(QOR_E_FILE, "no file name");
  if (given.size() >= PATH_MAX) {
    return fail(QOR_E_FILE, SystemMessage(ENAMETOOLONG) + " (the path is " + std::to_string(given.size()) +
                                " bytes long, and the system takes paths below " + std::to_string(PATH_MAX) + ")");
  }
  const bool absolute = given[0] == '/';
  // A slash at the end names a folder: a file there is "Not a directory", as the system says.
  const bool folderMeant = given.size() > 1 && given.back() == '/';
  int folder = OpenFolder(AT_FDCWD, absolute ? "/" : ".", true);
  if (folder < 0) return fail(QOR_E_FILE, SystemMessage(errno) + " (opening the folder " + std::string(absolute ? "/" : ".") + ")");
  std::string folderText = absolute ? "/" : "";
  std::deque<std::string> rest;
  Split(given, rest, false);
  if (rest.empty()) rest.push_back(".");
  int hops = 0;
  int retries = 0;
  bool kernelFollows = false;
  // A link of /proc to a regular file is followed by its text, which must lead to the file the kernel
  // opened.
  SNodeStatus expected;
  auto replaceFolder = [&folder](int next) {
    ::close(folder);
    folder = next;
  };
  for (;;) {
    const std::string part = rest.front();
    rest.pop_front();
    const bool last = rest.empty();
    kernelFollows = false;
    struct stat st {};
    if (::fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error == ENOENT && last && !folderMeant) {
        // Nothing at the last name yet: a new file is made there.
        m_name = CTextCodec::FromUtf8(part);
        m_status = SNodeStatus{};
        break;
      }
      ::close(folder);
      if (error == ENOENT && !last) {
        m_missingFolder = true;
        return fail(QOR_E_FILE, "the folder " + Joined(folderText, part) + " does not exist");
      }
      return fail(QOR_E_FILE, SystemMessage(error) + " (" + Joined(folderText, part) + (folderMeant && last ? "/" : "") + ")");
    }
    if (S_ISLNK(st.st_mode)) {
      if (++hops > kMaxLinks) {
        ::close(folder);
        return fail(QOR_E_FILE, SystemMessage(ELOOP));
      }
      const std::string linkText = Joined(folderText, part);
      if (InProc(folder)) {
        // The kernel's own link: it alone can follow it.
        const int opened = ::openat(folder, part.c_str(), O_PATH | O_CLOEXEC);
        struct stat at {};
        if (opened < 0 || ::fstat(opened, &at) != 0) {
          const int error = errno;
          if (opened >= 0) ::close(opened);
          ::close(folder);
          return fail(QOR_E_FILE, SystemMessage(error) + " (following " + linkText + ")");
        }
        std::string target;
        if (S_ISDIR(at.st_mode) && !last) {
          replaceFolder(opened);
          folderText = linkText;
          continue;
        }
        if (S_ISREG(at.st_mode) && ReadLink(folder, part, target) && !target.empty() && target[0] == '/') {
          // A file with a name of its own: that name is resolved, and must lead to the same file.
          ::close(opened);
          expected = StatusOf(at);
          replaceFolder(OpenFolder(AT_FDCWD, "/", true));
          folderText = "/";
          Split(target, rest, true);
          continue;
        }
        ::close(opened);
        if (!last) {
          ::close(folder);
          return fail(QOR_E_FILE, SystemMessage(ENOTDIR) + " (" + linkText + ")");
        }
        // A pipe, a socket, a terminal: opened by the kernel through the link.
        st = at;
        kernelFollows = true;
      } else {
        struct stat shared {};
        if (::fstat(folder, &shared) == 0 && (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0 &&
            st.st_uid != shared.st_uid && st.st_uid != ::geteuid()) {
          ::close(folder);
          return fail(QOR_E_LINK_REFUSED, "it is a symbolic link of another user (uid " + std::to_string(st.st_uid) +
                                              ") in the shared folder " + Shown(folderText) + ", which is not followed");
        }
        std::string target;
        if (!ReadLink(folder, part, target)) {
          const int error = errno;
          ::close(folder);
          return fail(QOR_E_FILE, "the symbolic link " + linkText + " cannot be read: " + SystemMessage(error));
        }
        // The text read must be that of the link whose owner was looked at: one swapped in between is
        // looked at again.
        struct stat again {};
        if (::fstatat(folder, part.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_ino != st.st_ino ||
            again.st_dev != st.st_dev || again.st_ctim.tv_sec != st.st_ctim.tv_sec ||
            again.st_ctim.tv_nsec != st.st_ctim.tv_nsec) {
          if (++retries >= kMaxRetries) {
            ::close(folder);
            return fail(QOR_E_FILE, "the symbolic link " + linkText + " keeps changing");
          }
          --hops;
          rest.push_front(part);
          continue;
        }
        if (target.empty()) {
          ::close(folder);
          return fail(QOR_E_FILE, SystemMessage(ENOENT) + " (the symbolic link " + linkText + " is empty)");
        }
        if (target[0] == '/') {
          replaceFolder(OpenFolder(AT_FDCWD, "/", true));
          folderText = "/";
          if (folder < 0) return fail(QOR_E_FILE, SystemMessage(errno) + " (opening the folder /)");
        }
        Split(target, rest, true);
        if (rest.empty()) rest.push_back(".");
        continue;
      }
    }
    if (!last) {
      if (!S_ISDIR(st.st_mode)) {
        ::close(folder);
        return fail(QOR_E_FILE, SystemMessage(ENOTDIR) + " (" + Joined(folderText, part) + ")");
      }
      const int next = OpenFolder(folder, part.c_str(), false);
      if (next < 0 && (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) && ++retries < kMaxRetries) {
        // Swapped for something else since the look: looked at again.
        rest.push_front(part);
        continue;
      }
      if (next < 0) {
        const int error = errno;
        ::close(folder);
        return fail(QOR_E_FILE, SystemMessage(error) + " (entering the folder " + Joined(folderText, part) + ")");
      }
      replaceFolder(next);
      folderText = part == ".." ? Parent(folderText) : part == "." ? folderText : Joined(folderText, part);
      continue;
    }
    if (folderMeant && !S_ISDIR(st.st_mode)) {
      ::close(folder);
      return fail(QOR_E_FILE, SystemMessage(ENOTDIR) + " (" + Joined(folderText, part) + ")");
    }
    m_status = StatusOf(st);
    m_name = CTextCodec::FromUtf8(part);
    break;
  }
  m_kernelFollows = kernelFollows;
  if (expected.Exists() && !expected.SameNode(m_status)) {
    ::close(folder);
    return fail(QOR_E_FILE, "the file that the link names is not where its name says (it was moved or removed)");
  }
  struct stat own {};
  if (::fstat(folder, &own) == 0) {
    m_folderShared = (own.st_mode & S_ISVTX) != 0 && (own.st_mode & S_IWOTH) != 0;
    m_folderSticky = (own.st_mode & S_ISVTX) != 0;
    m_folderOwner = static_cast<uint32_t>(own.st_uid);
  }
  m_folder = folder;
  m_folderText = CTextCodec::FromUtf8(folderText);
  QorInternal::AfterResolution(Text());
  return S_OK;
}

bool CResolvedPath::StatName(const QorString& name, SNodeStatus& status, std::string& why) const {
  status = SNodeStatus{};
  struct stat st {};
  if (::fstatat(static_cast<int>(m_folder), CTextCodec::ToUtf8(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    why = SystemMessage(errno);
    return false;
  }
  status = StatusOf(st);
  return true;
}

bool CResolvedPath::StatOpen(intptr_t handle, SNodeStatus& status) {
  struct stat st {};
  if (::fstat(static_cast<int>(handle), &st) != 0) return false;
  status = StatusOf(st);
  return true;
}

#endif
