// A device root packed into one file, so that a tester can hand a colleague the exact state of a
// handheld: its registry, data protection key, neighbourhood, installed files and debug output.
// Never the host's terminals (dev/) or the power lock, which belong to a running command.
//
// The file is a gzip-compressed tar archive (ustar), so that ordinary tools can list it; its
// first member, `pelmora-snapshot`, marks it as one of ours. Loading checks the whole file into a
// staging folder before the root is touched, and then swaps the two in one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace pelmora::emu {

// A file that is not a snapshot, or one that cannot be written or read; one line naming it.
class SnapshotError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bounds that keep a damaged or hostile file from filling the disk or memory.
namespace snapshot_limits {
inline constexpr std::uint64_t fileBytes = 1ull << 30;    // the snapshot file itself
inline constexpr std::uint64_t memberBytes = 1ull << 30;  // one unpacked file
inline constexpr std::uint64_t totalBytes = 2ull << 30;   // everything unpacked
inline constexpr int members = 10000;
}  // namespace snapshot_limits

struct SnapshotSummary {
    int files = 0;
    std::uint64_t bytes = 0;  // unpacked
};

// Packs the root in `folder` into `file`. The registry is read as one consistent snapshot, so a
// root that is running can be saved too. Throws RootError when `folder` is not a root.
SnapshotSummary saveSnapshot(const std::filesystem::path& folder, const std::filesystem::path& file);

// Unpacks `file` as the root in `folder`: a missing or empty folder becomes that root, and a root
// that no command has powered on is replaced whole. Throws SnapshotError for a file that is not
// a snapshot, RootError for a folder that is not a root or a root that is running. `check` sees
// the unpacked root before it is put in place (the caller's own checks, such as its world) and
// throws to refuse it.
class DeviceRoot;
using StagedRootCheck = std::function<void(const DeviceRoot& staged)>;
SnapshotSummary loadSnapshot(const std::filesystem::path& file, const std::filesystem::path& folder,
                             const StagedRootCheck& check = {});

}  // namespace pelmora::emu
