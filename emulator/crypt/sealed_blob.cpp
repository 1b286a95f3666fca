/*
 * Turns plaintext into a self-describing encrypted blob and back. sealBlob writes the header,
 * authenticates it together with the entropy, and appends a random nonce and the ciphertext with
 * its tag. openBlob checks sizes and header fields first, rebuilds the same associated data from
 * the blob, and hands out the description only once the tag has verified. Both start libsodium
 * themselves, so callers need no set-up.
 */
#include "sealed_blob.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace pelmora::emu::crypt {

namespace {

constexpr std::array<std::uint8_t, 4> magic{'P', 'D', 'P', 'B'};
// Magic, version and description length: 4 + 1 + 4 = 9 bytes.
constexpr std::size_t headerFixedBytes = magic.size() + 1 + 4;
constexpr std::size_t nonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// The cipher functions take the key as a bare pointer, so a key of the wrong length would
// otherwise go unnoticed.
static_assert(deviceKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

void requireSodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

// The entropy follows the header without a length of its own. The header gives its own extent
// through the description count, so the boundary between the two stays fixed.
std::vector<std::uint8_t> associatedData(std::span<const std::uint8_t> header,
                                         std::span<const std::uint8_t> entropy) {
    std::vector<std::uint8_t> data(header.begin(), header.end());
    data.insert(data.end(), entropy.begin(), entropy.end());
    return data;
}

// Needs four readable bytes. The casts come before the shifts so that a high top byte is not
// shifted into the sign bit of an int.
std::uint32_t readLittleEndian32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

}  // namespace

SecretBytes::~SecretBytes() {
    if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // Moving a vector in releases the old buffer without clearing it, so the old secret is
        // wiped first.
        if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

std::vector<std::uint8_t> sealBlob(const DeviceKey& key, std::span<const std::uint8_t> plaintext,
                                   std::u16string_view description,
                                   std::span<const std::uint8_t> entropy) {
    requireSodium();
    // Keeps the description count within the four-byte field, so the cast below loses nothing.
    if (description.size() > 0x7FFFFFFFu || plaintext.size() > 0x7FFFFFFFu)
        throw std::length_error("data too large to protect");

    std::vector<std::uint8_t> blob(magic.begin(), magic.end());
    blob.push_back(sealedBlobVersion);
    const auto units = static_cast<std::uint32_t>(description.size());
    for (int shift = 0; shift < 32; shift += 8) blob.push_back(std::uint8_t(units >> shift));
    for (char16_t unit : description) {
        blob.push_back(std::uint8_t(unit));
        blob.push_back(std::uint8_t(unit >> 8));
    }
    const std::size_t headerBytes = blob.size();
    // This is a copy, so the resize below may move the blob's storage without disturbing it.
    const auto additional = associatedData(blob, entropy);

    // For a 3-unit description and 4 bytes of plaintext: header 9 + 6 = 15, then 24 + 4 + 16, in
    // all 59 bytes.
    blob.resize(headerBytes + nonceBytes + plaintext.size() + tagBytes);
    std::uint8_t* nonce = blob.data() + headerBytes;
    // A nonce must not repeat under the same key. Drawing 24 random bytes for each blob makes that
    // negligible without a stored counter, and equal inputs seal to different blobs.
    randombytes_buf(nonce, nonceBytes);
    unsigned long long cipherBytes = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + nonceBytes, &cipherBytes, plaintext.data(), plaintext.size(), additional.data(),
        additional.size(), nullptr, nonce, key.bytes());
    blob.resize(headerBytes + nonceBytes + cipherBytes);
    return blob;
}

std::optional<OpenedBlob> openBlob(const DeviceKey& key, std::span<const std::uint8_t> blob,
                                   std::span<const std::uint8_t> entropy) {
    requireSodium();
    // The smallest possible blob is 9 + 24 + 16 = 49 bytes. This guards the fixed-offset reads
    // below.
    if (blob.size() < headerFixedBytes + nonceBytes + tagBytes) return std::nullopt;
    if (std::memcmp(blob.data(), magic.data(), magic.size()) != 0) return std::nullopt;
    if (blob[magic.size()] != sealedBlobVersion) return std::nullopt;
    // The count is not authenticated yet and may be anything. In 64 bits even 0xFFFFFFFF gives
    // 8589934599 header bytes without wrapping, and the next check refuses it.
    const std::uint64_t units = readLittleEndian32(blob.data() + magic.size() + 1);
    const std::uint64_t headerBytes = headerFixedBytes + units * 2;
    if (headerBytes + nonceBytes + tagBytes > blob.size()) return std::nullopt;

    const auto header = blob.first(static_cast<std::size_t>(headerBytes));
    const auto additional = associatedData(header, entropy);
    const std::uint8_t* nonce = blob.data() + headerBytes;
    const auto cipher = blob.subspan(static_cast<std::size_t>(headerBytes) + nonceBytes);

    OpenedBlob opened;
    // Cannot go below zero: the size check above left room for at least the tag.
    opened.plaintext = SecretBytes(cipher.size() - tagBytes);
    unsigned long long plainBytes = 0;
    // A nonzero result means the tag did not verify; a changed header, other entropy and another
    // key all end here alike.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            opened.plaintext.bytes().data(), &plainBytes, nullptr, cipher.data(), cipher.size(),
            additional.data(), additional.size(), nonce, key.bytes()) != 0)
        return std::nullopt;

    opened.description.reserve(static_cast<std::size_t>(units));
    for (std::uint64_t i = 0; i < units; ++i) {
        const std::uint8_t* unit = blob.data() + headerFixedBytes + i * 2;
        opened.description.push_back(char16_t(unit[0] | unit[1] << 8));
    }
    return opened;
}

}  // namespace pelmora::emu::crypt
