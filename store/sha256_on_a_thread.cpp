#include "sha256_on_a_thread.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <system_error>
#include <utility>

namespace {

// Bytes gathered before they are handed on, and the most parts waiting:
// 2 MB at most, of which each handing on costs a lock and a wake-up.
constexpr size_t PartBytes = 512 << 10;
constexpr size_t MostWaiting = 4;

void HashWaitingParts(Sha256OnAThread& hashing) {
    std::unique_lock<std::mutex> held(hashing.lock);
    for (;;) {
        hashing.changed.wait(held, [&] { return !hashing.waiting.empty() || hashing.ended; });
        if (hashing.waiting.empty()) return;
        std::vector<unsigned char> part = std::move(hashing.waiting.front());
        hashing.waiting.pop_front();
        held.unlock();
        hashing.changed.notify_all(); // room for the next part
        AddToSha256(hashing.hash, part.data(), part.size());
        part.clear();
        held.lock();
        hashing.spare.push_back(std::move(part));
    }
}

// Hands the part being filled on to the thread, waiting while it has too
// many; without a thread it is hashed here.
void HandOn(Sha256OnAThread& hashing) {
    if (hashing.filling.empty()) return;
    if (!hashing.thread.joinable()) {
        AddToSha256(hashing.hash, hashing.filling.data(), hashing.filling.size());
        hashing.filling.clear();
        return;
    }
    std::unique_lock<std::mutex> held(hashing.lock);
    hashing.changed.wait(held, [&] { return hashing.waiting.size() < MostWaiting; });
    hashing.waiting.push_back(std::move(hashing.filling));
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

Sha256OnAThread::~Sha256OnAThread() {
    {
        // What is left is not wanted: the thread only finishes its part.
        std::lock_guard<std::mutex> held(lock);
        waiting.clear();
    }
    EndThread(*this);
}

void StartSha256OnAThread(Sha256OnAThread& hashing) {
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

std::string Sha256OnAThreadHex(Sha256OnAThread& hashing) {
    HandOn(hashing);
    EndThread(hashing);
    return Sha256Hex(hashing.hash);
}
