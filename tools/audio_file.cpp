/*
 * Reads sound files as interleaved floats, writes them back through libsndfile, and settles which
 * format an output gets. chooseOutputFormat turns names, the input's format, channels and rate
 * into one container | encoding value, using a table that libsndfile fills once per process. That
 * value goes to an AudioWriter, whose write calls must be followed by close before
 * checkWrittenFile reopens the result. Errors leave as exceptions, through failure for files and
 * usageError for the command line.
 */
#include "tools/audio_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sndfile.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "tools/interruption.h"
#include "tools/tool_error.h"

namespace vdrender {

namespace {

bool isWavFamily(int major) {
  return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
         major == SF_FORMAT_W64;
}

// Narrower than what libsndfile can open: AudioReader refuses an Ogg file, for example, even after
// it has opened well.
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

// Changes only ASCII letters, so the result does not depend on the locale and the bytes of UTF-8
// names stay as they are.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// 0 means an unknown name. Joined to a container it is no valid format, so chooseOutputFormat ends
// in a usage error.
int encodingByName(const std::string& name) {
  if (name == "pcm16") return SF_FORMAT_PCM_16;
  if (name == "pcm24") return SF_FORMAT_PCM_24;
  if (name == "pcm32") return SF_FORMAT_PCM_32;
  if (name == "float") return SF_FORMAT_FLOAT;
  return 0;
}

// Asks libsndfile about the combination alone; no file is opened. All three values count, since a
// container may take an encoding but not the channel count or rate.
bool holds(int format, int channels, int sampleRate) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  return sf_format_check(&info) != 0;
}

std::string containerText(int major) {
  // WAV and WAVEX are both called WAV in messages, while RF64 and W64 keep libsndfile's own names.
  if (isWavFamily(major))
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX ? "WAV" : majorName(major);
  if (major == SF_FORMAT_AIFF) return "AIFF";
  if (major == SF_FORMAT_FLAC) return "FLAC";
  if (major == SF_FORMAT_OGG) return "Ogg";
  if (major == SF_FORMAT_MPEG) return "MPEG";
  return majorName(major);
}

std::vector<int> subtypes() {
  std::vector<int> list;
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    // The field carries the index in and the encoding's code out.
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof info) == 0)
      list.push_back(info.format);
  }
  return list;
}

// A container name: the major format and, for names that pick a codec of a
// container (opus, mp3), that codec.
struct Container {
  int major = 0;
  // 0 leaves the encoding open, to be chosen from the input or the preferences. Another value
  // settles it unless an encoding is named explicitly.
  int codec = 0;
};

