// SHA-256 of a file's bytes as they are written or read, in hex, for the
// copies of the pools: Nettle's, a small library with the processor's own
// SHA instructions where it has them. It is loaded when the first hash is
// wanted, so that a start of the program never pays for it.
#pragma once

#include <cstddef>
#include <string>

#include <nettle/sha2.h>

struct Sha256 {
    sha256_ctx context{};
    Sha256();
};

// Whether the library can be loaded; without it no hash can be made.
[[nodiscard]] bool Sha256Available();
// The library's file name, for the message when it cannot be loaded.
constexpr const char* Sha256Library = "libnettle.so.8";

void AddToSha256(Sha256& hash, const void* bytes, size_t length);
// The digest in lower-case hex; the hash starts again empty.
std::string Sha256Hex(Sha256& hash);
