// Work that must not run on the GUI thread, and the one place where it is
// handed over to another thread.
//
// The contract of Run:
// - The job runs on a worker thread of its own. It is given the values it
//   needs (copies, captured by the caller) and hands back values through
//   what it captured by reference; the GUI thread does not touch those until
//   Run returns. The job never touches a widget or the window.
// - Meanwhile the GUI thread turns a loop that delivers only what keeps the
//   window painted: expose and paint events, the wait cursor, the views'
//   timers. No user input reaches the window and no socket record runs (a
//   SocketRecordHold is in force); the caller holds back its own posted
//   calls. To the caller the job is as synchronous as a call on its thread.
// - Abandon, from the GUI thread while the job runs (the window is asked to
//   close), raises the flag the job was given; the job is expected to return
//   soon after. When the application's exit ends the loop early, the flag
//   is raised and the worker waited for, without turning the loop again.
// - What the job raised is raised again by Run, on the GUI thread.
//
// StartPreload runs, once, what the first sign-in would otherwise wait for
// (libcurl and its TLS library opened, the trust built, the code-page table
// loaded) on a thread of its own; it takes a copy of the file name only.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace velmora {

class BlockingWork {
 public:
  using Job = std::function<void(const std::atomic<bool>& abandon)>;

  BlockingWork() = default;
  // Waits for the preload thread.
  ~BlockingWork();
  BlockingWork(const BlockingWork&) = delete;
  BlockingWork& operator=(const BlockingWork&) = delete;

  // Runs job as the contract above says. A job started while another runs
  // runs at once on this thread: nothing else may run meanwhile anyway.
  void Run(const Job& job);
  bool Running() const { return running_; }
  void Abandon() { abandon_ = true; }

  void StartPreload(std::string extraCaFile);
  // Waits until the preload, if one was started, is done. For tests.
  void WaitForPreload();

 private:
  bool running_ = false;
  std::atomic<bool> abandon_ = false;
  std::thread preloader_;
};

}  // namespace velmora
