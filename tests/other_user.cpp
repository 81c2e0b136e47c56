/*
 * Creates a temporary system account with useradd and runs test code under it in forked children.
 * The first request makes the account, keeps the result in state shared by the whole file and
 * registers its removal at exit; later requests get that same result. The account is requested
 * before the fork, so the parent keeps it and the child inherits it.
 */
#include "other_user.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

OtherUser made;
pid_t maker = 0; // the process that made the user, and only it removes it

void RemoveTheOtherUser() {
    // A forked child inherits the exit handler, and one ending through exit must not delete the
    // account its parent still uses.
    if (made.name.empty() || getpid() != maker) return;
    std::string command = "userdel " + made.name + " >/dev/null 2>&1";
    for (int attempt = 0; attempt < 20 && std::system(command.c_str()) != 0; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

OtherUser MakeOtherUser() {
    OtherUser user;
    if (geteuid() != 0) {
        user.whyNot = "a second user can be made only when the tests run as root";
        return user;
    }
    if (std::system("command -v useradd >/dev/null 2>&1") != 0) {
        user.whyNot = "useradd is not installed, so no second user can be made";
        return user;
    }
    // A name of this test program's own: test programs run side by side.
    std::string name = "kvtest" + std::to_string(getpid());
    std::string command =
        "useradd --system --no-create-home --user-group --shell /usr/sbin/nologin " + name +
        " >/dev/null 2>&1";
    // Another useradd may hold the password file's lock for a moment.
    bool added = false;
    for (int attempt = 0; attempt < 30 && !added; ++attempt) {
        added = std::system(command.c_str()) == 0;
        if (!added) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const struct passwd* entry = added ? getpwnam(name.c_str()) : nullptr;
    if (!entry) {
        user.whyNot = "useradd could not make the second user " + name;
        return user;
    }
    user.name = name;
    user.uid = entry->pw_uid;
    user.gid = entry->pw_gid;
    return user;
}

} // namespace

const OtherUser& TheOtherUser() {
    static bool tried = false;
    if (!tried) {
        // A failed attempt counts too: it is not repeated, and its reason stays in whyNot.
        tried = true;
        made = MakeOtherUser();
        maker = getpid();
        std::atexit(RemoveTheOtherUser);
    }
    return made;
}

int AsOtherUser(const std::function<void()>& code) {
    const OtherUser& user = TheOtherUser();
    pid_t child = fork();
    if (child == 0) {
        // The groups change before the user id, because after setuid gives up root they no longer
        // can.
        if (user.name.empty() || setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 ||
            setuid(user.uid) != 0)
            _exit(99);
        code();
        // _exit skips the exit handlers and the unflushed stdio buffers copied from the parent.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
