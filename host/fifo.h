// A first-in-first-out queue of pointers in one ring of slots that doubles when full: the
// host's quarantine, which every destruction pushes to and, under a budget, pops from. A
// std::deque does the same in blocks, with more work at each end; this keeps both ends a
// few instructions and still lets the checks index it from the oldest (0) to the newest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace host {

template <typename T>
class Fifo {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& front() { return slots_[head_]; }
  // The i-th oldest, 0 the oldest.
  T& operator[](size_t i) const { return slots_[(head_ + i) & (capacity_ - 1)]; }
  void push_back(T value) {
    if (size_ == capacity_) grow_();
    slots_[(head_ + size_) & (capacity_ - 1)] = value;
    ++size_;
  }
  // Whether push_back will neither grow the ring nor throw.
  bool hasRoom() const { return size_ != capacity_; }
  // f(element) for each, from the oldest: the ring's one or two runs of slots, without a
  // wrap at every step.
  template <class F>
  void forEach(F&& f) const {
    size_t first = std::min(size_, capacity_ - head_);
    for (T *p = slots_.get() + head_, *end = p + first; p != end; ++p) f(*p);
    for (T *p = slots_.get(), *end = p + (size_ - first); p != end; ++p) f(*p);
  }
  void pop_front() {
    head_ = (head_ + 1) & (capacity_ - 1);
    --size_;
  }
  void clear() {
    head_ = 0;
    size_ = 0;
  }

  class Iterator {
   public:
    Iterator(const Fifo& fifo, size_t i) : fifo_(&fifo), i_(i) {}
    T& operator*() const { return (*fifo_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return i_ != other.i_; }

   private:
    const Fifo* fifo_;
    size_t i_;
  };
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, size_); }

 private:
  // The ring's slots in order from the oldest, in one twice as large; capacity_ stays a
  // power of two so that a position wraps with a mask.
  void grow_() {
    size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    std::unique_ptr<T[]> slots(new T[capacity]);
    for (size_t i = 0; i < size_; ++i) slots[i] = (*this)[i];
    slots_ = std::move(slots);
    capacity_ = capacity;
    head_ = 0;
  }

  std::unique_ptr<T[]> slots_;
  size_t capacity_ = 0;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace host
