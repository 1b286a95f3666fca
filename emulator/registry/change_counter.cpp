#include "change_counter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace pelmora::emu::registry {

namespace {

// The word lives in memory shared between processes: only a lock-free atomic is safe there.
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

constexpr std::size_t mappedBytes = sizeof(std::uint64_t);

}  // namespace

std::filesystem::path ChangeCounter::fileFor(const std::filesystem::path& registryFile) {
    return registryFile.string() + "-changes";
}

ChangeCounter::ChangeCounter(const std::filesystem::path& registryFile) {
    const int file = ::open(fileFor(registryFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return;
    // Growing a file that is already long enough keeps its count.
    struct stat status {};
    if (::fstat(file, &status) == 0 &&
        (static_cast<std::size_t>(status.st_size) >= mappedBytes ||
         ::ftruncate(file, mappedBytes) == 0)) {
        void* mapped = ::mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (mapped != MAP_FAILED) word_ = static_cast<std::uint64_t*>(mapped);
    }
    ::close(file);
}

ChangeCounter::~ChangeCounter() {
    if (word_) ::munmap(word_, mappedBytes);
}

std::uint64_t ChangeCounter::current() const {
    if (!word_) return 0;
    return std::atomic_ref<std::uint64_t>(*word_).load(std::memory_order_acquire);
}

void ChangeCounter::bump() {
    if (word_) std::atomic_ref<std::uint64_t>(*word_).fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace pelmora::emu::registry
