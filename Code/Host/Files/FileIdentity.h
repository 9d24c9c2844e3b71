// CFileIdentity: whether two paths lead to one file, whatever symbolic links, hard links, "." and
// ".." or spellings lie between: an existing file is known by what the system says it is (device
// and inode, volume and file index on Windows), a path where nothing is yet by its folder's identity
// and its name. "-" is standard output, which a path to it (/dev/stdout) also names.
//
// Stateless; asks the file system each time, so the answer is that of the moment.
#pragma once

#include <string>

class CFileIdentity {
 public:
  // a, b: UTF-8 paths or "-".
  static bool Same(const std::string& a, const std::string& b);
  // The path with every symbolic link at its end followed (a chain of them, relative ones from the
  // link's folder), whether or not the file they lead to exists; a loop is left where it stands.
  static std::string FollowLinks(const std::string& path);
  // True when path lies in the folder of file (after links) under a name that CFileReplacement takes
  // for a temporary file of file ("<file>.save-<12 hex digits>.tmp").
  static bool IsTemporaryNameOf(const std::string& path, const std::string& file);
};
