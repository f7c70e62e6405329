#pragma once
// One thread that runs jobs one at a time, in the order they were posted. The synchronous
// commands run on it instead of on the window's thread: a body that waits on the network then
// holds only the commands behind it, never the window's repainting.
#include <functional>
#include <memory>

namespace quill::core {

class SerialLane {
 public:
  SerialLane();
  ~SerialLane();  // runs what is still queued, then ends the thread
  SerialLane(const SerialLane&) = delete;
  SerialLane& operator=(const SerialLane&) = delete;

  // The lane of the page's commands, started on first use and never torn down (a body may
  // still be running while the process exits).
  static SerialLane& commands();

  // Queues a job. A job that throws is reported on stderr; the jobs behind it still run.
  void post(std::function<void()> job);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quill::core
