/*
 * Makes, checks and reads the file that holds the device key. A new key is written in full to a
 * temporary file, flushed, and only then linked to its final name, so a reader finds either no
 * file or a complete one. Reading checks the type, mode and length of the opened file before any
 * byte reaches the caller's DeviceKey. Buffers that held key bytes are wiped on the error paths as
 * well as on success.
 */
#include "device_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "handheld/file_descriptor.h"

namespace pelmora::emu::crypt {

namespace {

// Reads errno, so call it straight after the failing call, before anything else can change the
// value.
std::string describeErrno(const std::string& what, const std::filesystem::path& file) {
    return what + " " + file.string() + ": " + std::strerror(errno);
}

// write() may take fewer bytes than asked: if 20 of 32 are taken, the pointer moves on by 20 and
// the loop writes the remaining 12. A call interrupted by a signal is simply repeated.
void writeAll(int fd, const unsigned char* data, std::size_t size, const std::filesystem::path& file) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw KeyFileError(describeErrno("cannot write", file));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Writes a fresh key beside the final name and links it into place, so that a key file is
// either absent or whole, even when two threads make it at once. Returns false when another
// writer got there first.
bool makeKeyFile(const std::filesystem::path& file) {
    // sodium_init must come before randombytes_buf. It returns 1 when the library is already
    // initialised, so only a negative result is a failure.
    if (sodium_init() < 0) throw KeyFileError("the random source is not available");
    // The temporary file is in the same folder as the key because a hard link cannot cross file
    // systems. mkstemp writes the name it chose back into pattern.
    std::string pattern = (file.parent_path() / (file.filename().string() + ".new-XXXXXX")).string();
    FileDescriptor temporary(::mkstemp(pattern.data()));  // mode 0600
    if (temporary.get() < 0) throw KeyFileError(describeErrno("cannot make", file));
    const std::filesystem::path temporaryPath = pattern;
    // Drops the temporary name on each way out. After a successful link the file lives on under
    // its final name.
    struct Unlink {
        const std::filesystem::path& path;
        ~Unlink() { ::unlink(path.c_str()); }
    } removeTemporary{temporaryPath};

    std::array<unsigned char, deviceKeyBytes> fresh{};
    randombytes_buf(fresh.data(), fresh.size());
    // The array does not wipe itself as DeviceKey does, so a failed write has to clear it before
    // the exception goes on.
    try {
        writeAll(temporary.get(), fresh.data(), fresh.size(), file);
    } catch (...) {
        sodium_memzero(fresh.data(), fresh.size());
        throw;
    }
    sodium_memzero(fresh.data(), fresh.size());
    // The data is flushed before the link is made, so that the final name is not given to contents
    // still waiting to be written.
    if (::fchmod(temporary.get(), S_IRUSR | S_IWUSR) != 0 || ::fsync(temporary.get()) != 0)
        throw KeyFileError(describeErrno("cannot write", file));
    // release() gives up ownership first, so the destructor does not close the descriptor a second
    // time. The result is checked because close() can report a late write error.
    if (::close(temporary.release()) != 0) throw KeyFileError(describeErrno("cannot write", file));
    // link() fails with EEXIST when the name is taken, whereas rename() would replace the key
    // another writer had just put there.
    if (::link(temporaryPath.c_str(), file.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throw KeyFileError(describeErrno("cannot make", file));
    }
    return true;
}

}  // namespace

DeviceKey::~DeviceKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

void DeviceKey::makeIfMissing(const std::filesystem::path& file) {
    struct stat status {};
    // lstat does not follow links, so even a dangling symbolic link counts as an existing file and
    // is left alone.
    if (::lstat(file.c_str(), &status) == 0) return;
    if (errno != ENOENT) throw KeyFileError(describeErrno("cannot read", file));
    makeKeyFile(file);
}

void DeviceKey::loadOrMake(const std::filesystem::path& file, DeviceKey& key) {
    if (load(file, key)) return;
    makeKeyFile(file);  // or another thread made it meanwhile: either way it is whole now
    // Reads back what is on disk instead of keeping the bytes just made: if another thread won the
    // race, both end up with that thread's key.
    if (!load(file, key)) throw KeyFileError(describeErrno("cannot read", file));
}

bool DeviceKey::load(const std::filesystem::path& file, DeviceKey& key) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return false;
    if (fd < 0) throw KeyFileError(describeErrno("cannot read", file));
    FileDescriptor descriptor(fd);
    struct stat status {};
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read below.
    if (::fstat(fd, &status) != 0) throw KeyFileError(describeErrno("cannot read", file));
    if (!S_ISREG(status.st_mode)) throw KeyFileError("the key file " + file.string() + " is not a file");
    // Any group or other bit is enough to refuse the file: 0640 & 077 is 040, while 0600 & 077 is
    // 0.
    if ((status.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
        throw KeyFileExposedError("the key file " + file.string() + " may be read by others (mode " +
                           mode + "); it must be the owner's alone: chmod 600 " + file.string());
    }

    // One byte more than a key, to tell a long file from a whole one.
    std::array<unsigned char, deviceKeyBytes + 1> buffer{};
    std::size_t total = 0;
    // Reads until the buffer is full or the file ends. A 32-byte file stops at total 32 on the
    // empty read; a 40-byte file fills all 33 bytes and fails the length check.
    while (total < buffer.size()) {
        ssize_t got = ::read(descriptor.get(), buffer.data() + total, buffer.size() - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            sodium_memzero(buffer.data(), buffer.size());
            throw KeyFileError(describeErrno("cannot read", file));
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    if (total != deviceKeyBytes) {
        sodium_memzero(buffer.data(), buffer.size());
        throw KeyFileError("the key file " + file.string() + " does not hold " +
                           std::to_string(deviceKeyBytes) + " bytes");
    }
    // The caller's key is touched only after every check has passed, so a failed load leaves it as
    // it was.
    std::memcpy(key.bytes_.data(), buffer.data(), deviceKeyBytes);
    sodium_memzero(buffer.data(), buffer.size());
    return true;
}

}  // namespace pelmora::emu::crypt
