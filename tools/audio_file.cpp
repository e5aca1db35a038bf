#include "tools/audio_file.h"

#include <errno.h>
#include <sndfile.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/tool_error.h"

namespace vdrender {

namespace {

bool isWavFamily(int major) {
  return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
         major == SF_FORMAT_W64;
}

bool isReadable(int major) {
  return isWavFamily(major) || major == SF_FORMAT_AIFF || major == SF_FORMAT_FLAC;
}

std::string majorName(int major) {
  SF_FORMAT_INFO info{};
  info.format = major;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
    return info.name;
  return "format " + std::to_string(major);
}

std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

int containerByName(const std::string& name) {
  if (name == "wav" || name == "wave") return SF_FORMAT_WAV;
  if (name == "aiff" || name == "aif" || name == "aifc") return SF_FORMAT_AIFF;
  if (name == "flac") return SF_FORMAT_FLAC;
  return 0;
}

int encodingByName(const std::string& name) {
  if (name == "pcm16") return SF_FORMAT_PCM_16;
  if (name == "pcm24") return SF_FORMAT_PCM_24;
  if (name == "pcm32") return SF_FORMAT_PCM_32;
  if (name == "float") return SF_FORMAT_FLOAT;
  return 0;
}

bool holds(int format, int channels, int sampleRate) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  return sf_format_check(&info) != 0;
}

std::string containerText(int major) {
  if (isWavFamily(major))
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX ? "WAV" : majorName(major);
  if (major == SF_FORMAT_AIFF) return "AIFF";
  if (major == SF_FORMAT_FLAC) return "FLAC";
  return majorName(major);
}

}  // namespace

std::string formatText(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  std::string encoding;
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: encoding = "8-bit"; break;
    case SF_FORMAT_PCM_16: encoding = "16-bit"; break;
    case SF_FORMAT_PCM_24: encoding = "24-bit"; break;
    case SF_FORMAT_PCM_32: encoding = "32-bit"; break;
    case SF_FORMAT_FLOAT: encoding = "32-bit float"; break;
    case SF_FORMAT_DOUBLE: encoding = "64-bit float"; break;
    case SF_FORMAT_ULAW: encoding = "u-law"; break;
    case SF_FORMAT_ALAW: encoding = "A-law"; break;
    default: encoding = "encoded"; break;
  }
  return encoding + " " + containerText(major);
}

bool isIntegerEncoding(int format) {
  const int sub = format & SF_FORMAT_SUBMASK;
  return sub != SF_FORMAT_FLOAT && sub != SF_FORMAT_DOUBLE;
}

AudioReader::AudioReader(const std::string& path) : path_(path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) failure("cannot read " + path + ": " + strerror(errno));
  if (S_ISDIR(st.st_mode)) failure("cannot read " + path + ": it is a folder");
  if (access(path.c_str(), R_OK) != 0) failure("cannot read " + path + ": " + strerror(errno));
  SF_INFO info{};
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (!file_) {
    failure(path + ": unsupported format; vdchorus-render reads WAV, AIFF and FLAC (" +
            sf_strerror(nullptr) + ")");
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (!isReadable(major)) {
    sf_close(file_);
    file_ = nullptr;
    failure(path + ": unsupported format " + majorName(major) +
            "; vdchorus-render reads WAV, AIFF and FLAC");
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file_);
    file_ = nullptr;
    failure(path + ": the file declares no channels or no sample rate");
  }
  format_ = {info.format, info.channels, info.samplerate, static_cast<int64_t>(info.frames)};
}

AudioReader::~AudioReader() {
  if (file_) sf_close(file_);
}

int64_t AudioReader::read(float* interleaved, int64_t frames) {
  const sf_count_t n = sf_readf_float(file_, interleaved, frames);
  if (n < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
    failure("cannot read " + path_ + ": " + sf_strerror(file_));
  }
  return n;
}

AudioWriter::AudioWriter(int fd, const std::string& path, const AudioFormat& format) : path_(path) {
  SF_INFO info{};
  info.format = format.format;
  info.channels = format.channels;
  info.samplerate = format.sampleRate;
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file_)
    failure("cannot write " + path + " as " + formatText(format.format) + ": " +
            sf_strerror(nullptr));
  if (isIntegerEncoding(format.format)) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
  if (file_) sf_close(file_);
}

void AudioWriter::write(const float* interleaved, int64_t frames) {
  if (sf_writef_float(file_, interleaved, frames) != frames) {
    failure("cannot write " + path_ + ": " + sf_strerror(file_));
  }
}

void AudioWriter::close() {
  SNDFILE* f = file_;
  file_ = nullptr;
  const int err = sf_error(f);
  if (sf_close(f) != 0 || err != SF_ERR_NO_ERROR)
    failure("cannot write " + path_ + ": " + sf_error_number(err));
}

int chooseOutputFormat(int inputFormat, const std::string& outputPath, const std::string& container,
                       const std::string& encoding, int channels, int sampleRate) {
  const int inputMajor = inputFormat & SF_FORMAT_TYPEMASK;
  int major = containerByName(container);
  if (!major) major = containerByName(extensionOf(outputPath));
  if (!major) major = inputFormat ? inputMajor : SF_FORMAT_WAV;
  // A WAV output of a WAV-family input keeps the input's kind (RF64, W64, ...).
  if (major == SF_FORMAT_WAV && isWavFamily(inputMajor)) major = inputMajor;

  if (!encoding.empty()) {
    const int format = major | encodingByName(encoding);
    if (!holds(format, channels, sampleRate)) {
      if (holds(major | SF_FORMAT_PCM_16, channels, sampleRate)) {
        usageError("--encoding " + encoding + ": " + containerText(major) + " cannot store " +
                   encoding + " samples");
      }
      usageError(outputPath + ": " + containerText(major) + " cannot hold " +
                 std::to_string(channels) + " channels at " + std::to_string(sampleRate) + " Hz");
    }
    return format;
  }
  if (inputFormat) {
    const int same = major | (inputFormat & SF_FORMAT_SUBMASK);
    if (holds(same, channels, sampleRate)) return same;
  }
  const int fallback = major | SF_FORMAT_PCM_24;
  if (!holds(fallback, channels, sampleRate)) {
    usageError(outputPath + ": " + containerText(major) + " cannot hold " +
               std::to_string(channels) + " channels at " + std::to_string(sampleRate) + " Hz");
  }
  return fallback;
}

}  // namespace vdrender
