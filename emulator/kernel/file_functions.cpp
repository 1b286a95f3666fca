// CopyFileW and DeleteFileW on the device's \Windows folder.
#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "device_paths.h"
#include "platform/kernel.h"
#include "platform_call.h"

using namespace pelmora::emu::kernel;
namespace fs = std::filesystem;

namespace {
const pelmora::emu::DeviceRoot& root() { return pelmora::emu::Handheld::current().root(); }

// The three host errors that mean a refused write or access become ERROR_ACCESS_DENIED; any other,
// such as a full disk, becomes ERROR_GEN_FAILURE.
[[noreturn]] void failFrom(const std::error_code& error) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system)
        throw PlatformError(ERROR_ACCESS_DENIED);
    throw PlatformError(ERROR_GEN_FAILURE);
}

// Copies through a temporary file beside the target, so that the target is either the old
// file or the whole new one, never a part.
void replaceWithCopy(const fs::path& source, const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    // For target "notes.txt" in process 812 the first copy is named ".notes.txt.copy-812-1". The
    // process id keeps processes apart and the atomic counter keeps threads apart. Staying in the
    // target's folder keeps the rename within one folder, where it replaces an existing target in
    // a single step.
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + ".copy-" +
                                std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::error_code error;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(temporary, target, error);
    if (error) {
        // The cleanup has its own error code, so that its outcome does not overwrite the failure
        // reported below.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        failFrom(error);
    }
}
}  // namespace

PLATFORM_API BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    return platformCall<BOOL>(FALSE, [&] {
        if (!existingFileName || !newFileName) throw PlatformError(ERROR_INVALID_PARAMETER);
        // The source is fully checked before the target path is resolved, so a missing source is
        // reported even when the target path is bad too.
        const HostPath source = resolveDevicePath(root(), existingFileName);
        if (!source.exists) throw PlatformError(ERROR_FILE_NOT_FOUND);
        if (fs::is_directory(source.path)) throw PlatformError(ERROR_ACCESS_DENIED);
        const HostPath target = resolveDevicePath(root(), newFileName);
        // The order of the checks fixes which error wins: a file copied onto itself with
        // failIfExists set reports ERROR_FILE_EXISTS, not the sharing violation.
        if (target.exists) {
            if (fs::is_directory(target.path)) throw PlatformError(ERROR_ACCESS_DENIED);
            if (failIfExists) throw PlatformError(ERROR_FILE_EXISTS);
            // A file copied onto itself would be lost.
            if (fs::equivalent(source.path, target.path))
                throw PlatformError(ERROR_SHARING_VIOLATION);
        }
        replaceWithCopy(source.path, target.path);
        return TRUE;
    });
}

PLATFORM_API BOOL DeleteFileW(LPCWSTR fileName) {
    return platformCall<BOOL>(FALSE, [&] {
        if (!fileName) throw PlatformError(ERROR_INVALID_PARAMETER);
        const HostPath file = resolveDevicePath(root(), fileName);
        if (!file.exists) throw PlatformError(ERROR_FILE_NOT_FOUND);
        if (fs::is_directory(file.path)) throw PlatformError(ERROR_ACCESS_DENIED);
        std::error_code error;
        // A false result without an error means the file vanished after the check above; the call
        // then still succeeds.
        if (!fs::remove(file.path, error) && error) failFrom(error);
        return TRUE;
    });
}
