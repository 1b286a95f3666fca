// The layout of a protected blob and its sealing with the device key.
//
//   bytes 0-3   "PDPB"
//   byte  4     version (1)
//   bytes 5-8   description length in UTF-16 units, little-endian
//   ...         the description, UTF-16LE, no terminator
//   24 bytes    nonce
//   ...         ciphertext and its 16-byte tag (XChaCha20-Poly1305)
//
// Everything before the nonce, followed by the optional entropy, is the associated data, so the
// description cannot be altered and the entropy must be the same to open the blob.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device_key.h"

namespace pelmora::emu::crypt {

inline constexpr std::uint8_t sealedBlobVersion = 1;

// Plaintext that wipes itself when it goes away.
class SecretBytes {
public:
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    ~SecretBytes();
    SecretBytes(SecretBytes&&) noexcept = default;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

struct OpenedBlob {
    std::u16string description;
    SecretBytes plaintext{0};
};

std::vector<std::uint8_t> sealBlob(const DeviceKey& key, std::span<const std::uint8_t> plaintext,
                                   std::u16string_view description,
                                   std::span<const std::uint8_t> entropy);

// Nothing when the blob is not one of ours, has another version, was altered or truncated,
// was sealed with another key or with other entropy.
std::optional<OpenedBlob> openBlob(const DeviceKey& key, std::span<const std::uint8_t> blob,
                                   std::span<const std::uint8_t> entropy);

}  // namespace pelmora::emu::crypt
