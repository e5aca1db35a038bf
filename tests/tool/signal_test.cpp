// Ctrl-C and termination requests: the tool stops with 130 and leaves no
// temporary file, whether it is rendering or waiting in the open or read
// of its input, after one signal or two.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/tool/audio_files.h"
#include "tests/tool/preset_bytes.h"
#include "tests/tool/run_tool.h"
#include "tests/tool/tool_fixture.h"

namespace vdtest {
namespace {

class SignalTest : public ToolTest {
 protected:
  // True once an output under its temporary name exists, which the test takes as the sign that
  // rendering has begun.
  bool partialSeen() const {
    for (const std::string& name : entries()) {
      if (name.find(".partial-") != std::string::npos) return true;
    }
    return false;
  }
  // Waits up to 10 s for `ready`.
  template <typename F>
  bool waitFor(F ready) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready()) {
      if (std::chrono::steady_clock::now() > end) return false;
      usleep(1000);
    }
    return true;
  }
  // Whether the process sleeps in a system call (state S in /proc).
  static bool sleeping(pid_t pid) {
    // The line reads like "12 (name) S 1 ...". The name may itself hold spaces or parentheses, so
    // the state is looked for after the last closing one.
    char name[64];
    snprintf(name, sizeof name, "/proc/%d/stat", pid);
    FILE* f = fopen(name, "r");
    if (!f) return false;
    char buf[512] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    const char* close = strrchr(buf, ')');
    return n > 0 && close && close[1] == ' ' && close[2] == 'S';
  }
};

// The three places a signal can find the tool: busy with a regular file, blocked opening a FIFO
// that nobody writes to, or blocked reading one whose writer has gone quiet.
enum class Situation { Rendering, WaitingForAWriter, StalledPipe };

TEST_F(SignalTest, EachSignalStopsWith130AndLeavesNoTemporaryFile) {
  // Ten minutes of sound, 4,800,000 frames, so that the render is still under way when the signal
  // arrives.
  writeAudio(path("long.wav"),
             {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, testTone(8000 * 600, 8000, 2)});
  const std::vector<uint8_t> wav = readBytes(path("long.wav"));
  // An earlier output whose three bytes must survive the interrupted run.
  writeBytes(path("out.wav"), {'o', 'l', 'd'});
  const struct {
    const char* name;
    Situation situation;
    int signal;
    int count;
  } cases[] = {
      {"SIGINT while rendering", Situation::Rendering, SIGINT, 1},
      {"SIGTERM while rendering", Situation::Rendering, SIGTERM, 1},
      {"two SIGINTs while rendering", Situation::Rendering, SIGINT, 2},
      {"SIGINT waiting for a FIFO's writer", Situation::WaitingForAWriter, SIGINT, 1},
      {"SIGTERM waiting for a FIFO's writer", Situation::WaitingForAWriter, SIGTERM, 1},
      {"SIGINT in the read of a stalled pipe", Situation::StalledPipe, SIGINT, 1},
      {"SIGTERM in the read of a stalled pipe", Situation::StalledPipe, SIGTERM, 1},
      {"two SIGTERMs in the read of a stalled pipe", Situation::StalledPipe, SIGTERM, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string input = path("long.wav");
    if (c.situation != Situation::Rendering) {
      input = path("in.fifo");
      ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    }
    // Taken after the FIFO is made, so the FIFO counts on both sides of the later comparison.
    const std::set<std::string> before = entries();
    const pid_t pid = startTool({input, path("out.wav"), "--block", "1"});
    int writer = -1;
    if (c.situation == Situation::Rendering) {
      ASSERT_TRUE(waitFor([&] { return partialSeen(); })) << "the render never started";
    } else if (c.situation == Situation::WaitingForAWriter) {
      ASSERT_TRUE(waitFor([&] { return sleeping(pid); }));
      // A process may also sleep for a moment while starting up; the pause gives it time to reach
      // the open.
      usleep(50000);
    } else {
      // This open blocks until the tool opens the FIFO for reading.
      writer = open(input.c_str(), O_WRONLY);
      ASSERT_GE(writer, 0);
      // The header and a few blocks, then nothing more: the read waits.
      ASSERT_EQ(write(writer, wav.data(), 44 + 2 * 20000), 44 + 2 * 20000);
      ASSERT_TRUE(waitFor([&] { return partialSeen() && sleeping(pid); }));
      usleep(50000);
    }
    for (int i = 0; i < c.count; ++i) kill(pid, c.signal);
    int status = -1;
    // A successful poll also reaps the child and fills `status`; after a timeout the child is
    // killed and reaped below, so it cannot outlive the case.
    const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "the signal did not end the tool";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << "status " << status;
    // Held open until the tool has ended, because closing it earlier would give the read an end of
    // file instead of a stall.
    if (writer >= 0) close(writer);
    EXPECT_EQ(readBytes(path("out.wav")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(entries(), before);
    // The next FIFO case calls mkfifo on the same path, which fails if the name still exists.
    if (c.situation != Situation::Rendering) unlink(input.c_str());
  }
}

}  // namespace
}  // namespace vdtest
