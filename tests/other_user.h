// A second user, for the tests of files that another user put beside the
// employee file or may change there. Made with useradd when the tests run
// as root, once for the test program, and removed again at its end.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

struct OtherUser {
    std::string name; // "" when none could be made
    uid_t uid = 0;
    gid_t gid = 0;
    std::string whyNot; // when none could be made: why, for GTEST_SKIP
};

// The second user, made at the first call.
const OtherUser& TheOtherUser();

// Runs code in a child process as the second user (its own group only),
// in the current directory; the child's exit code (0 when the code
// returns, 99 when it could not become the user).
int AsOtherUser(const std::function<void()>& code);
