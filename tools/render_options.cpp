/*
 * Turns the command line into an Options value. parseOptions first walks the arguments in order,
 * converting and checking each option's value as it meets it, and then picks the mode from what
 * was collected and refuses combinations that do not fit it. Malformed input leaves through
 * usageError, so a returned Options has passed these checks. Parameter names and values stay text
 * here, because they can be resolved only once a plug-in is loaded.
 */
#include "tools/render_options.h"

#include <math.h>

#include <charconv>
#include <string_view>
#include <vector>

#include "tools/audio_file.h"
#include "tools/tool_error.h"

namespace vdrender {

namespace {

// Accepts text that is a number from end to end. std::from_chars ignores the locale, and takes
// neither leading blanks nor a plus sign; it does read "inf" and "nan", which isfinite then turns
// away.
bool parseDouble(std::string_view text, double* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && isfinite(*value);
}

// True only when something stands before the tail: a bare "smp" or "ms" does not match, so it goes
// on to the number parser and is refused there.
bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Splits at the first '=', so the value may hold further ones or be empty: "Rate=0.8" gives "Rate"
// and "0.8", while "=0.8" is refused for want of a name.
Assignment parseAssignment(const std::string& text, const std::string& origin) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    usageError(origin + ": expected NAME=VALUE, for example Rate=0.8");
  return {text.substr(0, eq), text.substr(eq + 1), origin};
}

int32_t parseBlockSize(const std::string& text) {
  int32_t n = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Comparing ptr with the end refuses trailing text such as "512x", and a number too large for
  // int32_t comes back as an error in ec, not as a wrapped value.
  if (ec != std::errc() || ptr != text.data() + text.size() || n < 1 || n > kMaxBlockSize) {
    usageError("--block " + text + ": expected a block size from 1 to " +
               std::to_string(kMaxBlockSize) + " samples");
  }
  return n;
}

// Changes ASCII letters alone, whatever the locale, so that "FLAC" and "flac" name the same
// format.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// `option` is the spelling the user chose, -j or --jobs, so that the message repeats it. Zero is
// refused, which lets Options::jobs use 0 for "not given".
int parseJobs(const std::string& text, const std::string& option) {
  int n = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || ptr != text.data() + text.size() || n < 1 || n > kMaxJobs) {
    usageError(option + " " + text + ": expected a number of files at once from 1 to " +
               std::to_string(kMaxJobs));
  }
  return n;
}

}  // namespace

// The forms are tried from the most specific suffix down: "smp", then a colon, then "ms" before
// "s", since "250ms" ends in "s" too. A sample count is kept as an integer because it needs no
// sample rate; the other forms set `seconds` and leave `samples` at -1, by which sampleOf() tells
// the two apart.
AutomationTime parseTime(const std::string& text) {
  AutomationTime t;
  t.text = text;
  std::string_view s = text;
  double v = 0;
  // The return type only serves the `return bad()` statements: usageError throws, so nothing is
  // returned.
  const auto bad = [&]() -> AutomationTime {
    usageError("--at " + text +
               ": expected a time such as 2.5s, 250ms, 1:02.5, 0:01:02.5 or 44100smp");
  };
  if (endsWith(s, "smp")) {
    std::string_view digits = s.substr(0, s.size() - 3);
    int64_t n = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || n < 0)
      return bad();
    t.samples = n;
    return t;
  }
  if (s.find(':') != std::string_view::npos) {
    // [h:]m:ss.s, the seconds below 60 and, with hours, the minutes too.
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
      const size_t colon = s.find(':', from);
      parts.push_back(s.substr(from, colon == std::string_view::npos ? colon : colon - from));
      if (colon == std::string_view::npos) break;
      from = colon + 1;
    }
    // The seconds are the last part and the only one that may have a fraction. A unit is not
    // accepted after a clock time: in "1:02.5s" the part "02.5s" is no number.
    if (parts.size() > 3 || !parseDouble(parts.back(), &v) || v < 0 || v >= 60) return bad();
    double total = v, unit = 60;
    // Walks from the part before the seconds back to the first, multiplying the unit by 60 on the
    // way. "1:02.5" gives 2.5 + 1 * 60 = 62.5, and in "1:01:02.5" the minutes add 60 and the hours
    // 3600, which makes 3662.5.
    for (size_t k = parts.size() - 1; k-- > 0; unit *= 60) {
      double n = 0;
      if (!parseDouble(parts[k], &n) || n < 0 || floor(n) != n) return bad();
      // Minutes are limited when hours stand before them. Without hours they may run on, so
      // "90:00" is 5400 seconds.
      if (parts.size() == 3 && k == 1 && n >= 60) return bad();
      total += n * unit;
    }
    t.seconds = total;
    return t;
  }
  double scale = 1;
  if (endsWith(s, "ms")) {
    s.remove_suffix(2);
    scale = 0.001;
  } else if (endsWith(s, "s")) {
    s.remove_suffix(1);
  }
  // A bare number arrives here with scale 1 and counts as seconds; "250ms" becomes 250 * 0.001 =
  // 0.25.
  if (!parseDouble(s, &v) || v < 0) return bad();
  t.seconds = v * scale;
  return t;
}

