/*
 * Keeps the live windows in a map by handle and, beside it, a list of the top-level handles whose
 * last entry is the topmost. add() and remove() keep the two in step. Parent and child links live
 * in the windows themselves and are followed through find(), so a handle that is no longer in the
 * map reads as no window.
 */
#include "window_table.h"

#include <algorithm>

namespace pelmora::emu::window {

HWND WindowTable::add(std::shared_ptr<Window> window) {
    HWND handle = reinterpret_cast<HWND>(nextHandle_);
    nextHandle_ += 4;
    window->handle = handle;
    if (!window->isChild()) zOrder_.push_back(handle);
    windows_[handle] = std::move(window);
    return handle;
}

void WindowTable::remove(HWND handle) {
    windows_.erase(handle);
    std::erase(zOrder_, handle);
}

std::shared_ptr<Window> WindowTable::find(HWND handle) const {
    auto found = windows_.find(handle);
    return found == windows_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Window>> WindowTable::all() const {
    std::vector<std::shared_ptr<Window>> result;
    // The copied pointers keep the windows alive, so a caller may remove entries while it walks
    // the result.
    for (auto& [handle, window] : windows_) result.push_back(window);
    return result;
}

void WindowTable::bringToTop(HWND handle) {
    auto found = std::find(zOrder_.begin(), zOrder_.end(), handle);
    if (found == zOrder_.end()) return;
    zOrder_.erase(found);
    zOrder_.push_back(handle);
}

std::shared_ptr<Window> WindowTable::childById(HWND parent, int id) const {
    auto window = find(parent);
    if (!window) return nullptr;
    for (HWND child : window->children) {
        auto candidate = find(child);
        if (candidate && candidate->id == id) return candidate;
    }
    return nullptr;
}

bool WindowTable::isDescendant(HWND window, HWND ancestor) const {
    // The walk starts at the parent, so a window is not its own descendant.
    for (auto current = find(window); current && current->parent; current = find(current->parent))
        if (current->parent == ancestor) return true;
    return false;
}

}  // namespace pelmora::emu::window
