#pragma once
// The graph file's compact encoding: little-endian integers, u64 counts before texts, lists, sets
// and maps, one byte 0/1 before optional values and for flags. The reader checks every length
// against the bytes that are left before it builds anything of that size.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.hpp"

namespace corbel::core::graph::file::codec {

// Writes into a fixed buffer through a cursor, so that each field is a bounds check and a copy;
// every full buffer goes to the sink, and a large record is never held in memory whole.
class ByteWriter {
 public:
  // Receives the bytes written so far, in order; an exception from it stops the writing.
  using Sink = std::function<void(std::string_view)>;

  // `buffer_size` is at least 8, the widest integer.
  ByteWriter(Sink sink, std::size_t buffer_size)
      : sink_(std::move(sink)), buffer_(std::make_unique_for_overwrite<char[]>(buffer_size)) {
    begin_ = cur_ = buffer_.get();
    end_ = begin_ + buffer_size;
  }
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  void u8(std::uint8_t v) {
    room(1);
    *cur_++ = static_cast<char>(v);
  }
  void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
  void u16(std::uint16_t v) { le(v); }
  void u32(std::uint32_t v) { le(v); }
  void i32(std::int32_t v) { le(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v) { le(v); }
  void flag(bool v) { u8(v ? 1 : 0); }
  void count(std::size_t n) { u64(n); }
  void text(std::string_view s) {
    u64(s.size());
    raw(s.data(), s.size());
  }
  void raw(const void* data, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) >= n) {
      if (n > 0) std::memcpy(cur_, data, n);
      cur_ += n;
    } else {
      raw_slow(static_cast<const char*>(data), n);
    }
  }

  // Hands the buffered bytes to the sink; the last call after writing.
  void flush() {
    if (cur_ != begin_) sink_(std::string_view(begin_, static_cast<std::size_t>(cur_ - begin_)));
    cur_ = begin_;
  }

 private:
  template <class T>
  void le(T v) {
    room(sizeof v);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(cur_, &v, sizeof v);
    } else {
      for (std::size_t i = 0; i < sizeof v; ++i) cur_[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    cur_ += sizeof v;
  }
  // Room for `n` more bytes, n at most 8, which the buffer has once flushed.
  void room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) flush();
  }
  // Fills the buffer, then passes a remainder at least as long as the buffer on directly.
  void raw_slow(const char* data, std::size_t n) {
    const std::size_t first = static_cast<std::size_t>(end_ - cur_);
    std::memcpy(cur_, data, first);
    cur_ += first;
    flush();
    data += first;
    n -= first;
    if (n >= static_cast<std::size_t>(end_ - begin_)) {
      sink_(std::string_view(data, n));
    } else {
      std::memcpy(cur_, data, n);
      cur_ += n;
    }
  }

  Sink sink_;
  std::unique_ptr<char[]> buffer_;
  char* begin_;
  char* cur_;
  char* end_;
};

// Reads either from bytes in memory or from a source that fills a buffer (a file read a buffer
// at a time, so that a large file is never held in memory whole). A view that take() or peek()
// returns stays valid until the next read.
class ByteReader {
 public:
  // Puts up to `max` bytes at `into` and returns how many, 0 at the end of the data.
  using Source = std::function<std::size_t(char* into, std::size_t max)>;

  explicit ByteReader(std::string_view bytes)
      : data_(bytes.data()), lim_(bytes.size()), total_(bytes.size()) {}
  // The `total` bytes that `source` announces, through a buffer of `buffer_size` bytes (one that
  // a single longer text or field needs grows to its size). Should the source end early, the data
  // ends there.
  ByteReader(Source source, std::size_t total, std::size_t buffer_size)
      : total_(total), source_(std::move(source)), capacity_(buffer_size) {
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
    data_ = buffer_.get();
  }
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  std::size_t position() const { return base_ + pos_; }
  std::size_t remaining() const { return total_ - position(); }

  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::uint16_t u16() { return le<std::uint16_t>(); }
  std::uint32_t u32() { return le<std::uint32_t>(); }
  std::int32_t i32() { return static_cast<std::int32_t>(le<std::uint32_t>()); }
  std::uint64_t u64() { return le<std::uint64_t>(); }