// Every container libsndfile writes here, by its extension, with the names
// people commonly give the same files.  Asked of libsndfile once.
const std::map<std::string, Container>& writableContainers() {
  static const std::map<std::string, Container> table = [] {
    std::map<std::string, Container> t;
    const std::vector<int> subs = subtypes();
    // One channel at 48000 Hz is a modest probe that shows whether the format can be written at
    // all. The real channels and rate are checked later, in chooseOutputFormat.
    auto writable = [&](int major, int codec) {
      if (codec) return holds(major | codec, 1, 48000);
      return std::any_of(subs.begin(), subs.end(),
                         [&](int sub) { return holds(major | sub, 1, 48000); });
    };
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
      SF_FORMAT_INFO info{};
      info.format = i;
      if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || !info.extension)
        continue;
      // The first format of an extension is its own (".wav" is Microsoft's
      // WAV, not NIST Sphere).
      const std::string ext = lower(info.extension);
      // A format that cannot be written does not claim its extension, so a later one with the same
      // extension still may.
      if (!t.count(ext) && writable(info.format, 0)) t[ext] = {info.format, 0};
    }
    const struct {
      const char* name;
      int major;
      int codec;
    } aliases[] = {
        {"wave", SF_FORMAT_WAV, 0},
        {"aif", SF_FORMAT_AIFF, 0},
        {"aifc", SF_FORMAT_AIFF, 0},
        {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
        {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
        {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
        {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
    };
    // An alias replaces an entry of the same name, so "oga" means Vorbis even where libsndfile
    // lists that extension itself. Names whose codec this libsndfile cannot write are left out.
    for (const auto& a : aliases) {
      if (writable(a.major, a.codec)) t[a.name] = {a.major, a.codec};
    }
    return t;
  }();
  return table;
}

std::string formatList() {
  std::string text;
  for (const std::string& name : writableFormatNames()) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// `what` is the format's name in the message ("FLAC", "Opus").
[[noreturn]] void cannotHold(const std::string& outputPath, const std::string& what, int channels,
                             int sampleRate) {
  usageError(outputPath + ": " + what + " cannot hold " + std::to_string(channels) +
             (channels == 1 ? " channel" : " channels") + " at " + std::to_string(sampleRate) +
             " Hz");
}

int bytesPerSample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    // Compressed encodings have no fixed sample size; 0 makes claimedFrames give up.
    default: return 0;
  }
}

// libsndfile shortens the frame count of a file whose data chunk claims
// more than the file holds; its log keeps the claim ("data : 480000 (should
// be 54720)").  The frames the header declares, or -1 when it claims no more.
int64_t claimedFrames(SNDFILE* file, const AudioFormat& format) {
  const int major = format.format & SF_FORMAT_TYPEMASK;
  // The log counts bytes, so they are divided by the frame size. In 16-bit stereo a frame has 4
  // bytes, and a claim of 480000 means 120000 frames although the 54720 bytes present hold 13680.
  const int frameBytes = bytesPerSample(format.format) * format.channels;
  if (frameBytes <= 0) return -1;
  const char* chunk = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX ? "data : "
                      : major == SF_FORMAT_AIFF                          ? "SSND : "
                                                                         : nullptr;
  if (!chunk) return -1;
  std::vector<char> log(16384);
  sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  // Keeps strstr inside the buffer even if the log fills it.
  log.back() = 0;
  const char* line = strstr(log.data(), chunk);
  if (!line) return -1;
  long long claimed = 0, actual = 0;
  // Both numbers must be there: the second is printed only when the claim and the file disagree.
  if (sscanf(line + strlen(chunk), "%lld (should be %lld)", &claimed, &actual) != 2) return -1;
  if (major == SF_FORMAT_AIFF) claimed -= 8;  // the chunk's offset and block size fields
  return claimed > 0 ? claimed / frameBytes : -1;
}

uint32_t le32(const uint8_t* p) {
  // Each byte is widened before its shift, because a promoted int could overflow when shifted by
  // 24.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// libsndfile writes a float WAV's format chunk in 16 bytes, without the
// extension size field every non-PCM format chunk has, and some readers
// warn about it.  The chunks before the data (format, fact, peak) are
// rewritten in the same bytes: the format chunk in 18, the fact chunk as
// it was, and the rest as padding, so the samples stay where they are.
void completeFloatWavHeader(const std::string& path, const std::string& target) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) failure("cannot write " + target + ": " + strerror(errno));
  // The data chunk's header must lie within these 512 bytes; if it does not, dataAt stays 0 and
  // the file is left alone.
  uint8_t h[512];
  const ssize_t n = pread(fd, h, sizeof h, 0);
  // Chunks begin after the 12 bytes of RIFF, size and WAVE, so offset 0 can stand for "not found".
  size_t at = 12, dataAt = 0, fmtAt = 0, factAt = 0;
  // n is tested for a failed read first, since -1 as a size_t would be a huge limit.
  while (n >= 0 && at + 8 <= static_cast<size_t>(n)) {
    const uint32_t size = le32(h + at + 4);
    if (memcmp(h + at, "data", 4) == 0) {
      dataAt = at;
      break;
    }
    if (memcmp(h + at, "fmt ", 4) == 0) fmtAt = at;
    if (memcmp(h + at, "fact", 4) == 0) factAt = at;
    // Chunk bodies are padded to an even length: a size of 15 moves on by 8 + 15 + 1 = 24.
    at += 8 + size + (size & 1);
  }
  if (!dataAt || !fmtAt || le32(h + fmtAt + 4) != 16 || memcmp(h, "RIFF", 4) != 0) {
    close(fd);
    return;  // not the layout described above: left as libsndfile wrote it
  }
  uint8_t out[512];
  size_t w = 12;
  memcpy(out, h, 12);
  memcpy(out + w, "fmt ", 4);
  putLe32(out + w + 4, 18);
  memcpy(out + w + 8, h + fmtAt + 8, 16);
  out[w + 24] = out[w + 25] = 0;  // no extension bytes follow
  w += 26;
  if (factAt) {
    // 8 bytes of chunk header and the 4-byte sample count.
    memcpy(out + w, h + factAt, 12);
    w += 12;
  }
  // With data at 80 and a fact chunk, w is 12 + 26 + 12 = 50, and the padding gets 80 - 50 - 8 =
  // 22 bytes, ending exactly at 80. With data at 48 its header would not fit, and nothing is
  // written.
  if (w + 8 > dataAt) {
    close(fd);
    return;  // no room for the padding chunk
  }
  memcpy(out + w, "JUNK", 4);
  putLe32(out + w + 4, static_cast<uint32_t>(dataAt - w - 8));
  memset(out + w + 8, 0, dataAt - w - 8);
  // Only the bytes before the data chunk are replaced. The file keeps its length, so the RIFF size
  // copied from the old header stays right.
  const bool ok = pwrite(fd, out, dataAt, 0) == static_cast<ssize_t>(dataAt);
  // Saved because close may change errno.
  const int err = errno;
  close(fd);
  if (!ok) failure("cannot write " + target + ": " + strerror(err));
}

}  // namespace

