#include "sha256_on_a_thread.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Bytes gathered before they are handed on, and the most parts waiting:
// 2 MB at most, of which each handing on costs a lock and a wake-up. Bytes
// of a file take no memory while they wait: the thread may fall further
// behind in them.
constexpr size_t PartBytes = 512 << 10;
constexpr size_t MostWaiting = 4;
constexpr size_t MostFileBytesWaiting = 64 << 20;
// Bytes of a file read back at a time.
constexpr size_t ReadBytes = 1 << 20;

// Reads back and hashes the file bytes of a part; false, readError set,
// when they cannot be read.
bool HashFileBytes(Sha256OnAThread& hashing, const Sha256Part& part) {
    if (hashing.read.size() < ReadBytes) hashing.read.resize(ReadBytes);
    for (off_t at = part.begin; at < part.end;) {
        const auto wanted = static_cast<size_t>(std::min<off_t>(part.end - at, ReadBytes));
        const ssize_t got = pread(part.file, hashing.read.data(), wanted, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            hashing.readError = got < 0 ? errno : EIO;
            return false;
        }
        AddToSha256(hashing.hash, hashing.read.data(), static_cast<size_t>(got));
        at += got;
    }
    return true;
}

// Hashes a part, unless bytes before it could not be read back.
void HashPart(Sha256OnAThread& hashing, const Sha256Part& part) {
    if (hashing.readError != 0) return;
    if (part.file < 0)
        AddToSha256(hashing.hash, part.bytes.data(), part.bytes.size());
    else
        (void)HashFileBytes(hashing, part);
}

// How many bytes of files wait.
off_t FileBytesWaiting(const Sha256OnAThread& hashing) {
    off_t bytes = 0;
    for (const Sha256Part& part : hashing.waiting)
        bytes += part.end - part.begin;
    return bytes;
}

void HashWaitingParts(Sha256OnAThread& hashing) {
    std::unique_lock<std::mutex> held(hashing.lock);
    for (;;) {
        hashing.changed.wait(held, [&] { return !hashing.waiting.empty() || hashing.ended; });
        if (hashing.waiting.empty()) return;
        Sha256Part part = std::move(hashing.waiting.front());
        hashing.waiting.pop_front();
        held.unlock();
        hashing.changed.notify_all(); // room for the next part
        HashPart(hashing, part);
        part.bytes.clear();
        held.lock();
        if (part.file < 0) hashing.spare.push_back(std::move(part.bytes));
    }
}

// Hands a part on to the thread, waiting while it has too many of its kind;
// without a thread it is hashed here.
void HandOnPart(Sha256OnAThread& hashing, Sha256Part part) {
    if (!hashing.thread.joinable()) {
        HashPart(hashing, part);
        return;
    }
    std::unique_lock<std::mutex> held(hashing.lock);
    hashing.changed.wait(held, [&] {
        return part.file < 0 ? hashing.waiting.size() < MostWaiting
                             : FileBytesWaiting(hashing) < static_cast<off_t>(MostFileBytesWaiting);
    });
    hashing.waiting.push_back(std::move(part));
    held.unlock();
    hashing.changed.notify_all();
}

// Hands the part being filled on.
void HandOn(Sha256OnAThread& hashing) {
    if (hashing.filling.empty()) return;
    if (!hashing.thread.joinable()) {
        AddToSha256(hashing.hash, hashing.filling.data(), hashing.filling.size());
        hashing.filling.clear();
        return;
    }
    std::unique_lock<std::mutex> held(hashing.lock);
    hashing.changed.wait(held, [&] { return hashing.waiting.size() < MostWaiting; });
    hashing.waiting.push_back({std::move(hashing.filling)});
    hashing.filling.clear();
    if (!hashing.spare.empty()) {
        hashing.filling = std::move(hashing.spare.back());
        hashing.spare.pop_back();
    }
    held.unlock();
    hashing.changed.notify_all();
}

void EndThread(Sha256OnAThread& hashing) {
    if (!hashing.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> held(hashing.lock);
        hashing.ended = true;
    }
    hashing.changed.notify_all();
    hashing.thread.join();
}

} // namespace

Sha256OnAThread::~Sha256OnAThread() { StopSha256OnAThread(*this); }

void StopSha256OnAThread(Sha256OnAThread& hashing) {
    {
        // What is left is not wanted: the thread only finishes its part.
        std::lock_guard<std::mutex> held(hashing.lock);
        hashing.waiting.clear();
    }
    EndThread(hashing);
}

void StartSha256OnAThread(Sha256OnAThread& hashing) {
    // A hashing done before may start again: a run's generations chain one
    // after the other on one.
    EndThread(hashing);
    hashing.hash = Sha256();
    hashing.waiting.clear();
    hashing.filling.clear();
    hashing.readError = 0;
    hashing.ended = false;
    hashing.filling.reserve(PartBytes);
    // The thread starts with every signal blocked, and keeps them so.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        hashing.thread = std::thread(HashWaitingParts, std::ref(hashing));
    } catch (const std::system_error&) {
        // Hashed on the caller's thread instead, as the bytes come.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void AddToSha256OnAThread(Sha256OnAThread& hashing, const void* bytes, size_t length) {
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        if (hashing.filling.capacity() < PartBytes) hashing.filling.reserve(PartBytes);
        const size_t taken = std::min(length, PartBytes - hashing.filling.size());
        hashing.filling.insert(hashing.filling.end(), from, from + taken);
        from += taken;
        length -= taken;
        if (hashing.filling.size() == PartBytes) HandOn(hashing);
    }
}

void AddFileBytesToSha256OnAThread(Sha256OnAThread& hashing, int file, off_t begin, off_t end) {
    HandOn(hashing); // the bytes copied before these
    HandOnPart(hashing, {{}, file, begin, end});
}

std::string Sha256OnAThreadHex(Sha256OnAThread& hashing) {
    HandOn(hashing);
    EndThread(hashing);
    if (hashing.readError != 0) {
        errno = hashing.readError;
        return "";
    }
    return Sha256Hex(hashing.hash);
}