  bool flag() {
    std::size_t at = position();
    std::uint8_t b = u8();
    if (b > 1) fail_at(at, "invalid flag byte " + std::to_string(b));
    return b == 1;
  }
  // Reads the 0/1 byte in front of an optional value; true when a value follows.
  bool present() {
    std::size_t at = position();
    std::uint8_t b = u8();
    if (b > 1) fail_at(at, "invalid optional tag " + std::to_string(b));
    return b == 1;
  }
  // An enumeration index below `limit`.
  std::uint32_t variant(std::uint32_t limit, const char* what) {
    std::size_t at = position();
    std::uint32_t v = u32();
    if (v >= limit) fail_at(at, std::string("invalid ") + what + " index " + std::to_string(v));
    return v;
  }
  // An element count; every element takes at least `min_element_size` bytes, so a count that the
  // remaining bytes cannot hold is rejected before anything is reserved for it.
  std::size_t count(std::size_t min_element_size) {
    std::size_t at = position();
    std::uint64_t n = u64();
    if (min_element_size > 0 && n > remaining() / min_element_size) {
      fail_at(at, "count " + std::to_string(n) + " exceeds the " + std::to_string(remaining()) +
                      " bytes left");
    }
    return static_cast<std::size_t>(n);
  }
  // A text, checked to be UTF-8; the view is valid until the next read.
  std::string_view text_view();
  std::string text() { return std::string(text_view()); }
  std::string_view take(std::size_t n) {
    if (n > lim_ - pos_) return take_slow(n);
    std::string_view out(data_ + pos_, n);
    pos_ += n;
    return out;
  }
  // The bytes read from position `from` up to the current position, while they are still in
  // memory (always when reading from memory; from a source, until a refill drops them).
  std::optional<std::string_view> since(std::size_t from) const {
    if (from < base_ || from > position()) return std::nullopt;
    return std::string_view(data_ + (from - base_), position() - from);
  }
  // Up to `n` of the next bytes, not consumed; fewer only where the data ends.
  std::string_view peek(std::size_t n) {
    n = std::min(n, remaining());
    if (n > lim_ - pos_ && !fill(n)) n = lim_ - pos_;
    return std::string_view(data_ + pos_, n);
  }

  [[noreturn]] void fail_at(std::size_t at, const std::string& message) const {
    throw Error(message + " at byte " + std::to_string(at));
  }

 private:
  template <class T>
  T le() {
    std::string_view b = take(sizeof(T));
    T v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, b.data(), sizeof v);
    } else {
      for (std::size_t i = 0; i < sizeof v; ++i) {
        v |= static_cast<T>(static_cast<T>(static_cast<unsigned char>(b[i])) << (8 * i));
      }
    }
    return v;
  }

  std::string_view take_slow(std::size_t n) {
    if (n > remaining() || !fill(n)) {
      fail_at(position(), "unexpected end of data (" + std::to_string(n) + " bytes needed, " +
                              std::to_string(remaining()) + " left)");
    }
    return take(n);
  }

  // Makes the next `n` bytes (at most the remaining ones) readable in one piece; false when the
  // source ends first, which also ends the data there.
  bool fill(std::size_t n) {
    if (!source_) return false;
    const std::size_t kept = lim_ - pos_;
    if (n > capacity_) {
      capacity_ = std::max(n, 2 * capacity_);
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity_);
      if (kept > 0) std::memcpy(bigger.get(), data_ + pos_, kept);
      buffer_ = std::move(bigger);
    } else if (kept > 0 && pos_ > 0) {
      std::memmove(buffer_.get(), data_ + pos_, kept);
    }
    data_ = buffer_.get();
    base_ += pos_;
    pos_ = 0;
    lim_ = kept;
    while (lim_ < n) {
      const std::size_t wanted = std::min(capacity_ - lim_, total_ - base_ - lim_);
      const std::size_t got = source_(buffer_.get() + lim_, wanted);
      if (got == 0) {
        total_ = base_ + lim_;
        return false;
      }
      lim_ += got;
    }
    return true;
  }

  const char* data_ = nullptr;  // the bytes from position base_ on
  std::size_t pos_ = 0;         // the next byte, from data_
  std::size_t lim_ = 0;         // the end of the readable bytes, from data_
  std::size_t base_ = 0;        // the position of data_[0]
  std::size_t total_ = 0;       // the position where the data ends
  Source source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
};

}  // namespace corbel::core::graph::file::codec
