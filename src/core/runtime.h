#pragma once
// The async runtime: worker threads for command tasks and a separate blocking pool for the
// steps that wait on files, sockets or the browser.
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

namespace quill::core {

// Inside a catch block: the message of the exception being handled (a blocking step that ended
// abnormally reaches its waiting caller that way).
std::string current_exception_text();

class Runtime {
 public:
  static Runtime& shared();  // created on first use

  // Starts a detached task on a worker thread.
  void spawn(std::function<void()> task);

  // Runs fn on the blocking pool and returns its future. An exception inside fn reaches the
  // waiting caller through the future.
  template <class F>
  auto spawn_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = task->get_future();
    post_blocking([task] { (*task)(); });
    return fut;
  }

  ~Runtime();
  Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  void post_blocking(std::function<void()> job);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quill::core
