// Per-call scratch memory: obtained from the heap at entry, released when the
// owner goes out of scope on every path. Allocation failure is reported by
// ok() instead of an exception, so exported routines can turn it into a
// status code (an exception must never reach the R host).
#ifndef MVMIX_KERNEL_SCRATCH_H
#define MVMIX_KERNEL_SCRATCH_H

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace mvmix {

template <class T>
class Scratch {
 public:
  explicit Scratch(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return;
    // malloc(0) may legally return a null pointer; ask for one element.
    data_ = static_cast<T *>(std::malloc((count ? count : 1) * sizeof(T)));
  }
  ~Scratch() { std::free(data_); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  bool ok() const { return data_ != nullptr; }
  T *get() const { return data_; }
  T &operator[](std::ptrdiff_t i) const { return data_[i]; }

 private:
  T *data_ = nullptr;
};

// Element count of a p x p matrix, computed in size_t (p >= 0).
inline std::size_t square(int p) {
  const std::size_t s = p > 0 ? static_cast<std::size_t>(p) : 0;
  return s * s;
}

inline std::size_t count(int m) { return m > 0 ? static_cast<std::size_t>(m) : 0; }

}  // namespace mvmix

#endif
