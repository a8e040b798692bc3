/*
 * Runs the host binary as a child with its standard input and output on pipes and its standard
 * error in a temporary file, then returns everything it wrote and how it ended. A feeder thread
 * writes the input in chunks while the calling thread drains standard output. The child is then
 * reaped, or killed once 60 seconds have passed.
 */
#include "tests/host/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillock::test_support {
namespace {

// Keeps writing until every byte is taken. Partial writes resume where they stopped, and EINTR is
// retried. Any other failure ends the loop silently.
void write_ignoring_errors(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the host may have ended already: that is what some tests want
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

HostRun run_host(const std::string& input, const FeedOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps every pipe end out of the host except the dup2 copies, so closing the parent's
  // write end gives the host end of input. SIGPIPE is ignored above, so writing to a host that has
  // ended fails instead of killing the test process.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  char err_path[] = "/tmp/quillock-host-stderr-XXXXXX";
  int err_fd = ::mkstemp(err_path);
  if (err_fd < 0) throw std::runtime_error("mkstemp");

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_fd, 2);
    ::execl(QUILLOCK_HOST_BIN, QUILLOCK_HOST_BIN, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_fd);
  if (options.close_output) ::close(out_pipe[0]);

  // Feeding on a separate thread lets the output be read at the same time, so neither pipe can
  // fill up and stall both sides.
  std::thread feeder([&] {
    for (std::size_t pos = 0; pos < input.size(); pos += options.chunk) {
      write_ignoring_errors(in_pipe[1], input.data() + pos, std::min(options.chunk, input.size() - pos));
      if (options.pause_between_chunks) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!options.keep_input_open) ::close(in_pipe[1]);
  });

  HostRun run;
  if (!options.close_output) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      run.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out_pipe[0]);
  }
  feeder.join();

  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The input stays open until the host has ended, so the host cannot have stopped because its
  // input ended.
  if (options.keep_input_open) ::close(in_pipe[1]);
  run.exited = WIFEXITED(status);
  run.exit_code = run.exited ? WEXITSTATUS(status) : -1;

  std::ifstream err(err_path, std::ios::binary);
  std::ostringstream err_text;
  err_text << err.rdbuf();
  run.err = err_text.str();
  ::unlink(err_path);
  return run;
}

}  // namespace quillock::test_support
