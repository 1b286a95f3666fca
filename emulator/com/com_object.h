// Reference counting and QueryInterface for an object of one interface, counted in the
// ComAccounting while it lives. Objects are made with makeComObject and end at their last
// Release.
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <string_view>

#include "com_accounting.h"
#include "platform/com.h"

namespace pelmora::emu::com {

template <class Interface>
class ComObject : public Interface {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (!ppvObject) return E_POINTER;
        if (riid == IID_IUnknown || riid == interfaceId_) {
            *ppvObject = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;  // the one owner is the count
        return left;
    }

protected:
    // `kind`: a literal, which the accounting knows by its address.
    ComObject(std::string_view kind, const IID& interfaceId) : kind_(kind), interfaceId_(interfaceId) {
        ComAccounting::instance().objectMade(kind_);
    }
    virtual ~ComObject() { ComAccounting::instance().objectGone(kind_); }

private:
    const std::string_view kind_;
    const IID interfaceId_;
    std::atomic<ULONG> references_{1};
};

// The new object with one reference, owned by the caller; null when memory is short.
template <class Object, class... Arguments>
Object* makeComObject(Arguments&&... arguments) noexcept {
    try {
        return new Object(std::forward<Arguments>(arguments)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// A reference held for the length of a scope.
template <class Interface>
class ComReference {
public:
    ComReference() = default;
    // Takes over a reference the caller already holds.
    explicit ComReference(Interface* adopted) : pointer_(adopted) {}
    ComReference(ComReference&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
    ComReference(const ComReference& other) : pointer_(other.pointer_) {
        if (pointer_) pointer_->AddRef();
    }
    ComReference& operator=(ComReference other) {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComReference() {
        if (pointer_) pointer_->Release();
    }
    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // Hands the reference on: a new one for the receiver, this one kept.
    Interface* share() const {
        if (pointer_) pointer_->AddRef();
        return pointer_;
    }

private:
    Interface* pointer_ = nullptr;
};

}  // namespace pelmora::emu::com
