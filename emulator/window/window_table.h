// Every live window by handle, and the z-order of the top-level windows.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "window.h"

namespace pelmora::emu::window {

class WindowTable {
public:
    HWND add(std::shared_ptr<Window> window);
    void remove(HWND handle);
    std::shared_ptr<Window> find(HWND handle) const;
    std::vector<std::shared_ptr<Window>> all() const;

    // Top-level windows from bottom to top.
    const std::vector<HWND>& zOrder() const { return zOrder_; }
    void bringToTop(HWND handle);
    // Child windows of `parent` with this id, first created first.
    std::shared_ptr<Window> childById(HWND parent, int id) const;
    bool isDescendant(HWND window, HWND ancestor) const;
    bool empty() const { return windows_.empty(); }

private:
    std::map<HWND, std::shared_ptr<Window>> windows_;
    std::vector<HWND> zOrder_;
    // Handles are even numbers, never reused while the handheld is open: the platform uses the
    // lowest bit of a handle passed to SetForegroundWindow as a flag.
    uintptr_t nextHandle_ = 0x10000;
};

}  // namespace pelmora::emu::window
