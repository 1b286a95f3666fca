#include "bluetooth_stack.h"

#include <filesystem>

namespace pelmora::emu::bluetooth {

namespace {
RegisterComponent<BluetoothStack> registration{boot_order::bluetooth};
}

BluetoothStack::BluetoothStack(Handheld& handheld)
    : handheld_(handheld), world_(World::defaultWorld()) {}

BluetoothStack& BluetoothStack::current() { return Handheld::current().get<BluetoothStack>(); }

void BluetoothStack::makeFactoryImage() { World::defaultWorld().save(handheld_.root().worldFile()); }

void BluetoothStack::powerOn() {
    World loaded = World::defaultWorld();
    std::string problem;
    try {
        loaded = World::load(handheld_.root().worldFile());
    } catch (const WorldError& error) {
        problem = error.what();
    }
    {
        std::lock_guard lock(mutex_);
        world_ = std::move(loaded);
        worldProblem_ = std::move(problem);
    }
    pins_.clear();
    notifications_.clear();
}

void BluetoothStack::powerOff() {
    notifications_.clear();
    pins_.clear();
}

World BluetoothStack::world() const {
    std::lock_guard lock(mutex_);
    return world_;
}

void BluetoothStack::setWorld(World world) {
    world.save(handheld_.root().worldFile());
    std::lock_guard lock(mutex_);
    world_ = std::move(world);
    worldProblem_.clear();
}

std::string BluetoothStack::worldProblem() const {
    std::lock_guard lock(mutex_);
    return worldProblem_;
}

unsigned BluetoothStack::injectEvent(DWORD eventId, BT_ADDR address) {
    return notifications_.deliver(makeEvent(eventId, address));
}

}  // namespace pelmora::emu::bluetooth
