// A file written under a temporary name beside its target and renamed over
// the target only once it is complete; dropped without a trace otherwise.
//
// The target is checked before anything is written: an existing target must
// be a regular file (a device, FIFO or socket is never replaced, and never
// opened), which the user may write; a symlink is followed, so the file it
// points to is replaced and the link stays.  A replaced file keeps its
// permission bits and, where the user may set it, its group.
#pragma once

#include <sys/types.h>

#include <string>

namespace vdrender {

struct OutputCheck {
  std::string destination;  // the target, symlinks followed
  bool exists = false;
  mode_t mode = 0;  // of the existing file
  gid_t group = 0;
};

// The checks PendingFile makes of its target, for making them before a
// long render: throws ToolError when the target may not be replaced.
OutputCheck checkOutput(const std::string& target, bool noClobber);

class PendingFile {
 public:
  // Checks the target and creates the temporary file; throws ToolError when
  // the target may not be replaced (or exists, with `noClobber`) or its
  // folder cannot take the temporary file.
  explicit PendingFile(const std::string& target, bool noClobber = false);
  ~PendingFile();  // removes the temporary file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int fd() const { return fd_; }
  const std::string& target() const { return target_; }
  // The temporary file, for reading the finished file back before commit.
  const std::string& temporaryPath() const { return temp_; }
  // Writes all of `bytes` (throws on a short write).
  void write(const void* bytes, size_t size);
  // Flushes to disk, gives the file the permissions of the file it replaces
  // (or those a new file gets), closes it and puts it in place.  With
  // `noClobber` a target that appeared meanwhile is left alone (throws).
  void commit();

 private:
  std::string target_;       // as the user named it
  std::string destination_;  // the file actually replaced: the target, symlinks followed
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;
  bool noClobber_ = false;
  bool replaces_ = false;  // an existing file is replaced
  mode_t mode_ = 0;
  gid_t group_ = 0;
  bool committed_ = false;
};

// The path a write to `path` lands on: symlinks followed, also a dangling
// one (its target is where the file will be created).
std::string followLinks(const std::string& path);

// True when the two paths name one file: the same file when both exist
// (also through another path or a hard link), else the same place.
bool sameFile(const std::string& a, const std::string& b);

// Throws ToolError (usage) when writing `output` would replace `input`;
// `what` names the input in the message ("the input file").
void refuseToOverwrite(const std::string& input, const std::string& output,
                       const std::string& what);

}  // namespace vdrender
