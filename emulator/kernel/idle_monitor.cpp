/*
 * Tells whether the emulator has work outstanding, from two sources: a shared count of activity
 * tokens and a set of registered checks. A token raises the count while it lives, and a
 * registration keeps its check until destroyed. Both refer to shared state rather than to the
 * monitor, so they may outlive it.
 */
#include "idle_monitor.h"

#include <vector>

namespace pelmora::emu::kernel {

PendingActivity::PendingActivity(std::shared_ptr<std::atomic<int>> counter)
    : counter_(std::move(counter)) {
    if (counter_) counter_->fetch_add(1);
}

// The count is taken over, not raised: the source is left without a counter and its destructor
// lowers nothing.
PendingActivity::PendingActivity(PendingActivity&& other) noexcept
    : counter_(std::move(other.counter_)) {}

PendingActivity& PendingActivity::operator=(PendingActivity&& other) noexcept {
    if (this != &other) {
        release();
        counter_ = std::move(other.counter_);
    }
    return *this;
}

PendingActivity::~PendingActivity() { release(); }

void PendingActivity::release() {
    if (counter_) counter_->fetch_sub(1);
    // Dropping the counter makes a second release do nothing, so each token lowers the count once
    // at most.
    counter_.reset();
}

IdleMonitor::CheckRegistration::CheckRegistration(std::weak_ptr<void> owner,
                                                  std::function<void()> remove)
    : owner_(std::move(owner)), remove_(std::move(remove)) {}

IdleMonitor::CheckRegistration& IdleMonitor::CheckRegistration::operator=(
    CheckRegistration&& other) noexcept {
    if (this != &other) {
        // The check held so far is removed before the new one is taken over; otherwise nothing
        // would be left to remove it.
        if (remove_ && !owner_.expired()) remove_();
        owner_ = std::move(other.owner_);
        remove_ = std::move(other.remove_);
        other.remove_ = nullptr;
    }
    return *this;
}

IdleMonitor::CheckRegistration::~CheckRegistration() {
    if (remove_ && owner_.lock()) remove_();
}

IdleMonitor::IdleMonitor()
    : pending_(std::make_shared<std::atomic<int>>(0)), checks_(std::make_shared<Checks>()) {}

PendingActivity IdleMonitor::beginActivity() { return PendingActivity(pending_); }

IdleMonitor::CheckRegistration IdleMonitor::addPendingCheck(PendingCheck check) {
    std::lock_guard lock(checks_->mutex);
    const int id = ++checks_->lastId;
    checks_->byId.emplace(id, std::move(check));
    // The removal holds only a weak pointer, so a registration does not keep the checks alive, and
    // does nothing once they are gone.
    std::weak_ptr<Checks> weak = checks_;
    return CheckRegistration(checks_, [weak, id] {
        if (auto checks = weak.lock()) {
            std::lock_guard guard(checks->mutex);
            checks->byId.erase(id);
        }
    });
}

bool IdleMonitor::nothingPending() const {
    // The count is the cheap test and comes first; the checks run only when it is zero. With no
    // token and no check the answer is true.
    if (pending_->load() > 0) return false;
    std::vector<PendingCheck> checks;
    {
        std::lock_guard lock(checks_->mutex);
        for (auto& [id, check] : checks_->byId) checks.push_back(check);
    }
    // Asked outside the lock: a check may look at its own subsystem's locks.
    for (auto& check : checks)
        if (check()) return false;
    return true;
}

}  // namespace pelmora::emu::kernel
