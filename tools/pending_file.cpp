#include "tools/pending_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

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

mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

PendingFile::PendingFile(const std::string& target) : target_(target) {
  if (target.empty() || target.back() == '/')
    failure("'" + target + "' names a folder, not a file");
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) failure(target + " is a folder");
  std::string pattern = folderOf(target) + "/." + nameOf(target) + ".partial-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  fd_ = mkstemp(name.data());
  if (fd_ < 0) failure("cannot create a file in " + folderOf(target) + ": " + strerror(errno));
  temp_ = name.data();
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

void PendingFile::write(const void* bytes, size_t size) {
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure("cannot write " + target_ + ": " + strerror(n < 0 ? errno : EIO));
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void PendingFile::commit() {
  if (fsync(fd_) != 0 && errno != EINVAL)
    failure("cannot write " + target_ + ": " + strerror(errno));
  fchmod(fd_, newFileMode());
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) failure("cannot write " + target_ + ": " + strerror(errno));
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    failure("cannot put the finished file at " + target_ + ": " + strerror(errno));
  }
  committed_ = true;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool haveA = stat(a.c_str(), &sa) == 0, haveB = stat(b.c_str(), &sb) == 0;
  if (haveA && haveB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
