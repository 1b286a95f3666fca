// Bounds-checked little-endian reading of resource and image bytes. Every read that would leave
// the span throws MalformedResource, so that no parser ever reads out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace pelmora::emu::resources {

using ByteSpan = std::span<const uint8_t>;

class MalformedResource : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteReader {
public:
    explicit ByteReader(ByteSpan data, size_t offset = 0) : data_(data) { seek(offset); }

    size_t offset() const { return offset_; }
    size_t size() const { return data_.size(); }
    size_t remaining() const { return data_.size() - offset_; }
    bool atEnd() const { return offset_ == data_.size(); }

    void seek(size_t offset) {
        if (offset > data_.size()) throw MalformedResource("offset beyond the data");
        offset_ = offset;
    }
    void skip(size_t count) {
        require(count);
        offset_ += count;
    }
    // Aligns to a multiple of `alignment` counted from the start of the span.
    void align(size_t alignment) { skip((alignment - offset_ % alignment) % alignment); }

    uint8_t u8() {
        require(1);
        return data_[offset_++];
    }
    uint16_t u16() {
        require(2);
        const uint16_t value = static_cast<uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
        offset_ += 2;
        return value;
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | (static_cast<uint32_t>(u16()) << 16);
    }
    uint64_t u64() {
        const uint64_t low = u32();
        return low | (static_cast<uint64_t>(u32()) << 32);
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }

    ByteSpan bytes(size_t count) {
        require(count);
        ByteSpan part = data_.subspan(offset_, count);
        offset_ += count;
        return part;
    }

    // UTF-16 characters up to and without a terminating 0.
    std::u16string terminatedString() {
        std::u16string text;
        for (char16_t c = static_cast<char16_t>(u16()); c != 0; c = static_cast<char16_t>(u16()))
            text.push_back(c);
        return text;
    }
    // `count` UTF-16 characters.
    std::u16string counted(size_t count) {
        if (count > remaining() / 2) throw MalformedResource("text runs past the data");
        std::u16string text;
        text.reserve(count);
        for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(u16()));
        return text;
    }

private:
    void require(size_t count) const {
        if (count > data_.size() - offset_) throw MalformedResource("data ends too early");
    }

    ByteSpan data_;
    size_t offset_ = 0;
};

}  // namespace pelmora::emu::resources
