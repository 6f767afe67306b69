#pragma once
// A pointer to a heap block that counts its own references: one word per holder, where
// std::shared_ptr takes two. Values that millions of map entries share (cuals, permission
// sets) hold their data this way, so a copy is a count increment and costs eight bytes.
//
// The block type derives from SharedCount. A block starts with one reference, which the
// SharedBlock made from it adopts. Counts are atomic, so copies may live on several threads.

#include <atomic>
#include <cstddef>
#include <utility>

namespace corbel {

class SharedCount {
 public:
  SharedCount() = default;
  // A copied block starts its own count.
  SharedCount(const SharedCount&) noexcept {}
  SharedCount& operator=(const SharedCount&) noexcept { return *this; }

 private:
  template <class T>
  friend class SharedBlock;
  mutable std::atomic<std::size_t> refs_{1};
};

template <class T>
class SharedBlock {
 public:
  SharedBlock() = default;
  // Adopts the one reference a new block starts with.
  explicit SharedBlock(T* adopted) noexcept : block_(adopted) {}

  SharedBlock(const SharedBlock& other) noexcept : block_(other.block_) { acquire(); }
  SharedBlock(SharedBlock&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedBlock& operator=(const SharedBlock& other) noexcept {
    SharedBlock(other).swap(*this);
    return *this;
  }
  SharedBlock& operator=(SharedBlock&& other) noexcept {
    SharedBlock(std::move(other)).swap(*this);
    return *this;
  }
  ~SharedBlock() { reset(); }

  void swap(SharedBlock& other) noexcept { std::swap(block_, other.block_); }
  void reset() noexcept {
    if (block_ && block_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    block_ = nullptr;
  }

  T* get() const noexcept { return block_; }
  T* operator->() const noexcept { return block_; }
  T& operator*() const noexcept { return *block_; }
  explicit operator bool() const noexcept { return block_ != nullptr; }
  // Whether this is the block's only holder, so that changing it in place changes no copy.
  bool unique() const noexcept {
    return block_ && block_->refs_.load(std::memory_order_acquire) == 1;
  }

  // Holders of the same block (or both empty).
  friend bool operator==(const SharedBlock& a, const SharedBlock& b) noexcept {
    return a.block_ == b.block_;
  }

 private:
  void acquire() const noexcept {
    if (block_) block_->refs_.fetch_add(1, std::memory_order_relaxed);
  }

  T* block_ = nullptr;
};

}  // namespace corbel
