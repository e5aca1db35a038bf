// What happens to an existing output: only a regular file the user may
// write is replaced, keeping its permissions and any symlink to it; every
// other output is refused and left exactly as it was; a file that would
// not read back never replaces a good one.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

#include "tests/tool/audio_files.h"
#include "tests/tool/preset_bytes.h"
#include "tests/tool/run_tool.h"
#include "tests/tool/tool_fixture.h"

namespace vdtest {
namespace {

class OutputTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    writeAudio(path("in.wav"),
               {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, testTone(4000, 48000, 1)});
  }
  std::set<std::string> hidden() const {
    std::set<std::string> names;
    for (const std::string& n : entries()) {
      if (n.find(".partial-") != std::string::npos) names.insert(n);
    }
    return names;
  }
};

struct RefusedOutput {
  const char* name;
  // Makes the output at the given path; false when this system cannot.
  std::function<bool(const std::string&)> make;
  std::vector<std::string> options;
  std::string message;  // after the output's path
};

bool makeFile(const std::string& p, mode_t mode) {
  writeBytes(p, {'o', 'l', 'd'});
  return chmod(p.c_str(), mode) == 0;
}

TEST_F(OutputTest, OutputsThatAreNotReplaceableFilesAreRefusedAndLeftAsTheyWere) {
  const std::vector<RefusedOutput> cases = {
      {"character device",
       [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       {},
       " is a character device; refusing to replace it"},
      {"FIFO (never opened for writing)",
       [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; },
       {},
       " is a FIFO; refusing to replace it"},
      {"socket",
       [](const std::string& p) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         if (p.size() >= sizeof addr.sun_path) return false;
         strcpy(addr.sun_path, p.c_str());
         const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
         close(fd);
         return ok;
       },
       {},
       " is a socket; refusing to replace it"},
      {"read-only file",
       [](const std::string& p) { return makeFile(p, 0444); },
       {},
       " is read-only; refusing to replace it"},
      {"existing file with --no-clobber",
       [](const std::string& p) { return makeFile(p, 0644); },
       {"--no-clobber"},
       " exists; left alone (--no-clobber)"},
      {"symlink with -n, left alone too",
       [](const std::string& p) {
         return makeFile(p + ".target", 0644) && symlink((p + ".target").c_str(), p.c_str()) == 0;
       },
       {"-n"},
       " exists; left alone (--no-clobber)"},
      {"symlink to a FIFO",
       [](const std::string& p) {
         return mkfifo((p + ".fifo").c_str(), 0666) == 0 &&
                symlink((p + ".fifo").c_str(), p.c_str()) == 0;
       },
       {},
       " is a FIFO; refusing to replace it"},
  };
  for (const RefusedOutput& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = path("out.wav");
    std::filesystem::remove(out);
    errno = 0;
    if (!c.make(out)) {
      // Only root may make a device node; the other cases work for anyone.
      if (errno != EPERM) ADD_FAILURE() << "cannot make the output here: " << strerror(errno);
      continue;
    }
    struct stat before {
    }, after{};
    ASSERT_EQ(lstat(out.c_str(), &before), 0);
    std::vector<std::string> args = {path("in.wav"), out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(out + c.message), std::string::npos) << run.err;
    ASSERT_EQ(lstat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(readBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
    EXPECT_EQ(hidden(), std::set<std::string>{});
    std::filesystem::remove(out);
    std::filesystem::remove(out + ".target");
    std::filesystem::remove(out + ".fifo");
  }
}

TEST_F(OutputTest, AReplacedFileKeepsItsPermissionsAndTheLinksToIt) {
  const struct {
    const char* name;
    mode_t mode;
  } modes[] = {{"private", 0600}, {"group-readable", 0640}, {"executable", 0755}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    const std::string out = path("out.wav");
    ASSERT_TRUE(makeFile(out, m.mode));
    const ToolRun run = runTool({path("in.wav"), out});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, m.mode);
    EXPECT_EQ(readAudio(out).frames(), 4000u);
  }

  // The group stays too, where the user may give it (root any; others one
  // of their own groups).
  gid_t groups[64];
  const int count = getgroups(64, groups);
  gid_t other = geteuid() == 0 ? 65534 : getegid();
  for (int i = 0; i < count && geteuid() != 0; ++i) {
    if (groups[i] != getegid()) other = groups[i];
  }
  if (other != getegid()) {
    ASSERT_TRUE(makeFile(path("grouped.wav"), 0640));
    ASSERT_EQ(chown(path("grouped.wav").c_str(), static_cast<uid_t>(-1), other), 0);
    ASSERT_EQ(runTool({path("in.wav"), path("grouped.wav")}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(path("grouped.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, other);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }

  // A symlink stays a symlink; the file it points to gets the render.
  std::filesystem::create_directory(path("real"));
  ASSERT_TRUE(makeFile(path("real/target.wav"), 0600));
  ASSERT_EQ(symlink("real/target.wav", path("link.wav").c_str()), 0);
  ToolRun run = runTool({path("in.wav"), path("link.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.wav")));
  EXPECT_EQ(readAudio(path("real/target.wav")).frames(), 4000u);
  struct stat st {};
  ASSERT_EQ(stat(path("real/target.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A dangling link: the file is made where it points.
  ASSERT_EQ(symlink("real/new.wav", path("dangling.wav").c_str()), 0);
  run = runTool({path("in.wav"), path("dangling.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(path("dangling.wav")));
  EXPECT_EQ(readAudio(path("real/new.wav")).frames(), 4000u);
  EXPECT_EQ(hidden(), std::set<std::string>{});
}

// An empty input: WAV and AIFF hold no frames validly; libsndfile makes no
// FLAC file of none, so the old output stays and the tool says why.
TEST_F(OutputTest, AnOutputThatWouldNotReadBackNeverReplacesTheOldOne) {
  writeAudio(path("empty.wav"), {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, {}});
  for (const char* name : {"out.wav", "out.aiff"}) {
    SCOPED_TRACE(name);
    const ToolRun run = runTool({path("empty.wav"), path(name)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAudio(path(name)).frames(), 0u);
  }
  writeAudio(path("good.flac"),
             {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 48000, testTone(1000, 48000, 2)});
  const std::vector<uint8_t> good = readBytes(path("good.flac"));
  const ToolRun run = runTool({path("empty.wav"), path("good.flac")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write " + path("good.flac") +
                         ": the input has no frames, and libsndfile makes no valid 16-bit FLAC "
                         "file of none; the old output is kept"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(readBytes(path("good.flac")), good);
  EXPECT_EQ(hidden(), std::set<std::string>{});
}

}  // namespace
}  // namespace vdtest
