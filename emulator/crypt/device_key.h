// The device's own data protection key: 32 random bytes in the device root, readable by the
// owner only. Made once; a key file that is there but broken, or that others may read, is an
// error, never replaced, since replacing it would silently make every blob sealed so far
// unreadable.
#pragma once

#include <array>
#include <filesystem>
#include <stdexcept>

namespace pelmora::emu::crypt {

inline constexpr std::size_t deviceKeyBytes = 32;

class KeyFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key file may be read by the group or others: whole, but not to be used until it is the
// owner's alone.
class KeyFileExposedError : public KeyFileError {
public:
    using KeyFileError::KeyFileError;
};

// The key in memory; wiped when it goes away.
class DeviceKey {
public:
    DeviceKey() = default;
    ~DeviceKey();
    DeviceKey(const DeviceKey&) = delete;
    DeviceKey& operator=(const DeviceKey&) = delete;

    // Reads the key file; false when there is none. Throws KeyFileError when the file cannot be
    // read, does not hold exactly deviceKeyBytes bytes, or is open to the group or others.
    static bool load(const std::filesystem::path& file, DeviceKey& key);
    // Reads the key file, making it first when there is none; throws as load() does.
    static void loadOrMake(const std::filesystem::path& file, DeviceKey& key);
    // Makes the key file when there is none; leaves an existing one alone.
    static void makeIfMissing(const std::filesystem::path& file);

    const unsigned char* bytes() const { return bytes_.data(); }
    unsigned char* bytes() { return bytes_.data(); }

private:
    std::array<unsigned char, deviceKeyBytes> bytes_{};
};

}  // namespace pelmora::emu::crypt
