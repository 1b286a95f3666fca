// One emulated handheld: its device root and the subsystems that run on it.
//
// A process holds at most one open handheld. Every platform function reaches it through
// Handheld::current(). Subsystems are components that register themselves (see
// RegisterComponent) and are created when the handheld is opened, told when the device powers
// on and off, and destroyed when the handheld is closed.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "device_root.h"
#include "power_lock.h"

namespace pelmora::emu {

class Handheld;

// A subsystem of the handheld. powerOn runs at boot in ascending boot order, powerOff at
// shutdown in descending order.
class Component {
public:
    virtual ~Component() = default;
    // Called once, in boot order, when the device root has just been made: the component writes
    // its part of the factory image (registry keys, key file, world, installed files).
    virtual void makeFactoryImage() {}
    virtual void powerOn() {}
    virtual void powerOff() {}
};

// Boot order of the subsystems; lower starts first and stops last.
namespace boot_order {
inline constexpr int debugOutput = 10;
inline constexpr int registry = 20;
inline constexpr int dataProtection = 30;
inline constexpr int kernel = 40;
inline constexpr int modules = 50;
inline constexpr int deviceManager = 60;
inline constexpr int bluetooth = 70;
inline constexpr int windowSystem = 80;
// Emulated threads are ended after the services host has stopped its libraries and before the
// window system and the modules whose code they run go away.
inline constexpr int threads = 85;
// Message queues break at shutdown before the threads waiting on them are ended, so that those
// reads fail as the platform's do.
inline constexpr int messageQueues = 87;
inline constexpr int services = 90;

// Every subsystem a handheld is made of, by its boot order: a build that leaves one out fails
// when a handheld opens instead of running without it.
struct Required {
    int bootOrder;
    const char* name;
};
inline constexpr Required required[] = {
    {debugOutput, "debug output"},     {registry, "registry"},
    {dataProtection, "data protection"}, {kernel, "kernel"},
    {modules, "modules"},              {deviceManager, "device manager"},
    {bluetooth, "Bluetooth stack"},    {windowSystem, "window system"},
    {threads, "threads"},              {messageQueues, "message queues"},
    {services, "services host"},
};
}  // namespace boot_order

class ComponentCatalogue {
public:
    using Factory = std::function<std::unique_ptr<Component>(Handheld&)>;
    struct Entry {
        int bootOrder;
        std::type_index type;
        Factory make;
    };
    static ComponentCatalogue& instance();
    void add(Entry entry);
    std::vector<Entry> entries() const;  // sorted by boot order
    // A number for each kind of component, fixed for the process: its place in the order of
    // registration. `none` for a type that is not registered.
    static constexpr std::size_t none = std::size_t(-1);
    std::size_t slotOf(std::type_index type) const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The names of the required subsystems that `entries` has no component for.
std::vector<std::string> missingComponents(const std::vector<ComponentCatalogue::Entry>& entries);

// Put `static RegisterComponent<MyComponent> registration{boot_order::x};` in the component's
// source file; MyComponent needs a constructor taking Handheld&.
template <class T>
struct RegisterComponent {
    explicit RegisterComponent(int bootOrder) {
        ComponentCatalogue::instance().add(
            {bootOrder, std::type_index(typeid(T)),
             [](Handheld& handheld) { return std::make_unique<T>(handheld); }});
    }
};

class NoHandheldError : public std::logic_error {
public:
    NoHandheldError() : std::logic_error("no handheld is open in this process") {}
};

// How a command uses the device root: it powers it on (and holds its power lock), or it only
// opens its registry alongside whoever runs it.
enum class RootUse { shared, poweredOn };

class Handheld {
public:
    // Opens the device root, making it from the factory image when it is a missing or empty
    // folder. Throws RootError for a folder that is not a root, or, for RootUse::poweredOn, a
    // root that another command has powered on.
    explicit Handheld(std::filesystem::path root, RootUse use = RootUse::shared);
    ~Handheld();
    Handheld(const Handheld&) = delete;
    Handheld& operator=(const Handheld&) = delete;

    static Handheld& current();  // throws NoHandheldError
    static Handheld* currentOrNull();

    const DeviceRoot& root() const { return root_; }
    bool running() const { return running_.load(); }
    // How many times this handheld has booted since it was opened; 0 before the first boot.
    unsigned powerCycle() const { return powerCycle_.load(); }

    // Powers every component on. When one cannot start (a world.json that does not load), the
    // ones already on go off again, the handheld stays off, and its error is thrown.
    void boot();
    void shutdown();
    void reboot();

    // Every platform call asks for its component: the type is looked up once per process, and
    // each call after that indexes by its slot.
    template <class T>
    T& get() {
        static const std::size_t slot = ComponentCatalogue::instance().slotOf(typeid(T));
        if (slot >= bySlot_.size() || !bySlot_[slot]) throw std::logic_error("component not linked in");
        return static_cast<T&>(*bySlot_[slot]);
    }

private:
    void createComponents();
    void destroyComponents();
    // Writes the factory image in a staging folder and moves it into place whole.
    void makeRoot();

    DeviceRoot root_;
    std::optional<PowerLock> powerLock_;
    std::vector<std::unique_ptr<Component>> components_;  // boot order
    std::vector<Component*> bySlot_;  // by ComponentCatalogue::slotOf
    std::mutex powerMutex_;
    std::atomic<bool> running_{false};
    std::atomic<unsigned> powerCycle_{0};
};

}  // namespace pelmora::emu
