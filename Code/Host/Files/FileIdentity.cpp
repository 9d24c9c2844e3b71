#include "FileIdentity.h"

#include <filesystem>
#include <system_error>

#include "HostPlatform.h"
#include "HostText.h"
#include "RtQorApi/FileReplacement.h"

namespace {

namespace fs = std::filesystem;

// Symbolic links followed before a path counts as a loop (Linux's own limit).
constexpr int kMaxLinks = 40;

constexpr const char* kStandardOutput = "-";

fs::path Followed(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(current, error))) return current;
    const fs::path target = fs::read_symlink(current, error);
    if (error) return current;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current;
}

// An existing file is left to the system to follow (some links, those of /proc, name no path); a
// link to nothing is followed here to the path where the file would be made.
fs::path PathOf(const std::string& text) {
  const fs::path path = fs::u8path(text);
  std::error_code error;
  return fs::exists(path, error) ? path : Followed(path);
}

bool SameExisting(const fs::path& a, const fs::path& b) { return CHostPlatform::SameFile(a.u8string(), b.u8string()); }

// Two paths where nothing is yet: the same name in the same folder.
bool SameNewFile(const fs::path& a, const fs::path& b) {
  if (!CHostPlatform::SameName(a.filename().u8string(), b.filename().u8string())) return false;
  const fs::path folderA = a.parent_path().empty() ? fs::path(".") : a.parent_path();
  const fs::path folderB = b.parent_path().empty() ? fs::path(".") : b.parent_path();
  if (SameExisting(folderA, folderB)) return true;
  // Folders that do not exist either: by their spelling.
  std::error_code error;
  return fs::absolute(folderA, error).lexically_normal() == fs::absolute(folderB, error).lexically_normal();
}

}  // namespace

bool CFileIdentity::Same(const std::string& a, const std::string& b) {
  if (a == kStandardOutput && b == kStandardOutput) return true;
  if (a == kStandardOutput || b == kStandardOutput) return CHostPlatform::IsStandardOutput(a == kStandardOutput ? b : a);
  const fs::path pathA = PathOf(a);
  const fs::path pathB = PathOf(b);
  std::error_code error;
  const bool existsA = fs::exists(pathA, error);
  const bool existsB = fs::exists(pathB, error);
  if (existsA && existsB) return SameExisting(pathA, pathB);
  if (existsA || existsB) return false;
  return SameNewFile(pathA, pathB);
}

std::string CFileIdentity::FollowLinks(const std::string& path) {
  const fs::path followed = Followed(fs::u8path(path));
  std::error_code error;
  if (!fs::exists(followed, error)) return followed.u8string();
  const fs::path real = fs::canonical(followed, error);
  return error ? followed.u8string() : real.u8string();
}

bool CFileIdentity::IsTemporaryNameOf(const std::string& path, const std::string& file) {
  const fs::path candidate = fs::u8path(path);
  const fs::path target = fs::u8path(FollowLinks(file));
  const CHostText::String name = CHostText::FromUtf8(candidate.filename().u8string());
  const CHostText::String fileName = CHostText::FromUtf8(target.filename().u8string());
  if (!CFileReplacement::IsTemporaryNameOf(name.c_str(), fileName.c_str())) return false;
  const fs::path folderA = candidate.parent_path().empty() ? fs::path(".") : candidate.parent_path();
  const fs::path folderB = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  return SameExisting(folderA, folderB);
}
