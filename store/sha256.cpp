/*
 * Looks up the SHA-256 functions in a shared library at run time, feeds bytes through them and
 * writes the digest as hex, all by way of one table filled on first use.
 */
#include "sha256.h"

#include <cstdlib>
#include <dlfcn.h>

namespace {

// The calls of the library, of the types its header gives them.
struct NettleCalls {
    decltype(&nettle_sha256_init) init = nullptr;
    decltype(&nettle_sha256_update) update = nullptr;
    decltype(&nettle_sha256_digest) digest = nullptr;
};

// The library's calls, loaded once; null when it cannot be loaded.
const NettleCalls* Nettle() {
    // A failed load is remembered too: later calls get null without trying again.
    static const NettleCalls* loaded = []() -> const NettleCalls* {
        void* handle = dlopen(Sha256Library, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        static NettleCalls calls;
        calls.init = reinterpret_cast<decltype(calls.init)>(dlsym(handle, "nettle_sha256_init"));
        calls.update =
            reinterpret_cast<decltype(calls.update)>(dlsym(handle, "nettle_sha256_update"));
        calls.digest =
            reinterpret_cast<decltype(calls.digest)>(dlsym(handle, "nettle_sha256_digest"));
        if (!calls.init || !calls.update || !calls.digest) return nullptr;
        // The handle stays open, since the table's pointers lead into the loaded library.
        return &calls;
    }();
    return loaded;
}

// A hash is made only after Sha256Available said yes.
const NettleCalls& Calls() {
    const NettleCalls* calls = Nettle();
    if (calls == nullptr) std::abort();
    return *calls;
}

} // namespace

// A PoolCopy holds a hash before StartPoolCopy asks Sha256Available, so a missing library must not
// abort here; the context then stays zeroed.
Sha256::Sha256() {
    if (Nettle()) Nettle()->init(&context);
}

bool Sha256Available() { return Nettle() != nullptr; }

void AddToSha256(Sha256& hash, const void* bytes, size_t length) {
    Calls().update(&hash.context, length, static_cast<const uint8_t*>(bytes));
}

std::string Sha256Hex(Sha256& hash) {
    uint8_t digest[SHA256_DIGEST_SIZE];
    Calls().digest(&hash.context, sizeof digest, digest);
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        // High half first: byte 0xa7 gives a, then 7.
        text += Hex[byte >> 4];
        text += Hex[byte & 15];
    }
    return text;
}
