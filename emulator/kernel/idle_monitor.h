// Simulated activity that other subsystems have pending (a timer of the Bluetooth stack, an
// answer on its way), so that "idle" means no thread can move and nothing simulated will
// happen by itself either.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace pelmora::emu::kernel {

// Held while a piece of simulated activity is pending; releasing or destroying it ends it.
class PendingActivity {
public:
    PendingActivity() = default;
    explicit PendingActivity(std::shared_ptr<std::atomic<int>> counter);
    PendingActivity(PendingActivity&& other) noexcept;
    PendingActivity& operator=(PendingActivity&& other) noexcept;
    PendingActivity(const PendingActivity&) = delete;
    PendingActivity& operator=(const PendingActivity&) = delete;
    ~PendingActivity();
    void release();

private:
    std::shared_ptr<std::atomic<int>> counter_;
};

class IdleMonitor {
public:
    using PendingCheck = std::function<bool()>;  // true while something is pending

    // Keeps a registered check until destroyed.
    class CheckRegistration {
    public:
        CheckRegistration() = default;
        CheckRegistration(std::weak_ptr<void> owner, std::function<void()> remove);
        CheckRegistration(CheckRegistration&&) noexcept = default;
        CheckRegistration& operator=(CheckRegistration&& other) noexcept;
        ~CheckRegistration();

    private:
        std::weak_ptr<void> owner_;
        std::function<void()> remove_;
    };

    IdleMonitor();
    PendingActivity beginActivity();
    CheckRegistration addPendingCheck(PendingCheck check);
    bool nothingPending() const;

private:
    struct Checks {
        std::mutex mutex;
        std::map<int, PendingCheck> byId;
        int lastId = 0;
    };
    std::shared_ptr<std::atomic<int>> pending_;
    std::shared_ptr<Checks> checks_;
};

}  // namespace pelmora::emu::kernel
