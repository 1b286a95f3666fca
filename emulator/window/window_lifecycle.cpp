/*
 * Creates and destroys windows and holds the helpers that read or change a window's visibility,
 * rectangles, numbered fields and text. Creation fills in a Window under the system's lock, adds
 * it to the table and then, with the lock released, tells its procedure through WM_CREATE, WM_SIZE
 * and WM_MOVE. Destruction goes the other way: owned windows first, then WM_DESTROY through the
 * tree, and removal from the table last. The window table is the shared state, and messages are
 * sent outside the lock because handlers may call back in. The rectangle and field helpers take no
 * lock of their own.
 */
#include "window_lifecycle.h"

#include <algorithm>
#include <cstring>

#include "message_pump.h"

namespace pelmora::emu::window {

// The strip between the title bar and the menu bar: on a 240 by 320 screen with both bars 26 high,
// it runs from top 26 to bottom 294.
RECT workArea(const Screen& screen) {
    return RECT{0, screen.titleBarHeight(), screen.width(), screen.height() - screen.menuBarHeight()};
}

// Discards the window unless window_ is null by then. The current handheld is looked up in the
// form that may return null, and without one there is nothing to discard from.
DiscardOnUnwind::~DiscardOnUnwind() {
    if (!window_) return;
    if (auto* handheld = Handheld::currentOrNull()) {
        auto& system = handheld->get<WindowSystem>();
        std::lock_guard lock(system.mutex());
        system.discardWindow(window_);
    }
}

HWND createWindow(const WindowRequest& request) {
    auto& system = WindowSystem::current();
    HWND handle;
    {
        std::lock_guard lock(system.mutex());
        std::optional<WindowClass> windowClass;
        if (request.className && IS_INTRESOURCE(request.className))
            windowClass = system.classes().findAtom(LOWORD(request.className));
        else if (request.className)
            windowClass = system.classes().find(request.className);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        auto window = std::make_shared<Window>();
        window->className = windowClass->name;
        window->procedure = windowClass->procedure;
        window->style = request.style;
        window->exStyle = request.exStyle;
        window->instance = request.instance;
        window->text = request.text;
        window->extraBytes.resize(static_cast<size_t>(windowClass->windowExtra));
        window->isDialog = request.dialog;
        window->dialogProcedure = request.dialogProcedure;
        // This check and the child check below come before the window is added to the table, so an
        // early return leaves no trace: the shared pointer just frees the object.
        if (request.parent && !system.windows().find(request.parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (window->isChild()) {
            if (!request.parent) {
                SetLastError(1406);  // ERROR_TLW_WITH_WSCHILD
                return nullptr;
            }
            window->parent = request.parent;
            // For a child the menu argument is really the control id, carried in a pointer-sized
            // value. For a top-level window the parent argument names its owner instead.
            window->id = static_cast<int>(reinterpret_cast<intptr_t>(request.menu));
        } else {
            window->owner = request.parent;
        }
        RECT area = window->isChild() ? RECT{0, 0, 0, 0} : workArea(system.screen());
        // Only x decides whether the position is a default, and only width decides the size: with
        // x as CW_USEDEFAULT the y argument is ignored. The default is the work area for a
        // top-level window and an empty rectangle at 0, 0 for a child.
        int x = request.x == CW_USEDEFAULT ? area.left : request.x;
        int y = request.x == CW_USEDEFAULT ? area.top : request.y;
        int width = request.width == CW_USEDEFAULT ? area.right - area.left : request.width;
        int height = request.width == CW_USEDEFAULT ? area.bottom - area.top : request.height;
        window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        window->thread = system.currentQueue();
        if (windowClass->makeControl) window->control = windowClass->makeControl();
        handle = system.windows().add(window);
        // Appending keeps the parent's list in creation order, which is also the order in which
        // collectTree visits children.
        if (window->parent) system.windows().find(window->parent)->children.push_back(handle);
    }
    // A dialog gets none of the creation messages below; the caller receives the bare window and
    // carries on from there.
    if (request.dialog) return handle;
    // The strings in this structure belong to the request, so they are good only while the calls
    // below run.
    CREATESTRUCTW create{};
    create.lpCreateParams = request.param;
    create.hInstance = request.instance;
    create.hMenu = request.menu;
    create.hwndParent = request.parent;
    create.style = static_cast<LONG>(request.style);
    create.lpszName = request.text.c_str();
    create.lpszClass = request.className;
    create.dwExStyle = request.exStyle;
    RECT rect;
    {
        // The lock was released after the window was added, so it is looked up again, and creation
        // ends with null if it has gone.
        LockedWindow window(handle);
        if (!window) return nullptr;
        rect = window->rect;
    }
    create.x = rect.left;
    create.y = rect.top;
    create.cx = rect.right - rect.left;
    create.cy = rect.bottom - rect.top;
    // A procedure refuses creation by answering -1. The error is set after destroyWindow, whose
    // handlers could otherwise overwrite it.
    if (callProcedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        destroyWindow(handle);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    callProcedure(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(create.cx, create.cy));
    callProcedure(handle, WM_MOVE, 0, MAKELPARAM(create.x, create.y));
    return handle;
}

namespace {
// Lists a window before its children, depth first: A with children B and C, where B holds D, gives
// A, B, D, C. Handles no longer in the table are skipped.
void collectTree(WindowTable& windows, HWND handle, std::vector<HWND>& out) {
    auto window = windows.find(handle);
    if (!window) return;
    out.push_back(handle);
    for (HWND child : window->children) collectTree(windows, child, out);
}
}  // namespace

bool destroyWindow(HWND handle) {
    auto& system = WindowSystem::current();
    std::vector<HWND> owned;
    std::vector<HWND> tree;
    {
        std::lock_guard lock(system.mutex());
        auto window = system.windows().find(handle);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        // Only the thread that owns a window may destroy it, which keeps its WM_DESTROY handlers
        // on that thread.
        if (window->thread != system.currentQueue()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // A second call, say from the window's own WM_DESTROY handler, succeeds at once instead of
        // starting over.
        if (window->destroying) return true;
        window->destroying = true;
        // Handles are only gathered here. Destroying them sends messages, so that waits until the
        // lock is released.
        for (auto& other : system.windows().all())
            if (!other->isChild() && other->owner == handle) owned.push_back(other->handle);
    }
    for (HWND other : owned) {
        // An owned window may belong to another thread and be refused. It is then dropped from the
        // system directly, without a WM_DESTROY from here.
        if (!destroyWindow(other)) {
            std::lock_guard lock(system.mutex());
            system.discardWindow(other);
        }
    }
    {
        std::lock_guard lock(system.mutex());
        // Collected only now, since the handlers of the owned windows may have added or removed
        // children in the meantime.
        collectTree(system.windows(), handle, tree);
        if (auto window = system.windows().find(handle)) window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    // Parents hear this before their children, and the window is still in the table, so a handler
    // can still use its handle.
    for (HWND window : tree) sendMessage(window, WM_DESTROY, 0, 0);
    std::lock_guard lock(system.mutex());
    system.discardWindow(handle);
    return true;
}

void setVisible(HWND handle, bool visible) {
    LockedWindow window(handle);
    if (!window) return;
    if (visible)
        window->style |= WS_VISIBLE;
    else
        window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    // Showing a top-level window also raises it; children and hiding leave the z-order alone.
    if (visible && !window->isChild()) window.system().windows().bringToTop(handle);
}

RECT clientRect(const Window& window) { return RECT{0, 0, window.width(), window.height()}; }

RECT screenRect(const Window& window) {
    RECT rect = window.rect;
    auto& windows = WindowSystem::current().windows();
    // Adds the origin of each ancestor up to and including the first top-level one: a button at
    // 10, 20 in a dialog at 0, 26 ends up at 10, 46. A top-level window's rectangle is already in
    // screen coordinates and is returned unchanged.
    for (auto parent = windows.find(window.parent); parent && window.isChild();
         parent = windows.find(parent->parent)) {
        rect.left += parent->rect.left;
        rect.right += parent->rect.left;
        rect.top += parent->rect.top;
        rect.bottom += parent->rect.top;
        if (!parent->isChild()) break;
    }
    return rect;
}

// Puts the old value in `value` and, if `replacement` is not null, stores the new one. False means
// the index was not accepted.
bool windowLong(Window& window, int index, LONG_PTR& value, const LONG_PTR* replacement) {
    auto slot = [&](auto& field) {
        value = static_cast<LONG_PTR>(field);
        if (replacement) field = static_cast<std::remove_reference_t<decltype(field)>>(*replacement);
        return true;
    };
    // The dialog fields have indexes from zero up, like the extra bytes, so for a dialog they are
    // tried first. Other indexes fall through to the cases below.
    if (window.isDialog && index >= 0) {
        switch (index) {
            case DWL_MSGRESULT: return slot(window.messageResult);
            case DWL_USER: return slot(window.dialogUser);
            case DWL_DLGPROC: {
                value = reinterpret_cast<LONG_PTR>(window.dialogProcedure);
                if (replacement) window.dialogProcedure = reinterpret_cast<DLGPROC>(*replacement);
                return true;
            }
        }
    }
    switch (index) {
        case GWL_STYLE: {
            // Going through LONG keeps the sign of the 32-bit value: a style of 0x80000000 reads
            // as -2147483648.
            value = static_cast<LONG>(window.style);
            if (replacement) window.style = static_cast<DWORD>(*replacement);
            return true;
        }
        case GWL_EXSTYLE: {
            value = static_cast<LONG>(window.exStyle);
            if (replacement) window.exStyle = static_cast<DWORD>(*replacement);
            return true;
        }
        case GWL_ID: return slot(window.id);
        case GWL_USERDATA: return slot(window.userData);
        case GWL_WNDPROC: {
            value = reinterpret_cast<LONG_PTR>(window.procedure);
            if (replacement) window.procedure = reinterpret_cast<WNDPROC>(*replacement);
            return true;
        }
        // Read-only: an attempt to write returns false and leaves the field as it was, though
        // `value` is still filled in.
        case GWL_HINSTANCE: value = reinterpret_cast<LONG_PTR>(window.instance); return !replacement;
    }
    // The whole 32-bit slot must fit: with 8 extra bytes index 4 is accepted and index 5 is not.
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    // memcpy is used because the offset need not be aligned.
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= window.extraBytes.size()) {
        LONG stored;
        std::memcpy(&stored, window.extraBytes.data() + index, sizeof stored);
        value = stored;
        if (replacement) {
            stored = static_cast<LONG>(*replacement);
            std::memcpy(window.extraBytes.data() + index, &stored, sizeof stored);
        }
        return true;
    }
    value = 0;
    return false;
}

// The capacity includes the terminating zero: "Hello" with capacity 4 stores "Hel" and a zero and
// returns 3. Capacity 1 stores just the zero.
LRESULT copyText(const std::u16string& text, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = 0;
    return static_cast<LRESULT>(count);
}

}  // namespace pelmora::emu::window