// The first loop handles one argument per turn, or more when an option takes its value from the
// next ones. Nothing about the mode is settled until it ends, so options and files may come in any
// order.
Options parseOptions(int argc, const char* const* argv) {
  Options o;
  std::vector<std::string> positional;
  bool info = false, help = false, version = false;
  std::string demo;
  bool haveDemo = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string inlineValue;
    bool hasInline = false;
    // "--name=value" is split at the first '=', so "--set=Rate=0.8" becomes "--set" with the value
    // "Rate=0.8". Short options are not split, and a lone "--" is left for its own branch.
    if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
        hasInline = true;
      }
    }
    // Gives the text after '=' if there was some, else consumes the next argument, even one that
    // begins with a dash. Clearing hasInline marks the inline text as used, which the check at the
    // end of the loop relies on.
    auto value = [&](const char* what) -> std::string {
      if (hasInline) {
        hasInline = false;
        return inlineValue;
      }
      if (i + 1 >= argc) usageError(arg + " needs " + what);
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--info") {
      info = true;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "-n" || arg == "--no-clobber") {
      o.noClobber = true;
    } else if (arg == "--out-dir") {
      o.outDir = value("a folder");
      if (o.outDir.empty()) usageError("--out-dir needs a folder");
    } else if (arg == "-j" || arg == "--jobs") {
      o.jobs = parseJobs(value("a number of files at once"), arg);
    } else if (arg.size() > 2 && arg.rfind("-j", 0) == 0 && arg[2] >= '0' && arg[2] <= '9') {
      // The attached form, as in "-j4". Requiring a digit lets something like "-jx" fall through
      // to the unknown option message.
      o.jobs = parseJobs(arg.substr(2), "-j");
    } else if (arg == "--set") {
      const std::string v = value("NAME=VALUE");
      o.sets.push_back(parseAssignment(v, "--set " + v));
    } else if (arg == "--at") {
      const std::string when = value("TIME NAME=VALUE");
      if (hasInline || i + 1 >= argc)
        usageError("--at " + when + " needs NAME=VALUE after the time");
      // --at takes two arguments, the time and then the assignment. "--at=2.5s Rate=0.8" works as
      // well, the inline text being the time.
      const std::string what = argv[++i];
      o.points.push_back({parseTime(when), parseAssignment(what, "--at " + when + " " + what)});
    } else if (arg == "--block") {
      o.blockSize = parseBlockSize(value("a block size in samples"));
    } else if (arg == "--bundle") {
      o.bundle = value("the path of a .vst3 bundle");
    } else if (arg == "--preset") {
      o.presetIn = value("a .vstpreset file");
    } else if (arg == "--save-preset") {
      o.presetOut = value("a .vstpreset file to write");
    } else if (arg == "--demo") {
      demo = value("the output file");
      haveDemo = true;
    } else if (arg == "--format") {
      o.format = lower(value("an output format"));
      // Checked here so that a misspelt format is reported before a plug-in is loaded; the list of
      // names is put together for the message alone.
      if (!isWritableFormatName(o.format)) {
        std::string names;
        for (const std::string& n : writableFormatNames()) names += (names.empty() ? "" : ", ") + n;
        usageError("--format " + o.format + ": expected one of " + names);
      }
    } else if (arg == "--encoding") {
      o.encoding = lower(value("pcm16, pcm24, pcm32 or float"));
      if (o.encoding != "pcm16" && o.encoding != "pcm24" && o.encoding != "pcm32" &&
          o.encoding != "float") {
        usageError("--encoding " + o.encoding + ": expected pcm16, pcm24, pcm32 or float");
      }
    } else if (arg == "--") {
      // Whatever follows "--" is a file name, which is how a file whose name starts with a dash
      // can be given.
      for (++i; i < argc; ++i) positional.emplace_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is not caught here. It goes on as a file name, so that the checks below can say
      // that standard input is not supported.
      usageError("unknown option " + arg + " (see --help)");
    } else {
      positional.push_back(arg);
    }
    // An inline value still unused means that the option takes none, as in "--quiet=1".
    if (hasInline) usageError(arg + " takes no value");
  }

  // Help wins over version and version over info, whatever their order. They return before the
  // files are counted, but a malformed option has already been refused by then, even beside
  // --help.
  if (help) {
    o.mode = Mode::Help;
    return o;
  }
  if (version) {
    o.mode = Mode::Version;
    return o;
  }
  if (info) {
    if (!positional.empty() || haveDemo || !o.outDir.empty()) usageError("--info takes no files");
    if (!o.sets.empty() || !o.points.empty() || !o.presetIn.empty() || !o.presetOut.empty()) {
      usageError(
          "--info shows the plug-in as a host's scanner sees it, with its defaults; it takes "
          "no --set, --at, --preset or --save-preset");
    }
    o.mode = Mode::Info;
    return o;
  }
  // Batch is settled before the count of files matters, because here each positional argument is
  // an input: two of them are not INPUT and OUTPUT.
  if (!o.outDir.empty()) {
    if (haveDemo) usageError("--demo writes one file; it does not go with --out-dir");
    if (positional.empty()) usageError("--out-dir " + o.outDir + " needs input files");
    for (const std::string& p : positional) {
      if (p == "-") usageError("standard input is not supported; name a file");
    }
    o.mode = Mode::Batch;
    o.inputs = positional;
    return o;
  }
  // parseJobs lets nothing below 1 through, so a value above 0 means that the option was given.
  if (o.jobs > 0) usageError("-j/--jobs goes with --out-dir DIR INPUT...");
  if (haveDemo) {
    if (!positional.empty())
      usageError("--demo writes OUTPUT and reads no input; got " + positional[0]);
    o.mode = Mode::Demo;
    o.output = demo;
  } else if (positional.size() == 2) {
    o.mode = Mode::Render;
    o.input = positional[0];
    o.output = positional[1];
  } else if (positional.empty() && !o.presetOut.empty()) {
    o.mode = Mode::SavePresetOnly;
  } else if (positional.size() > 2) {
    usageError("too many files: expected INPUT OUTPUT, or --out-dir DIR INPUT...");
  } else {
    usageError(positional.empty() ? "expected INPUT OUTPUT (see --help)"
                                  : "expected OUTPUT after " + positional[0]);
  }
  if (o.input == "-" || o.output == "-")
    usageError("standard input and output are not supported; name a file");
  // A preset holds the starting settings and has no place for a change at a later time.
  if (o.mode == Mode::SavePresetOnly && !o.points.empty()) usageError("--at needs audio to render");
  return o;
}

