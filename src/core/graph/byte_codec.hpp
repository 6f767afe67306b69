#pragma once
// The graph file's compact encoding: little-endian integers, u64 counts before texts, lists, sets
// and maps, one byte 0/1 before optional values and for flags. The reader checks every length
// against the bytes that are left before it builds anything of that size.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace corbel::core::access_graph::codec {

class ByteWriter {
 public:
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
  void u16(std::uint16_t v) { le(v, 2); }
  void u32(std::uint32_t v) { le(v, 4); }
  void i32(std::int32_t v) { le(static_cast<std::uint32_t>(v), 4); }
  void u64(std::uint64_t v) { le(v, 8); }
  void flag(bool v) { u8(v ? 1 : 0); }
  void count(std::size_t n) { u64(n); }
  void text(std::string_view s) {
    u64(s.size());
    out_.append(s.data(), s.size());
  }
  void raw(const void* data, std::size_t n) { out_.append(static_cast<const char*>(data), n); }

  std::string& bytes() { return out_; }

 private:
  void le(std::uint64_t v, int width) {
    char b[8];
    for (int i = 0; i < width; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out_.append(b, static_cast<std::size_t>(width));
  }
  std::string out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : data_(bytes) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }

  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(le(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(le(4)); }
  std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(le(4))); }
  std::uint64_t u64() { return le(8); }

  bool flag() {
    std::size_t at = pos_;
    std::uint8_t b = u8();
    if (b > 1) fail_at(at, "invalid flag byte " + std::to_string(b));
    return b == 1;
  }
  // Reads the 0/1 byte in front of an optional value; true when a value follows.
  bool present() {
    std::size_t at = pos_;
    std::uint8_t b = u8();
    if (b > 1) fail_at(at, "invalid optional tag " + std::to_string(b));
    return b == 1;
  }
  // An enumeration index below `limit`.
  std::uint32_t variant(std::uint32_t limit, const char* what) {
    std::size_t at = pos_;
    std::uint32_t v = u32();
    if (v >= limit) fail_at(at, std::string("invalid ") + what + " index " + std::to_string(v));
    return v;
  }
  // An element count; every element takes at least `min_element_size` bytes, so a count that the
  // remaining bytes cannot hold is rejected before anything is reserved for it.
  std::size_t count(std::size_t min_element_size) {
    std::size_t at = pos_;
    std::uint64_t n = u64();
    if (min_element_size > 0 && n > remaining() / min_element_size) {
      fail_at(at, "count " + std::to_string(n) + " exceeds the " + std::to_string(remaining()) +
                      " bytes left");
    }
    return static_cast<std::size_t>(n);
  }
  std::string text();
  std::string_view take(std::size_t n) {
    if (n > remaining()) {
      fail_at(pos_, "unexpected end of data (" + std::to_string(n) + " bytes needed, " +
                        std::to_string(remaining()) + " left)");
    }
    std::string_view out = data_.substr(pos_, n);
    pos_ += n;
    return out;
  }

  [[noreturn]] void fail_at(std::size_t at, const std::string& message) const {
    throw Error(message + " at byte " + std::to_string(at));
  }

 private:
  std::uint64_t le(int width) {
    std::string_view b = take(static_cast<std::size_t>(width));
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[static_cast<std::size_t>(i)]))
           << (8 * i);
    }
    return v;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace corbel::core::access_graph::codec
