// SHA-256 made on a thread of its own while the caller goes on: the bytes
// handed to it are copied and hashed in their order, with at most a few
// megabytes waiting, and the digest waits only for what is left. A
// generation hashes its pool copy so behind the draws and the marks,
// which do not need the hash, instead of in front of them. Bytes the caller
// has just written to a file may be handed on as their place in it, which
// the thread reads back: a gigabyte of rows then costs their maker nothing,
// where copying them, or hashing the buffer they were made in while the
// next rows are made in it, costs it as much as a tenth of the making.
#pragma once

#include "sha256.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// Bytes handed on: a part copied, or those of a file from begin to end.
struct Sha256Part {
    std::vector<unsigned char> bytes;
    int file = -1;
    off_t begin = 0, end = 0;
};

struct Sha256OnAThread {
    Sha256 hash;
    std::thread thread; // not joinable when none could be started: added bytes are hashed at once
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Sha256Part> waiting;                // parts handed on, not yet hashed
    std::vector<std::vector<unsigned char>> spare; // parts hashed, for the next bytes
    std::vector<unsigned char> filling;            // the part the bytes go into now
    std::vector<unsigned char> read;               // the bytes of a file read back
    int readError = 0;  // why a file's bytes could not be read back, 0 when they were
    bool ended = false; // no more bytes come
    Sha256OnAThread() = default;
    Sha256OnAThread(const Sha256OnAThread&) = delete;
    Sha256OnAThread& operator=(const Sha256OnAThread&) = delete;
    ~Sha256OnAThread(); // the thread stops, whatever is left unhashed
};

// Starts the thread, which takes no signal (they stay the program's main
// thread's), for a new digest: also once the one before is made or its
// hashing stopped. The library must be available (Sha256Available).
void StartSha256OnAThread(Sha256OnAThread& hashing);
// Hands bytes on to be hashed after those before them.
void AddToSha256OnAThread(Sha256OnAThread& hashing, const void* bytes, size_t length);
// Hands on the bytes of an open file (readable) from begin to end, which are
// read back to be hashed after those before them; the file stays open
// until the digest is made or the hashing stopped.
void AddFileBytesToSha256OnAThread(Sha256OnAThread& hashing, int file, off_t begin, off_t end);
// The digest of all the bytes handed on, in lower-case hex, once they are
// hashed; the thread is done then. "" with errno set when bytes of a file
// could not be read back.
std::string Sha256OnAThreadHex(Sha256OnAThread& hashing);
// Stops the thread, whatever is left unhashed (as the hashing's end does):
// before a file whose bytes it reads is closed.
void StopSha256OnAThread(Sha256OnAThread& hashing);
