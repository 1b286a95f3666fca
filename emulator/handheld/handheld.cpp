/*
 * Opens, boots and closes the one handheld a process may hold. Registered components wait in the
 * catalogue; the constructor makes the root if needed, takes the power lock when asked and creates
 * the components in boot order. boot() and shutdown() then switch them on and off under one mutex.
 * components_ owns the objects and bySlot_ points into it, so both are filled and emptied
 * together.
 */
#include "handheld.h"

#include <algorithm>

namespace pelmora::emu {

namespace {
std::atomic<Handheld*> openHandheld{nullptr};
}

ComponentCatalogue& ComponentCatalogue::instance() {
    // Made at first use, so a registration run during static initialisation finds it ready
    // whatever the order of the source files.
    static ComponentCatalogue catalogue;
    return catalogue;
}

void ComponentCatalogue::add(Entry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<ComponentCatalogue::Entry> ComponentCatalogue::entries() const {
    std::lock_guard lock(mutex_);
    // A copy is sorted because slotOf() numbers types by their place in entries_, which must stay
    // in registration order.
    auto sorted = entries_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Entry& a, const Entry& b) { return a.bootOrder < b.bootOrder; });
    return sorted;
}

std::size_t ComponentCatalogue::slotOf(std::type_index type) const {
    std::lock_guard lock(mutex_);
    for (std::size_t slot = 0; slot < entries_.size(); ++slot)
        if (entries_[slot].type == type) return slot;
    return none;
}

Handheld::Handheld(std::filesystem::path root, RootUse use) : root_(std::move(root)) {
    Handheld* expected = nullptr;
    // This throw lies outside the try block, so a refused second handheld does not clear the first
    // one's claim.
    if (!openHandheld.compare_exchange_strong(expected, this))
        throw std::logic_error("a handheld is already open in this process");
    try {
        root_.removeAbandonedStaging();
        if (root_.needsMaking()) makeRoot();
        // Taken before any component touches the root, so that a refused command changes
        // nothing of the running one's.
        if (use == RootUse::poweredOn) powerLock_.emplace(root_);
        createComponents();
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the same teardown is done
        // here.
        destroyComponents();
        powerLock_.reset();
        openHandheld.store(nullptr);
        throw;
    }
}

std::vector<std::string> missingComponents(const std::vector<ComponentCatalogue::Entry>& entries) {
    std::vector<std::string> missing;
    for (const auto& required : boot_order::required)
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const auto& entry) { return entry.bootOrder == required.bootOrder; }))
            missing.push_back(required.name);
    return missing;
}

void Handheld::createComponents() {
    const auto entries = ComponentCatalogue::instance().entries();
    if (const auto missing = missingComponents(entries); !missing.empty()) {
        std::string names;
        for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
        throw std::logic_error("the handheld is built without its " + names +
                               ": every area's sources belong in the engine library");
    }
    auto& catalogue = ComponentCatalogue::instance();
    for (auto& entry : entries) {
        components_.push_back(entry.make(*this));
        const std::size_t slot = catalogue.slotOf(entry.type);
        // Boot order and slot order differ: if slot 4 comes first, the vector grows to 5 and slots
        // 0 to 3 stay null until their components are made.
        if (slot >= bySlot_.size()) bySlot_.resize(slot + 1, nullptr);
        bySlot_[slot] = components_.back().get();
    }
}

void Handheld::destroyComponents() {
    // Later components may use earlier ones while they go away.
    while (!components_.empty()) components_.pop_back();
    bySlot_.clear();
}

void Handheld::makeRoot() {
    const DeviceRoot final = root_;
    FileDescriptor stagingLock;  // held until the staged root is in place or thrown away
    // Components take their paths from root(), so pointing root_ at the staging folder makes them
    // write the image there. Both ways out of this function set it back.
    root_ = final.makeStaging(stagingLock);
    try {
        createComponents();
        for (auto& component : components_) component->makeFactoryImage();
        destroyComponents();  // everything written and closed before the root moves
        root_.markComplete();
    } catch (...) {
        destroyComponents();
        std::error_code ignored;
        std::filesystem::remove_all(root_.folder(), ignored);
        root_ = final;
        throw;
    }
    const DeviceRoot staged = root_;
    root_ = final;
    // The components were destroyed above; the constructor creates them afresh on the final root.
    final.moveIntoPlace(staged);
}

Handheld::~Handheld() {
    shutdown();
    destroyComponents();
    powerLock_.reset();
    openHandheld.store(nullptr);
}

Handheld& Handheld::current() {
    Handheld* handheld = openHandheld.load();
    if (!handheld) throw NoHandheldError();
    return *handheld;
}

Handheld* Handheld::currentOrNull() { return openHandheld.load(); }

void Handheld::boot() {
    std::lock_guard lock(powerMutex_);
    if (running_) return;
    // Both values change before the first powerOn, so a component that asks during its own start
    // sees the new cycle.
    ++powerCycle_;
    running_ = true;
    std::size_t started = 0;
    try {
        for (auto& component : components_) {
            component->powerOn();
            // Counted after powerOn returns, so the component that threw gets no powerOff: if the
            // third fails, started is 2 and indexes 1 and 0 go off.
            ++started;
        }
    } catch (...) {
        // A component that cannot start (a world.json that does not load) stops the boot: what
        // had started goes off again, and the handheld stays off.
        while (started > 0) {
            try {
                components_[--started]->powerOff();
            } catch (...) {
            }
        }
        running_ = false;
        throw;
    }
}

void Handheld::shutdown() {
    std::lock_guard lock(powerMutex_);
    if (!running_) return;
    for (auto it = components_.rbegin(); it != components_.rend(); ++it) (*it)->powerOff();
    running_ = false;
}

void Handheld::reboot() {
    // Each call takes powerMutex_ itself; it is not recursive, so it cannot be held around both.
    shutdown();
    boot();
}

}  // namespace pelmora::emu
