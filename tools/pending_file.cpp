/*
 * Writes output through a temporary file in the destination's folder and moves it into place on
 * commit. The constructor runs checkOutput, creates the temporary file and registers it with the
 * interruption handler; write may then be called repeatedly, and commit once at the end. If
 * anything throws before commit finishes, the destructor removes the temporary file. The path
 * helpers also serve to detect an output that is the same file as an input.
 */
#include "tools/pending_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "tools/interruption.h"
#include "tools/tool_error.h"

namespace vdrender {

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mask can only be read by setting another, so it is set to 0 and put back at once. A mask of
// 022 gives 0644.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

const char* kindOf(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::string followLinks(const std::string& path) {
  std::string p = path;
  // The limit ends a circle of links, which is then reported as ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = readlink(p.c_str(), buf.data(), PATH_MAX);
    if (n <= 0) return p;
    // readlink adds no terminating zero, so the length has to come from its result.
    const std::string link(buf.data(), static_cast<size_t>(n));
    // A relative link counts from the folder holding the link: /a/b/l pointing to ../c becomes
    // /a/b/../c.
    p = link[0] == '/' ? link : folderOf(p) + "/" + link;
  }
  failure("cannot write " + path + ": " + strerror(ELOOP));
}

OutputCheck checkOutput(const std::string& target, bool noClobber) {
  if (target.empty() || target.back() == '/')
    failure("'" + target + "' names a folder, not a file");
  OutputCheck check;
  struct stat st;
  // lstat sees the name itself, so a dangling symlink also counts as existing.
  if (noClobber && lstat(target.c_str(), &st) == 0)
    failure(target + " exists; left alone (--no-clobber)");
  check.destination = followLinks(target);
  if (stat(check.destination.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) failure(target + " is a folder");
    if (!S_ISREG(st.st_mode))
      failure(target + " is " + kindOf(st.st_mode) + "; refusing to replace it");
    // Read-only by its mode is taken as meant, also by a user who could
    // write it anyway.
    if ((st.st_mode & 0222) == 0) failure(target + " is read-only; refusing to replace it");
    if (access(check.destination.c_str(), W_OK) != 0)
      failure("cannot replace " + target + ": " + strerror(errno));
    check.exists = true;
    // Drops set-user-ID and set-group-ID and keeps the rest: 04755 becomes 0755.
    check.mode = st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    check.group = st.st_gid;
  } else if (errno != ENOENT) {
    failure("cannot write " + target + ": " + strerror(errno));
  }
  return check;
}

PendingFile::PendingFile(const std::string& target, bool noClobber)
    : target_(target), noClobber_(noClobber) {
  const OutputCheck check = checkOutput(target, noClobber);
  destination_ = check.destination;
  replaces_ = check.exists;
  mode_ = check.mode;
  group_ = check.group;
  const std::string folder = folderOf(destination_);
  // For out/a.wav this gives out/.a.wav.partial-XXXXXX. Sharing the folder lets commit use rename
  // or link, which cannot cross file systems.
  std::string pattern = folder + "/." + nameOf(destination_) + ".partial-XXXXXX";
  // mkstemp replaces the X's in place, so it needs a writable, zero-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  fd_ = mkstemp(name.data());
  if (fd_ < 0) failure("cannot create a file in " + folderOf(target) + ": " + strerror(errno));
  temp_ = name.data();
  slot_ = registerTemporaryFile(temp_.c_str());
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) close(fd_);
  // The file is removed before its slot is given up, so a signal in between still finds it
  // registered.
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
  unregisterTemporaryFile(slot_);
}

void PendingFile::write(const void* bytes, size_t size) {
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    // A signal may interrupt the call before any byte is written; it is then repeated. A partial
    // write just advances p, and a result of 0 is reported as EIO so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure("cannot write " + target_ + ": " + strerror(n < 0 ? errno : EIO));
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void PendingFile::commit() {
  // EINVAL means the file does not support syncing, which is not taken as a failed write.
  if (fsync(fd_) != 0 && errno != EINVAL)
    failure("cannot write " + target_ + ": " + strerror(errno));
  if (replaces_) {
    // The group first: changing it may clear mode bits.  A group the user
    // may not give away stays the user's own.
    [[maybe_unused]] const int grouped = fchown(fd_, static_cast<uid_t>(-1), group_);
    fchmod(fd_, mode_);
  } else {
    // mkstemp creates the file for its owner alone, so a new file needs its usual mode set
    // explicitly.
    fchmod(fd_, newFileMode());
  }
  const int fd = fd_;
  // Cleared before closing, so that the destructor does not close the same number again if close
  // fails and failure throws.
  fd_ = -1;
  if (close(fd) != 0) failure("cannot write " + target_ + ": " + strerror(errno));
  if (noClobber_) {
    // link() fails on an existing name, so a file that appeared during the
    // render is not replaced either.
    if (link(temp_.c_str(), destination_.c_str()) != 0) {
      if (errno == EEXIST) failure(target_ + " exists; left alone (--no-clobber)");
      failure("cannot put the finished file at " + target_ + ": " + strerror(errno));
    }
    unlink(temp_.c_str());
  } else if (rename(temp_.c_str(), destination_.c_str()) != 0) {
    failure("cannot put the finished file at " + target_ + ": " + strerror(errno));
  }
  // Set only once the file is in place; a throw above leaves it false, and the destructor removes
  // the temporary file.
  committed_ = true;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool haveA = stat(a.c_str(), &sa) == 0, haveB = stat(b.c_str(), &sb) == 0;
  if (haveA && haveB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // If just one exists they cannot be one file. If neither does, the normalized paths are
  // compared, so d/./x and d/x match.
  if (haveA != haveB) return false;
  std::error_code ea, eb;
  const auto ca = std::filesystem::weakly_canonical(a, ea),
             cb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

void refuseToOverwrite(const std::string& input, const std::string& output,
                       const std::string& what) {
  if (!input.empty() && !output.empty() && sameFile(input, output)) {
    usageError("refusing to overwrite " + what + " " + input + "; choose another output");
  }
}

}  // namespace vdrender
