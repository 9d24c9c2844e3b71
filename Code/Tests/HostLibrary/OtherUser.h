// COtherUser: runs a piece of a test as a second, unprivileged user of the machine ("nobody"), in a
// child process, to try what one user leaves behind for another. Only the superuser can switch
// users; elsewhere (and on Windows) Run says why it cannot.
//
// Run forks: call it from the test's own thread, with no other thread of the test running.
#pragma once

#include <functional>
#include <string>

class COtherUser {
 public:
  // Runs what as the other user and gives back the text it returned. False, with why, when no other
  // user can be taken here, or the child did not end normally.
  static bool Run(const std::function<std::string()>& what, std::string& result, std::string& why);
  // True when Run can switch users here; otherwise why says why not.
  static bool Available(std::string& why);
  // The other user's numeric id (for files a test prepares for it); 0 when there is none.
  static unsigned Id();
};
