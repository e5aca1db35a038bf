// A file written under a temporary name beside its target and renamed over
// the target only once it is complete; dropped without a trace otherwise.
#pragma once

#include <string>

namespace vdrender {

class PendingFile {
 public:
  // Creates the temporary file (throws ToolError when the folder of the
  // target cannot take it).
  explicit PendingFile(const std::string& target);
  ~PendingFile();  // removes the temporary file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int fd() const { return fd_; }
  const std::string& target() const { return target_; }
  // Writes all of `bytes` (throws on a short write).
  void write(const void* bytes, size_t size);
  // Flushes to disk, gives the file the permissions a new file gets, closes
  // it and renames it over the target.
  void commit();

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Throws ToolError when `output` names the same file as `input` (also
// through another path or a hard link).
void refuseToOverwrite(const std::string& input, const std::string& output);

}  // namespace vdrender
