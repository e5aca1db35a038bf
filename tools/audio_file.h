// Audio files through libsndfile: WAV, AIFF and FLAC in; every format this
// system's libsndfile writes out; samples as 32-bit floats, frames
// interleaved.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct sf_private_tag;

namespace vdrender {

struct AudioFormat {
  int format = 0;  // libsndfile container | encoding
  int channels = 0;
  int sampleRate = 0;
  int64_t frames = 0;
};

// "24-bit WAV", "32-bit float FLAC", "Vorbis OGG", ...
std::string formatText(int format);
// True for the encodings that store floating-point samples as they are
// (anything else clips at full scale and cannot hold NaN or infinity).
bool isFloatEncoding(int format);

class AudioReader {
 public:
  // Throws ToolError for a missing or unreadable file and for anything that
  // is not WAV, AIFF or FLAC.
  explicit AudioReader(const std::string& path);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const AudioFormat& format() const { return format_; }
  // The frames the file's header declares, when it declares more than the
  // file holds (a truncated file); else the same as format().frames.
  int64_t declaredFrames() const { return declared_; }
  // Up to `frames` frames; fewer only at the end of the file.
  int64_t read(float* interleaved, int64_t frames);

 private:
  std::string path_;
  sf_private_tag* file_ = nullptr;
  AudioFormat format_;
  int64_t declared_ = 0;
};

class AudioWriter {
 public:
  // Writes to the open file `fd` (left open); `path` names it in messages.
  AudioWriter(int fd, const std::string& path, const AudioFormat& format);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  void write(const float* interleaved, int64_t frames);
  // Completes the headers; throws when that fails.  (The caller's file
  // is flushed to disk once, by PendingFile::commit.)
  void close();

 private:
  std::string path_;
  sf_private_tag* file_ = nullptr;
};

// Reads the finished file at `written` back and checks that it is a valid
// file of `expected`'s format with its channels and frames; throws
// ToolError naming `target` otherwise.  A float WAV's header is completed
// first with the format chunk's extension size, which common readers expect.
void checkWrittenFile(const std::string& written, const std::string& target,
                      const AudioFormat& expected);

// The libsndfile format of the output.  The container is `container` when
// given, else the output file's extension, each one of the names of
// writableFormatNames(); the encoding is `encoding` when given (pcm16,
// pcm24, pcm32, float), else the input's where the container can hold it,
// else 24-bit, 16-bit, float or the container's own codec.  `inputFormat` 0
// stands for a generated signal.  Throws ToolError (usage) for an unknown
// container or extension, and for a container that cannot hold the encoding
// or the channels and rate.
int chooseOutputFormat(int inputFormat, const std::string& outputPath, const std::string& container,
                       const std::string& encoding, int channels, int sampleRate);

// The container names (and extensions) of every format libsndfile can
// write on this system, sorted: "aiff, au, caf, flac, ...".
std::vector<std::string> writableFormatNames();
// True when `name` is one of them (any case).
bool isWritableFormatName(const std::string& name);

// The file's extension in lower case, or "" when it has none.
std::string extensionOf(const std::string& path);

}  // namespace vdrender