std::string usageText() {
  return R"(usage: vdchorus-render [options] INPUT OUTPUT
       vdchorus-render [options] --out-dir DIR INPUT...
       vdchorus-render [options] --demo OUTPUT
       vdchorus-render [options] --save-preset FILE
       vdchorus-render [--bundle BUNDLE] --info

Renders an audio file through the vdchorus plug-in, loaded from its bundle
as a VST 3 host loads it.  Reads WAV, AIFF and FLAC at any sample rate and
writes every format libsndfile writes on this system; each channel of the
input goes through its own instance of the (mono) plug-in.

options:
  --set NAME=VALUE      a parameter at the start, in its own unit, read by
                        the plug-in's controller (Rate=0.8, Depth=60, Type=2)
  --at TIME NAME=VALUE  automation: the value from TIME on (2.5s, 250ms,
                        1:02.5, 0:01:02.5, 44100smp), in effect from the
                        first block boundary at or after TIME
  --block N             block size in samples (default 512)
  --preset FILE         start from a .vstpreset of this plug-in
  --save-preset FILE    write the starting settings as a .vstpreset
  --demo OUTPUT         render a built-in test signal (a plucked tone, then
                        a noise burst) instead of an input file
  --out-dir DIR         render each INPUT to DIR/<its name>, several at once
  -j, --jobs N          with --out-dir: files rendered at once (default: one
                        per core)
  --format F            output format: wav, aiff, flac, ogg, opus, mp3, ...
                        (any that libsndfile writes here; default: from the
                        output's extension)
  --encoding E          output samples: pcm16, pcm24, pcm32 or float
                        (default: as the input, where the format allows)
  -n, --no-clobber      leave an existing output alone (exit status 1)
  --bundle PATH         the .vst3 bundle to load (default: the one built
                        beside this program, else the installed one)
  --info                print what a host's scanner sees of the plug-in
  -q, --quiet           no progress bar, no summary and no warnings
  -h, --help            this text
  --version             the program's version

Exit status: 0 done, 1 a file, preset or the plug-in could not be used (in
batch: any file), 2 a malformed command line, 130 interrupted.  The output is
written beside its target under a temporary name and appears only when
complete and read back; an existing output is replaced only when it is a
regular file the user may write, keeping its permissions.
)";
}

}  // namespace vdrender
