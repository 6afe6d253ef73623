#ifndef BASE_CALLBACK_H_
#define BASE_CALLBACK_H_

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

// A move-only task that runs at most once. BindOnce() copies its by-value
// arguments into the task and moves them into the callee when it runs;
// destroying a task that never ran frees only those copies. Object pointers
// are bound plain: neither counted nor checked.
namespace base {

class OnceClosure {
 public:
  OnceClosure() = default;

  template <typename F>
    requires(!std::same_as<std::decay_t<F>, OnceClosure> &&
             std::invocable<std::decay_t<F>&>)
  OnceClosure(F&& f) {  // NOLINT: implicit, like the lambdas it wraps
    using Stored = std::decay_t<F>;
    if constexpr (FitsInline<Stored>())
      new (storage_) Stored(std::forward<F>(f));
    else
      *reinterpret_cast<Stored**>(storage_) = new Stored(std::forward<F>(f));
    ops_ = &kOpsFor<Stored>;
  }

  OnceClosure(OnceClosure&& other) noexcept { TakeFrom(other); }
  OnceClosure& operator=(OnceClosure&& other) noexcept {
    if (this != &other) {
      Reset();
      TakeFrom(other);
    }
    return *this;
  }
  OnceClosure(const OnceClosure&) = delete;
  OnceClosure& operator=(const OnceClosure&) = delete;
  ~OnceClosure() { Reset(); }

  explicit operator bool() const { return ops_ != nullptr; }

  // Runs the task and destroys it (its bound copies) before returning.
  void Run() && {
    const Ops* ops = ops_;
    struct DestroyAfter {
      OnceClosure* self;
      ~DestroyAfter() { self->Reset(); }
    } destroy_after{this};
    ops->run(storage_);
  }

 private:
  // Every per-message task (a bus record and a few pointers) fits inline,
  // so posting one allocates nothing of its own.
  static constexpr size_t kInlineSize = 384;

  struct Ops {
    void (*run)(void* storage);
    void (*move)(void* to, void* from);  // leaves `from` empty
    void (*destroy)(void* storage);
  };

  template <typename F>
  static constexpr bool FitsInline() {
    return sizeof(F) <= kInlineSize && alignof(F) <= alignof(std::max_align_t) &&
           std::is_nothrow_move_constructible_v<F>;
  }

  template <typename F>
  static F* Get(void* storage) {
    if constexpr (FitsInline<F>())
      return std::launder(reinterpret_cast<F*>(storage));
    else
      return *reinterpret_cast<F**>(storage);
  }

  template <typename F>
  static constexpr Ops kOpsFor = {
      [](void* storage) { std::move (*Get<F>(storage))(); },
      [](void* to, void* from) {
        if constexpr (FitsInline<F>()) {
          new (to) F(std::move(*Get<F>(from)));
          Get<F>(from)->~F();
        } else {
          *reinterpret_cast<F**>(to) = Get<F>(from);
        }
      },
      [](void* storage) {
        if constexpr (FitsInline<F>())
          Get<F>(storage)->~F();
        else
          delete Get<F>(storage);
      },
  };

  void TakeFrom(OnceClosure& other) {
    ops_ = other.ops_;
    if (ops_)
      ops_->move(storage_, other.storage_);
    other.ops_ = nullptr;
  }

  void Reset() {
    if (const Ops* ops = ops_) {
      ops_ = nullptr;
      ops->destroy(storage_);
    }
  }

  alignas(std::max_align_t) unsigned char storage_[kInlineSize];
  const Ops* ops_ = nullptr;
};

// BindOnce(&Class::Method, object, args...) or BindOnce(function, args...).
// Member pointers dispatch virtually, so an override runs.
template <typename Functor, typename... Args>
OnceClosure BindOnce(Functor&& functor, Args&&... args) {
  return OnceClosure([functor = std::forward<Functor>(functor),
                      bound = std::make_tuple(std::forward<Args>(args)...)]() mutable {
    std::apply(
        [&functor](auto&... values) { std::invoke(functor, std::move(values)...); },
        bound);
  });
}

}  // namespace base

#endif  // BASE_CALLBACK_H_
