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

// True when the two paths name one file: the same file when both exist
// (also through another path or a hard link), else the same place.
bool sameFile(const std::string& a, const std::string& b);

// Throws ToolError (usage) when writing `output` would replace `input`;
// `what` names the input in the message ("the input file").
void refuseToOverwrite(const std::string& input, const std::string& output,
                       const std::string& what);

}  // namespace vdrender
