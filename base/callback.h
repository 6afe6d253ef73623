#ifndef BASE_CALLBACK_H_
#define BASE_CALLBACK_H_

#include <concepts>
#include <functional>
#include <memory>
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
  OnceClosure(F&& f)  // NOLINT: implicit, like the lambdas it wraps
      : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  OnceClosure(OnceClosure&&) noexcept = default;
  OnceClosure& operator=(OnceClosure&&) noexcept = default;
  OnceClosure(const OnceClosure&) = delete;
  OnceClosure& operator=(const OnceClosure&) = delete;

  explicit operator bool() const { return impl_ != nullptr; }

  // Runs the task and destroys it (its bound copies) before returning.
  void Run() && {
    std::unique_ptr<ImplBase> impl = std::move(impl_);
    impl->Run();
  }

 private:
  struct ImplBase {
    virtual ~ImplBase() = default;
    virtual void Run() = 0;
  };
  template <typename F>
  struct Impl final : ImplBase {
    explicit Impl(F&& f) : f_(std::move(f)) {}
    explicit Impl(const F& f) : f_(f) {}
    void Run() override { std::move(f_)(); }
    F f_;
  };

  std::unique_ptr<ImplBase> impl_;
};

// BindOnce(&Class::Method, object, args...) or BindOnce(function, args...).
// Member pointers dispatch virtually, so an override runs.
template <typename Functor, typename... Args>
OnceClosure BindOnce(Functor&& functor, Args&&... args) {
  return OnceClosure(
      [functor = std::forward<Functor>(functor),
       bound = std::make_tuple(std::forward<Args>(args)...)]() mutable {
        std::apply(
            [&functor](auto&... values) {
              std::invoke(functor, std::move(values)...);
            },
            bound);
      });
}

}  // namespace base

#endif  // BASE_CALLBACK_H_