std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot in a folder name does not count: "a.b/mix" has no extension, while "a.b/Mix.WAV" gives
  // "wav".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  if (dot == (slash == std::string::npos ? 0 : slash + 1)) return "";  // ".hidden"
  return lower(path.substr(dot + 1));
}

std::vector<std::string> writableFormatNames() {
  std::vector<std::string> names;
  for (const auto& [name, container] : writableContainers()) names.push_back(name);
  return names;
}

bool isWritableFormatName(const std::string& name) {
  return writableContainers().count(lower(name)) != 0;
}

std::string formatText(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  // Codecs are named as people name their files.
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS: return "Ogg Vorbis";
    case SF_FORMAT_OPUS: return "Ogg Opus";
    case SF_FORMAT_MPEG_LAYER_III: return "MP3";
    default: break;
  }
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
    default: {
      SF_FORMAT_INFO info{};
      // With the container bits removed, libsndfile describes the encoding instead of the
      // container.
      info.format = format & SF_FORMAT_SUBMASK;
      encoding = sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name
                     ? info.name
                     : "encoded";
    }
  }
  return encoding + " " + containerText(major);
}

bool isFloatEncoding(int format) {
  const int sub = format & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

AudioReader::AudioReader(const std::string& path) : path_(path) {
  struct stat st;
  // These checks come before sf_open so that a missing file, a folder or a lack of permission is
  // reported as such and not as an unsupported format.
  if (stat(path.c_str(), &st) != 0) failure("cannot read " + path + ": " + strerror(errno));
  if (S_ISDIR(st.st_mode)) failure("cannot read " + path + ": it is a folder");
  if (access(path.c_str(), R_OK) != 0) failure("cannot read " + path + ": " + strerror(errno));
  SF_INFO info{};
  {
    // Opening a FIFO waits for its writer.
    BlockingWait wait;
    file_ = sf_open(path.c_str(), SFM_READ, &info);
  }
  if (!file_) {
    failure(path + ": unsupported format; vdchorus-render reads WAV, AIFF and FLAC (" +
            sf_strerror(nullptr) + ")");
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (!isReadable(major)) {
    // A constructor that throws gets no destructor call, so the handle has to be closed here.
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
  // claimedFrames gives -1 when there is nothing to add, and the maximum then falls back to the
  // frames really present.
  declared_ = std::max<int64_t>(format_.frames, claimedFrames(file_, format_));
}

AudioReader::~AudioReader() {
  if (file_) sf_close(file_);
}

// The buffer must have room for frames times channels floats.
int64_t AudioReader::read(float* interleaved, int64_t frames) {
  sf_count_t n;
  {
    BlockingWait wait;  // a pipe may stall
    n = sf_readf_float(file_, interleaved, frames);
  }
  // A short count alone is the normal end of the file; only libsndfile's error state makes it a
  // failure.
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
  // SF_FALSE leaves the descriptor open when libsndfile closes its handle, as the caller still
  // needs it.
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file_)
    failure("cannot write " + path + " as " + formatText(format.format) + ": " +
            sf_strerror(nullptr));
  // Without clipping, samples beyond full scale can wrap around in the integer encodings and turn
  // into loud clicks.
  if (!isFloatEncoding(format.format)) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
  // Reached with an open handle only when close was not called, as after an exception; errors are
  // not reported here.
  if (file_) sf_close(file_);
}

void AudioWriter::write(const float* interleaved, int64_t frames) {
  // Cleared so that an old error is not given as the reason for this write. The reason is taken
  // from libsndfile first, then from the system, then from the frame count.
  errno = 0;
  const sf_count_t n = sf_writef_float(file_, interleaved, frames);
  if (n != frames) {
    const int err = errno;
    std::string why;
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
      why = sf_strerror(file_);
    } else if (err) {
      why = strerror(err);
    } else {
      why = "the encoder took " + std::to_string(n) + " of " + std::to_string(frames) + " frames";
    }
    failure("cannot write " + path_ + ": " + why);
  }
}

void AudioWriter::close() {
  SNDFILE* f = file_;
  // Given up before anything can throw, so that the destructor does not close the handle a second
  // time.
  file_ = nullptr;
  // The error must be read now, as the handle is gone after sf_close.
  const int err = sf_error(f);
  if (sf_close(f) != 0 || err != SF_ERR_NO_ERROR)
    failure("cannot write " + path_ + ": " + sf_error_number(err));
}

void checkWrittenFile(const std::string& written, const std::string& target,
                      const AudioFormat& expected) {
  const int major = expected.format & SF_FORMAT_TYPEMASK;
  // This changes the file, so it runs before the read-back, which then checks the header in its
  // final form.
  if (major == SF_FORMAT_WAV && isFloatEncoding(expected.format))
    completeFloatWavHeader(written, target);
  SF_INFO info{};
  // Raw files have no header, so libsndfile must be told the format, and the frame count is what
  // the check below can really test.
  if (major == SF_FORMAT_RAW) {
    info.format = expected.format;
    info.channels = expected.channels;
    info.samplerate = expected.sampleRate;
  }
  SNDFILE* f = sf_open(written.c_str(), SFM_READ, &info);
  const std::string what = formatText(expected.format);
  if (!f) {
    if (expected.frames == 0)
      failure("cannot write " + target +
              ": the input has no frames, and libsndfile makes no valid " + what +
              " file of none; the old output is kept");
    failure("cannot write " + target + ": the finished file does not read back as " + what + " (" +
            sf_strerror(nullptr) + "); the old output is kept");
  }
  const AudioFormat got = {info.format, info.channels, info.samplerate,
                           static_cast<int64_t>(info.frames)};
  // Closed before the comparisons, because failure leaves the function.
  sf_close(f);
  std::string wrong;
  if (got.format != expected.format) {
    wrong = "it reads back as " + formatText(got.format);
  } else if (got.channels != expected.channels) {
    wrong = "it reads back with " + std::to_string(got.channels) + " channels, not " +
            std::to_string(expected.channels);
  } else if (got.frames != expected.frames) {
    wrong = "it reads back with " + std::to_string(got.frames) + " frames, not " +
            std::to_string(expected.frames);
  }
  if (!wrong.empty())
    failure("cannot write " + target + " as " + what + ": " + wrong + "; the old output is kept");
}

// An explicit encoding comes first, then the codec a name stands for, then the input's encoding,
// then the preferences. Each candidate is checked with the real channels and rate before it is
// returned.
int chooseOutputFormat(int inputFormat, const std::string& outputPath, const std::string& container,
                       const std::string& encoding, int channels, int sampleRate) {
  const int inputMajor = inputFormat & SF_FORMAT_TYPEMASK;
  const auto& table = writableContainers();
  std::string name = lower(container);
  if (name.empty()) {
    name = extensionOf(outputPath);
    if (name.empty()) {
      usageError(outputPath + " has no extension to tell its format; add one or name it with " +
                 "--format (one of " + formatList() + ")");
    }
    if (!table.count(name)) {
      usageError(outputPath + ": unknown extension ." + name + "; name the format with --format " +
                 "or use one of the formats libsndfile writes here: " + formatList());
    }
  } else if (!table.count(name)) {
    usageError("--format " + container + ": expected one of " + formatList());
  }
  const Container chosen = table.at(name);
  int major = chosen.major;
  // A WAV output of a WAV-family input keeps the input's kind (RF64, W64, ...).
  if (major == SF_FORMAT_WAV && isWavFamily(inputMajor)) major = inputMajor;

  const std::vector<int> subs = subtypes();
  if (!encoding.empty()) {
    const int format = major | encodingByName(encoding);
    if (!holds(format, channels, sampleRate)) {
      // Whether the samples or the channels and rate are what does not fit.
      const bool fits = std::any_of(subs.begin(), subs.end(), [&](int sub) {
        return holds(major | sub, channels, sampleRate);
      });
      if (fits) {
        usageError("--encoding " + encoding + ": " + containerText(major) + " cannot store " +
                   encoding + " samples");
      }
      cannotHold(outputPath, containerText(major), channels, sampleRate);
    }
    return format;
  }
  if (chosen.codec) {
    if (!holds(major | chosen.codec, channels, sampleRate))
      cannotHold(outputPath, formatText(major | chosen.codec), channels, sampleRate);
    return major | chosen.codec;
  }
  if (inputFormat) {
    // A 24-bit FLAC input gives a 24-bit WAV. A signed 8-bit one does not fit WAV, and falls
    // through to the preferences and 24-bit.
    const int same = major | (inputFormat & SF_FORMAT_SUBMASK);
    if (holds(same, channels, sampleRate)) return same;
  }
  std::vector<int> preferred = {SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_FLOAT,
                                SF_FORMAT_VORBIS, SF_FORMAT_MPEG_LAYER_III};
  // The full list is the last resort for containers that take none of the preferred encodings; the
  // repeats only fail the same check again.
  preferred.insert(preferred.end(), subs.begin(), subs.end());
  for (int sub : preferred) {
    if (holds(major | sub, channels, sampleRate)) return major | sub;
  }
  cannotHold(outputPath, containerText(major), channels, sampleRate);
}

}  // namespace vdrender
