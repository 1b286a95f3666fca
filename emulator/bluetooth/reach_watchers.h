// Who wants to know when a remote device can no longer be reached: it left range, the radio
// went off, or the stack stopped. The serial port bridges end their links on it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base.h"

namespace pelmora::emu::bluetooth {

enum class ReachLoss { leftRange, radioOff, worldReplaced };

struct ReachChange {
    ReachLoss why;
    BT_ADDR address;  // the device; 0 when the radio went off (every device)
};

class ReachWatchers {
public:
    using Callback = std::function<void(const ReachChange&)>;
    struct Table;

    // Watching lasts as long as the Watch; the callback runs on the thread that changed the
    // neighbourhood, outside the stack's locks.
    class Watch {
    public:
        Watch() = default;
        Watch(std::weak_ptr<ReachWatchers::Table> table, std::uint64_t id)
            : table_(std::move(table)), id_(id) {}
        Watch(Watch&&) noexcept = default;
        Watch& operator=(Watch&& other) noexcept;
        ~Watch();

    private:
        std::weak_ptr<ReachWatchers::Table> table_;
        std::uint64_t id_ = 0;
    };

    ReachWatchers();
    [[nodiscard]] Watch watch(Callback callback);
    void tell(const ReachChange& change) const;

    struct Table {
        std::mutex mutex;
        std::map<std::uint64_t, Callback> callbacks;
        std::uint64_t lastId = 0;
    };

private:
    std::shared_ptr<Table> table_;
};

}  // namespace pelmora::emu::bluetooth
