#include "sha256.h"

void AddToSha256(Sha256& hash, const void* bytes, size_t length) {
    sha256_update(&hash.context, length, static_cast<const uint8_t*>(bytes));
}

std::string Sha256Hex(Sha256& hash) {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&hash.context, sizeof digest, digest);
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text += Hex[byte >> 4];
        text += Hex[byte & 15];
    }
    return text;
}
