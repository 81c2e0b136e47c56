// SHA-256 made on a thread of its own while the caller goes on: the bytes
// handed to it are copied and hashed in their order, with at most a few
// megabytes waiting, and the digest waits only for what is left. A
// generation hashes its pool copy so behind the draws and the marks,
// which do not need the hash, instead of in front of them.
#pragma once

#include "sha256.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Sha256OnAThread {
    Sha256 hash;
    std::thread thread; // not joinable when none could be started: added bytes are hashed at once
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<unsigned char>> waiting; // parts handed on, not yet hashed
    std::vector<std::vector<unsigned char>> spare;  // parts hashed, for the next bytes
    std::vector<unsigned char> filling;             // the part the bytes go into now
    bool ended = false;                             // no more bytes come
    Sha256OnAThread() = default;
    Sha256OnAThread(const Sha256OnAThread&) = delete;
    Sha256OnAThread& operator=(const Sha256OnAThread&) = delete;
    ~Sha256OnAThread(); // the thread stops, whatever is left unhashed
};

// Starts the thread, which takes no signal (they stay the program's main
// thread's); the library must be available (Sha256Available).
void StartSha256OnAThread(Sha256OnAThread& hashing);
// Hands bytes on to be hashed after those before them.
void AddToSha256OnAThread(Sha256OnAThread& hashing, const void* bytes, size_t length);
// The digest of all the bytes handed on, in lower-case hex, once they are
// hashed; the thread is done then.
std::string Sha256OnAThreadHex(Sha256OnAThread& hashing);
