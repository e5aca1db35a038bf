// Audio files for the DAW stage, read and written exactly (32-bit float,
// through libsndfile; no conversion on the way):
//
//   daw_audio signal OUT FRAMES RATE     a mono test signal of FRAMES samples
//   daw_audio pad IN OUT FRAMES          FRAMES zeros, then IN
//   daw_audio compare HOST REF SKIP      HOST must equal REF from sample SKIP
//                                        on, bit for bit, to REF's end
//
// Exit status 0 when done (or equal), 1 on a difference or an unusable file,
// 2 on a malformed command line.

#include <sndfile.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Audio {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved
  int64_t frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

bool readAudio(const char* path, Audio* audio) {
  SF_INFO info;
  memset(&info, 0, sizeof info);
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (!f) {
    fprintf(stderr, "daw_audio: cannot read %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  if (subtype != SF_FORMAT_FLOAT) {
    fprintf(stderr, "daw_audio: %s does not hold 32-bit float samples\n", path);
    sf_close(f);
    return false;
  }
  audio->rate = info.samplerate;
  audio->channels = info.channels;
  audio->samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_float(f, audio->samples.data(), info.frames);
  sf_close(f);
  if (got != info.frames) {
    fprintf(stderr, "daw_audio: %s: %lld of %lld frames read\n", path, static_cast<long long>(got),
            static_cast<long long>(info.frames));
    return false;
  }
  return true;
}

bool writeAudio(const char* path, const Audio& audio) {
  SF_INFO info;
  memset(&info, 0, sizeof info);
  info.samplerate = audio.rate;
  info.channels = audio.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path, SFM_WRITE, &info);
  if (!f) {
    fprintf(stderr, "daw_audio: cannot write %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  const sf_count_t put = sf_writef_float(f, audio.samples.data(), audio.frames());
  const bool ok = put == audio.frames() && sf_close(f) == 0;
  if (!ok) fprintf(stderr, "daw_audio: cannot write %s completely\n", path);
  return ok;
}

bool parseCount(const char* text, int64_t* value) {
  char* end = nullptr;
  const long long v = strtoll(text, &end, 10);
  if (end == text || *end != '\0' || v < 0) return false;
  *value = v;
  return true;
}

// Plucked-string-like tones, a rising sweep and a burst of noise, then a
// short silence: every part of the chorus (the modulated delay, the feedback
// of Type 2, the decay into silence) shapes some of it. Deterministic: the
// noise is a fixed linear congruential sequence, the tones use double math
// rounded once to float.
Audio testSignal(int64_t frames, int rate) {
  Audio a;
  a.rate = rate;
  a.channels = 1;
  a.samples.assign(static_cast<size_t>(frames), 0.0f);
  const double pi = 3.14159265358979323846;
  uint32_t noise = 12345u;
  const int64_t quarter = frames / 4;
  for (int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0.0;
    if (i < quarter) {  // two decaying tones
      const double local = static_cast<double>(i % (quarter / 2 + 1)) / rate;
      v = 0.5 * exp(-4.0 * local) * (sin(2 * pi * 220.0 * t) + 0.5 * sin(2 * pi * 330.0 * t));
    } else if (i < 2 * quarter) {  // sweep from 50 Hz to 5 kHz
      const double u = static_cast<double>(i - quarter) / static_cast<double>(quarter);
      const double phase = 2 * pi * 50.0 * (pow(100.0, u) - 1.0) / log(100.0) *
                           (static_cast<double>(quarter) / rate);
      v = 0.4 * sin(phase);
    } else if (i < 3 * quarter) {  // noise burst
      noise = noise * 1664525u + 1013904223u;
      v = 0.3 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
    }
    a.samples[static_cast<size_t>(i)] = static_cast<float>(v);
  }
  return a;
}

int signalCommand(const char* out, const char* framesText, const char* rateText) {
  int64_t frames = 0, rate = 0;
  if (!parseCount(framesText, &frames) || !parseCount(rateText, &rate) || rate < 1000 ||
      rate > 384000) {
    fprintf(stderr, "daw_audio: signal needs a frame count and a sample rate\n");
    return 2;
  }
  return writeAudio(out, testSignal(frames, static_cast<int>(rate))) ? 0 : 1;
}

int padCommand(const char* in, const char* out, const char* framesText) {
  int64_t frames = 0;
  if (!parseCount(framesText, &frames)) {
    fprintf(stderr, "daw_audio: pad needs a frame count\n");
    return 2;
  }
  Audio a;
  if (!readAudio(in, &a)) return 1;
  a.samples.insert(a.samples.begin(), static_cast<size_t>(frames) * static_cast<size_t>(a.channels),
                   0.0f);
  return writeAudio(out, a) ? 0 : 1;
}

uint32_t bitsOf(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

int compareCommand(const char* hostPath, const char* refPath, const char* skipText) {
  int64_t skip = 0;
  if (!parseCount(skipText, &skip)) {
    fprintf(stderr, "daw_audio: compare needs a count of samples to skip\n");
    return 2;
  }
  Audio host, ref;
  if (!readAudio(hostPath, &host) || !readAudio(refPath, &ref)) return 1;
  if (host.channels != 1 || ref.channels != 1) {
    fprintf(stderr, "daw_audio: %s has %d channels and %s %d; both must be mono\n", hostPath,
            host.channels, refPath, ref.channels);
    return 1;
  }
  if (host.rate != ref.rate) {
    fprintf(stderr, "daw_audio: %s is at %d Hz, %s at %d Hz\n", hostPath, host.rate, refPath,
            ref.rate);
    return 1;
  }
  const int64_t expected = ref.frames() - skip;
  if (expected <= 0 || host.frames() != expected) {
    fprintf(stderr, "daw_audio: %s has %lld samples, %s %lld after the %lld skipped\n", hostPath,
            static_cast<long long>(host.frames()), refPath,
            static_cast<long long>(expected > 0 ? expected : 0), static_cast<long long>(skip));
    return 1;
  }
  int64_t differing = 0, first = -1;
  double largest = 0.0;
  for (int64_t i = 0; i < expected; ++i) {
    const float h = host.samples[static_cast<size_t>(i)];
    const float r = ref.samples[static_cast<size_t>(i + skip)];
    if (bitsOf(h) == bitsOf(r)) continue;
    if (first < 0) first = i;
    ++differing;
    const double d = std::fabs(static_cast<double>(h) - static_cast<double>(r));
    if (!(d <= largest)) largest = d;  // a NaN on either side counts as largest
  }
  if (differing == 0) {
    double peak = 0.0;
    for (float s : host.samples) peak = std::fmax(peak, std::fabs(static_cast<double>(s)));
    printf("equal: %lld samples, bit for bit (peak %.6f)\n", static_cast<long long>(expected),
           peak);
    return 0;
  }
  const float h = host.samples[static_cast<size_t>(first)];
  const float r = ref.samples[static_cast<size_t>(first + skip)];
  fprintf(stderr,
          "daw_audio: %lld of %lld samples differ; the first at %lld (%.9g, bits %08x, against "
          "%.9g, bits %08x); the largest difference %.3g\n",
          static_cast<long long>(differing), static_cast<long long>(expected),
          static_cast<long long>(first), static_cast<double>(h), bitsOf(h), static_cast<double>(r),
          bitsOf(r), largest);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "signal" && argc == 5) return signalCommand(argv[2], argv[3], argv[4]);
  if (command == "pad" && argc == 5) return padCommand(argv[2], argv[3], argv[4]);
  if (command == "compare" && argc == 5) return compareCommand(argv[2], argv[3], argv[4]);
  fprintf(stderr,
          "usage: daw_audio signal OUT FRAMES RATE\n"
          "       daw_audio pad IN OUT FRAMES\n"
          "       daw_audio compare HOST REF SKIP\n");
  return 2;
}
