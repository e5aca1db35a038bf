/*
 * Launches the tool by fork and execv, collects its output through pipes or a pseudo-terminal, and
 * folds the wait status into one number. Both capturing runners read until standard output ends
 * and reap the child only then, because a child blocked on a full pipe would never exit. startTool
 * launches without capturing and hands the process id to the caller, who must reap it through
 * waitTool or a waitpid of its own.
 */
#include "tests/tool/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vdtest {

namespace {

// The pointers refer to the strings in `storage`, so it must stay alive and unchanged until execv.
// They are taken after the last insertion, since growth of the vector would move the strings.
std::vector<char*> argvOf(const std::vector<std::string>& args, std::vector<std::string>& storage) {
  storage.clear();
  storage.push_back(toolPath());
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

// An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 128 + 9 = 137.
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

std::string toolPath() { return VDCHORUS_RENDER_TOOL; }

ToolRun runTool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& cwd) {
  std::vector<std::string> storage;
  std::vector<char*> argv = argvOf(args, storage);
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // A read reports the end only when no write end is left open, so the parent must drop its own or
  // the loop below would never finish.
  close(outPipe[1]);
  close(errPipe[1]);
  ToolRun run;
  // Both pipes are watched at once: reading one to its end first could hang while the child waits
  // for room in the other.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  run.status = statusOf(raw);
  return run;
}

ToolRun runToolOnATerminal(const std::vector<std::string>& args) {
  std::vector<std::string> storage;
  std::vector<char*> argv = argvOf(args, storage);
  ToolRun run;
  // Non-blocking, so that drainTerminal returns once the terminal has nothing more to give.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  int outPipe[2];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || pipe(outPipe) != 0) {
    if (master >= 0) close(master);
    return run;
  }
  const std::string slave = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    const int tty = open(slave.c_str(), O_RDWR | O_NOCTTY);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(outPipe[1], 1);
    dup2(tty, 2);
    close(master);
    close(outPipe[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  char buf[4096];
  auto drainTerminal = [&] {
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
      run.err.append(buf, static_cast<size_t>(n));
  };
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {master, POLLIN, 0}};
  for (bool outOpen = true; outOpen;) {
    if (poll(fds, 2, 100) < 0) break;
    drainTerminal();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(outPipe[0], buf, sizeof buf);
      if (n <= 0) {
        outOpen = false;
      } else {
        run.out.append(buf, static_cast<size_t>(n));
      }
    }
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  // Picks up what the child wrote to the terminal between the last pass of the loop and its exit.
  drainTerminal();
  run.status = statusOf(raw);
  close(outPipe[0]);
  close(master);
  return run;
}

pid_t startTool(const std::vector<std::string>& args) {
  std::vector<std::string> storage;
  std::vector<char*> argv = argvOf(args, storage);
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int waitTool(pid_t pid) {
  int raw = 0;
  waitpid(pid, &raw, 0);
  return statusOf(raw);
}

}  // namespace vdtest
