// Audio files through libsndfile: WAV, AIFF and FLAC in and out, samples as
// 32-bit floats, frames interleaved.
#pragma once

#include <stdint.h>

#include <string>

struct sf_private_tag;

namespace vdrender {

struct AudioFormat {
  int format = 0;  // libsndfile container | encoding
  int channels = 0;
  int sampleRate = 0;
  int64_t frames = 0;
};

// "24-bit WAV", "32-bit float FLAC", ...
std::string formatText(int format);
// True for the encodings stored as integers (the output clips at full scale).
bool isIntegerEncoding(int format);

class AudioReader {
 public:
  // Throws ToolError for a missing or unreadable file and for anything that
  // is not WAV, AIFF or FLAC.
  explicit AudioReader(const std::string& path);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const AudioFormat& format() const { return format_; }
  // Up to `frames` frames; fewer only at the end of the file.
  int64_t read(float* interleaved, int64_t frames);

 private:
  std::string path_;
  sf_private_tag* file_ = nullptr;
  AudioFormat format_;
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

// The libsndfile format of the output.  The container is `container` when
// given (wav, aiff, flac), else the output file's extension, else the
// input's; the encoding is `encoding` when given (pcm16, pcm24, pcm32,
// float), else the input's where the container can hold it, else 24-bit.
// `inputFormat` 0 stands for a generated signal (24-bit WAV by default).
// Throws ToolError (usage) for a container that cannot hold the encoding
// asked for.
int chooseOutputFormat(int inputFormat, const std::string& outputPath, const std::string& container,
                       const std::string& encoding, int channels, int sampleRate);

}  // namespace vdrender
