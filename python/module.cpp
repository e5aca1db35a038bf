// The Python extension vdchorus._vdchorus: the chorus engine over NumPy
// arrays, with the parameter rules the plug-in applies (params/parameters.h),
// its 12-byte state (vst3/state_codec.h) and the .vstpreset container
// (host/vstpreset.h).
//
// A Chorus holds one engine per channel, made at the first process call
// (or the first after reset()) and set up as the plug-in is on activation:
// the values in effect, the sample rate, the delay memory, the reset.  Values
// set from Python are made valid as the plug-in makes a parameter point
// valid (rounded by the entry's flags, clamped to its range, held as a 32-bit
// float) and reach the engines at the start of the next block, each only
// when it differs from the value in effect; a loaded state reaches them all
// three, as the plug-in adopts a loaded state.  So the same input, sample
// rate, block partition and values give the same output bits as the plug-in.
//
// process() releases the GIL while the engines run; a per-object mutex,
// taken without the GIL, keeps two threads calling the same object apart.
#include <math.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "host/describe.h"
#include "host/text.h"
#include "host/vstpreset.h"
#include "params/parameters.h"
#include "params/sample_rate.h"
#include "vst3/denormals.h"
#include "vst3/parameters.h"
#include "vst3/product.h"
#include "vst3/state_codec.h"

namespace py = pybind11;

namespace vdchorus {
namespace {

// The largest block a process call of the plug-in takes (its sample count
// is a 32-bit signed integer).
constexpr int64_t kMaxBlockSize = INT32_MAX;

// The Python names of the three parameters, in parameterInData order.
const char* const kPythonNames[kParameterCount] = {"rate", "depth", "type"};

// A plain value for messages: up to six significant digits, no trailing
// zeros (the render tool's form).
std::string plainText(double value) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.6g", value);
  return buf;
}

// The parameter's description in parameterInfo, for its title and unit.
const vst3::ParameterInfo& infoOf(int p) {
  for (int i = 0; i < kParameterCount; ++i) {
    if (parameterInfoToDataIndex[i] == static_cast<uint64_t>(p)) return parameterInfo[i];
  }
  return parameterInfo[p];
}

[[noreturn]] void valueError(const std::string& message) { throw py::value_error(message); }
[[noreturn]] void typeError(const std::string& message) { throw py::type_error(message); }

// A Python real number as a double: float, int, NumPy scalars, anything
// with __float__ or __index__; a TypeError for anything else (text
// included, which is never parsed).
double realOf(const py::handle& value, const std::string& name) {
  if (PyBool_Check(value.ptr()) || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr())) {
    typeError(name + " must be a real number, not " + std::string(Py_TYPE(value.ptr())->tp_name));
  }
  const double v = PyFloat_AsDouble(value.ptr());
  if (v == -1.0 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      // An integer beyond any double: outside every range.
      PyErr_Clear();
      return PyObject_RichCompareBool(value.ptr(), py::int_(0).ptr(), Py_LT) == 1 ? -HUGE_VAL
                                                                                  : HUGE_VAL;
    }
    PyErr_Clear();
    typeError(name + " must be a real number, not " + std::string(Py_TYPE(value.ptr())->tp_name));
  }
  return v;
}

// The value a Python value of parameter p becomes, as the plug-in holds it;
// ValueError with the render tool's wording when it is not a number, outside
// the range, or between the steps of Type.  The range is checked on the
// 32-bit float the plug-in holds, so that the float nearest an end (a NumPy
// float32 0.01, say) is taken as that end.
float plainFromPython(int p, const py::handle& value) {
  const ParameterData& entry = parameterInData[p];
  const vst3::ParameterInfo& info = infoOf(p);
  const std::string title = vdhost::toUtf8(info.title);
  const std::string units = vdhost::toUtf8(info.units);
  const double v = realOf(value, kPythonNames[p]);
  const std::string origin = std::string(kPythonNames[p]) + "=" + plainText(v) + ": ";
  if (isnan(v)) {
    valueError(origin + "'" + plainText(v) + "' is not a number" +
               (units.empty() ? std::string() : " (in " + units + ")"));
  }
  const float f = static_cast<float>(v);
  if (!(f >= static_cast<float>(entry.min) && f <= static_cast<float>(entry.max))) {
    if (entry.flags & paramFlagInteger) {
      valueError(origin + title + " takes one of " + plainText(entry.min) + ", " +
                 plainText(entry.max));
    }
    valueError(origin + title + " goes from " + plainText(entry.min) + " to " +
               plainText(entry.max) + (units.empty() ? std::string() : " " + units));
  }
  if ((entry.flags & paramFlagInteger) && v != trunc(v)) {
    std::string steps;
    for (double s = entry.min; s <= entry.max; s += 1.0) {
      if (!steps.empty()) steps += ", ";
      steps += plainText(s);
    }
    valueError(origin + title + " takes one of " + steps);
  }
  return static_cast<float>(parameterAdjust(entry, v));
}

float sampleRateFromPython(const py::handle& value) {
  const double rate = realOf(value, "sample_rate");
  float f = 0.0f;
  if (!sampleRateAccepted(rate, &f)) {
    valueError("the plug-in cannot process at " + plainText(rate) +
               " Hz: sample rates go from above 0 to " + plainText(kMaxSampleRate) + " Hz");
  }
  return f;
}

int64_t blockSizeFromPython(const py::handle& value) {
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    typeError("block_size must be an integer, not " + std::string(Py_TYPE(value.ptr())->tp_name));
  }
  const long long n = PyLong_AsLongLong(value.ptr());
  if (n == -1 && PyErr_Occurred()) PyErr_Clear();
  if (n < 1 || n > kMaxBlockSize) {
    valueError("block_size=" + std::string(py::str(value)) + ": expected a block size from 1 to " +
               std::to_string(kMaxBlockSize) + " samples");
  }
  return n;
}

// The bytes of any object with a contiguous buffer (bytes, bytearray,
// memoryview, a NumPy array).
std::string bytesOf(const py::handle& data) {
  Py_buffer view;
  if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
  std::string bytes(static_cast<const char*>(view.buf), static_cast<size_t>(view.len));
  PyBuffer_Release(&view);
  return bytes;
}

// One channel's engine and its delay memory.
struct Channel {
  Engine engine;
  std::vector<float> memory;
};

class Chorus {
 public:
  Chorus(const py::handle& sampleRate, const py::handle& rate, const py::handle& depth,
         const py::handle& type, const py::handle& blockSize)
      : sampleRateGiven_(realOf(sampleRate, "sample_rate")),
        sampleRate_(sampleRateFromPython(sampleRate)),
        blockSize_(blockSizeFromPython(blockSize)) {
    for (int p = 0; p < kParameterCount; ++p) {
      applied_[p] = static_cast<float>(parameterInData[p].def);
    }
    values_[kRatePosition] = plainFromPython(kRatePosition, rate);
    values_[kDepthPosition] = plainFromPython(kDepthPosition, depth);
    values_[kTypePosition] = plainFromPython(kTypePosition, type);
  }

  double sampleRate() const { return sampleRateGiven_; }

  double value(int p) {
    Locked hold(this);
    return static_cast<double>(values_[p]);
  }
  void setValue(int p, const py::handle& v) {
    const float plain = plainFromPython(p, v);
    Locked hold(this);
    values_[p] = plain;
  }
  int64_t blockSize() {
    Locked hold(this);
    return blockSize_;
  }
  void setBlockSize(const py::handle& v) {
    const int64_t n = blockSizeFromPython(v);
    Locked hold(this);
    blockSize_ = n;
  }
  py::object channels() {
    Locked hold(this);
    if (channels_.empty()) return py::none();
    return py::int_(channels_.size());
  }

  py::bytes state() {
    uint8_t bytes[kStateBytes];
    {
      Locked hold(this);
      stateEncode(values_, kParameterCount, bytes);
    }
    return py::bytes(reinterpret_cast<const char*>(bytes), kStateBytes);
  }

  // The plug-in's state loader: exactly 12 bytes, a NaN anywhere refuses
  // the whole state, every value is rounded and clamped as a parameter
  // point is; all three reach the engines at the next block start.
  void setState(const py::handle& data) {
    float loaded[kParameterCount];
    loadState(data, loaded);
    Locked hold(this);
    for (int p = 0; p < kParameterCount; ++p) values_[p] = loaded[p];
    stateLoaded_ = true;
  }

  void reset() {
    Locked hold(this);
    channels_.clear();
  }

  py::array process(const py::handle& x, const py::handle& out);

  std::string repr() {
    float v[kParameterCount];
    int64_t block = 0;
    {
      Locked hold(this);
      for (int p = 0; p < kParameterCount; ++p) v[p] = values_[p];
      block = blockSize_;
    }
    return "vdchorus.Chorus(" + plainText(sampleRateGiven_) + ", rate=" + plainText(v[0]) +
           ", depth=" + plainText(v[1]) + ", type=" + plainText(v[2]) +
           ", block_size=" + std::to_string(block) + ")";
  }

  // The values of a state as a loaded one would make them.
  static void loadState(const py::handle& data, float* values) {
    if (!PyObject_CheckBuffer(data.ptr()) || PyUnicode_Check(data.ptr())) {
      typeError("a state is bytes, not " + std::string(Py_TYPE(data.ptr())->tp_name));
    }
    const std::string bytes = bytesOf(data);
    if (bytes.size() != static_cast<size_t>(kStateBytes)) {
      valueError("a state of this plug-in is " + std::to_string(kStateBytes) + " bytes, not " +
                 std::to_string(bytes.size()));
    }
    float raw[kParameterCount];
    if (!stateDecode(reinterpret_cast<const uint8_t*>(bytes.data()), kParameterCount, raw)) {
      valueError("the plug-in refuses a state holding a value that is not a number");
    }
    for (int p = 0; p < kParameterCount; ++p) {
      values[p] = static_cast<float>(parameterAdjust(parameterInData[p], raw[p]));
    }
  }

 private:
  // The object's mutex, waited for without the GIL so that a thread
  // processing with this object never stalls the others.
  struct Locked {
    explicit Locked(Chorus* c) : chorus(c) {
      py::gil_scoped_release nogil;
      chorus->mutex_.lock();
    }
    ~Locked() { chorus->mutex_.unlock(); }
    Chorus* chorus;
  };

  // Engines for `count` channels, each set up as the plug-in's activation
  // sets up its engine, with the values in effect.  Called with the mutex
  // held and the GIL released.
  bool makeChannels(size_t count) {
    try {
      std::vector<std::unique_ptr<Channel>> made;
      for (size_t c = 0; c < count; ++c) {
        auto channel = std::make_unique<Channel>();
        Engine* e = &channel->engine;
        engineInit(e);
        for (int p = 0; p < kParameterCount; ++p) {
          engineSetParameter(e, parameterInData[p].index, applied_[p]);
        }
        engineSetSampleRate(e, sampleRate_);
        const uint64_t bytes = engineMemReq(e);
        channel->memory.assign(static_cast<size_t>((bytes + 3) / 4), 0.0f);
        if (bytes != 0) engineMemSet(e, channel->memory.data());
        engineReset(e);
        made.push_back(std::move(channel));
      }
      channels_ = std::move(made);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // The values set since the last block, as at a block's start.
  void applyValues() {
    for (int p = 0; p < kParameterCount; ++p) {
      if (!stateLoaded_ && values_[p] == applied_[p]) continue;
      applied_[p] = values_[p];
      for (auto& channel : channels_) {
        engineSetParameter(&channel->engine, parameterInData[p].index, applied_[p]);
      }
    }
    stateLoaded_ = false;
  }

  const double sampleRateGiven_;
  const float sampleRate_;
  std::mutex mutex_;
  int64_t blockSize_;
  float values_[kParameterCount];
  float applied_[kParameterCount];
  bool stateLoaded_ = false;
  std::vector<std::unique_ptr<Channel>> channels_;
};

std::string shapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    if (d) text += ", ";
    text += std::to_string(a.shape(d));
  }
  if (a.ndim() == 1) text += ",";
  return text + ")";
}

// The array as float32 samples of one or more channels; TypeError for
// anything that is not a float32 NumPy array, ValueError for a shape that is
// not (n,) or (channels, n).
py::array checkedSamples(const py::handle& x, const char* what) {
  if (!py::isinstance<py::array>(x)) {
    typeError(std::string(what) + " must be a NumPy array of float32 samples, not " +
              Py_TYPE(x.ptr())->tp_name);
  }
  auto a = py::reinterpret_borrow<py::array>(x);
  if (!a.dtype().is(py::dtype::of<float>()) && !a.dtype().equal(py::dtype::of<float>())) {
    typeError(std::string(what) +
              " must hold float32 samples (in this machine's byte order), not " +
              std::string(py::str(a.dtype())) + "; convert with .astype(numpy.float32)");
  }
  if (a.ndim() != 1 && a.ndim() != 2) {
    valueError(std::string(what) + " must have shape (n,) or (channels, n), not " + shapeText(a));
  }
  if (a.ndim() == 2 && a.shape(0) < 1) {
    valueError(std::string(what) + " has shape " + shapeText(a) + ": no channel");
  }
  return a;
}

py::array Chorus::process(const py::handle& xIn, const py::handle& outIn) {
  py::array x = checkedSamples(xIn, "the input");
  const size_t count = x.ndim() == 2 ? static_cast<size_t>(x.shape(0)) : 1;
  const size_t n = static_cast<size_t>(x.shape(x.ndim() - 1));
  const std::vector<py::ssize_t> shape(x.shape(), x.shape() + x.ndim());
  py::array out;  // what the caller gets
  if (outIn.is_none()) {
    out = py::array_t<float>(shape);
  } else {
    out = checkedSamples(outIn, "out");
    if (shapeText(out) != shapeText(x)) {
      valueError("out has shape " + shapeText(out) + ", the input " + shapeText(x));
    }
    if (!out.writeable()) valueError("out is read-only");
  }
  // Arrays that are not C-contiguous are read through a contiguous copy, or
  // written through a contiguous buffer that is then copied into them; so is
  // an input that overlaps the output without being the very same samples.
  py::array target = out;
  if (!(out.flags() & py::array::c_style)) target = py::array_t<float>(shape);
  if (!(x.flags() & py::array::c_style)) {
    x = py::array_t<float, py::array::c_style>::ensure(x);
  } else if (x.data() != target.data() && n * count != 0) {
    const auto* xBegin = static_cast<const char*>(x.data());
    const auto* outBegin = static_cast<const char*>(out.data());
    const size_t bytes = n * count * sizeof(float);
    // The output's extent, for a strided one too.
    py::ssize_t low = 0, high = static_cast<py::ssize_t>(sizeof(float));
    for (py::ssize_t d = 0; d < out.ndim(); ++d) {
      const py::ssize_t reach = (out.shape(d) - 1) * out.strides(d);
      if (reach < 0)
        low += reach;
      else
        high += reach;
    }
    if (xBegin < outBegin + high && outBegin + low < xBegin + bytes) {
      x = py::array(x.dtype(), shape, x.data());  // a copy
    }
  }
  const auto* input = static_cast<const float*>(x.data());
  auto* output = static_cast<float*>(target.mutable_data());

  size_t have = 0;
  bool ran = false;
  {
    Locked hold(this);
    py::gil_scoped_release nogil;
    have = channels_.size();
    if (have == 0 || have == count) {
      if (have == 0 && !makeChannels(count)) {
        have = SIZE_MAX;
      } else {
        have = count;
        ran = true;
      }
    }
    if (ran && n > 0) {
      const DenormalState denormals = denormalsFlushOn();
      const auto block = static_cast<size_t>(blockSize_);
      for (size_t start = 0; start < n; start += block) {
        applyValues();
        const size_t length = n - start < block ? n - start : block;
        for (size_t c = 0; c < count; ++c) {
          engineProcess(&channels_[c]->engine, input + c * n + start, output + c * n + start,
                        length);
        }
      }
      denormalsRestore(denormals);
    }
  }
  if (!ran) {
    if (have == SIZE_MAX) throw std::bad_alloc();
    valueError("this Chorus processes " + std::to_string(have) +
               (have == 1 ? " channel" : " channels") + ", the input has " + std::to_string(count) +
               "; call reset() to change the channel count");
  }
  if (target.ptr() != out.ptr()) {
    py::module_::import("numpy").attr("copyto")(out, target);
  }
  return out;
}

// The state bytes of a .vstpreset file's bytes; ValueError for a damaged
// file or a preset of another plug-in class (the render tool's wording).
py::bytes stateOfPreset(const py::bytes& fileBytes, const std::string& name) {
  const std::string raw = fileBytes;
  vdhost::Preset preset;
  std::string error;
  if (!vdhost::readPreset(std::vector<uint8_t>(raw.begin(), raw.end()), &preset, &error)) {
    valueError("preset " + name + ": " + error);
  }
  const std::string ours = vdhost::uidText(reinterpret_cast<const char*>(dataPluginCID.bytes));
  if (preset.classId != ours) {
    valueError("preset " + name + " is for another plug-in (class " + preset.classId +
               "), not for this one (class " + ours + ")");
  }
  float values[kParameterCount];
  try {
    Chorus::loadState(
        py::bytes(reinterpret_cast<const char*>(preset.component.data()), preset.component.size()),
        values);
  } catch (const py::value_error& e) {
    valueError("preset " + name + " is damaged: " + e.what());
  }
  return py::bytes(reinterpret_cast<const char*>(preset.component.data()), preset.component.size());
}

// A .vstpreset file's bytes holding `state`, as the plug-in's factory
// presets and the render tool's saved presets are written: the state as
// the Comp chunk, an empty controller chunk.
py::bytes presetOfState(const py::handle& state) {
  float values[kParameterCount];
  Chorus::loadState(state, values);
  vdhost::Preset preset;
  preset.classId = vdhost::uidText(reinterpret_cast<const char*>(dataPluginCID.bytes));
  const std::string raw = bytesOf(state);
  preset.component.assign(raw.begin(), raw.end());
  preset.hasController = true;
  const std::vector<uint8_t> bytes = vdhost::writePreset(preset);
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace
}  // namespace vdchorus

namespace {

constexpr char kChorusDoc[] =
    "Chorus(sample_rate, rate=1.0, depth=50.0, type=1, block_size=512)\n\n"
    "The plug-in's chorus, one per channel.  rate (Hz, 0.01 to 20), depth (%, 0 to 100) and\n"
    "type (1 or 2) are held as the plug-in holds them; a value outside its range, a NaN or a\n"
    "type between 1 and 2 is a ValueError, anything but a real number a TypeError.  Values\n"
    "set between process() calls take effect at the start of the next block.  A sample rate\n"
    "the plug-in refuses (not above 0 as a 32-bit float, or above 100 MHz) is a ValueError.";

constexpr char kProcessDoc[] =
    "process(x, out=None) -> numpy.ndarray\n\n"
    "x: float32 samples of shape (n,) or (channels, n); each channel has its own chorus.\n"
    "The samples go through in blocks of block_size (the last one shorter).  Returns a new\n"
    "array, or writes into out (float32, x's shape; it may be x itself) and returns it.\n"
    "Arrays that are not C-contiguous are copied; other dtypes are refused (TypeError).\n"
    "The channel count is fixed by the first call; another one is a ValueError until\n"
    "reset().  The GIL is released while the samples are processed.";

constexpr char kResetDoc[] =
    "reset()\n\n"
    "As the plug-in's re-activation: the delay memory cleared, the oscillator at its start,\n"
    "the values in effect reached at once.  Values set since the last block still wait for\n"
    "the next one; the next process() may have another channel count.";

constexpr char kStateDoc[] =
    "The plug-in's 12 state bytes: Rate, Depth and Type as little-endian 32-bit floats.\n"
    "Loading takes any 12-byte buffer, rounds and clamps the values as the plug-in does and\n"
    "applies all three at the next block start; another length or a NaN is a ValueError.\n"
    "Reading gives the values set, whether or not a block has run since.";

}  // namespace

PYBIND11_MODULE(_vdchorus, m) {
  using vdchorus::Chorus;
  m.doc() = "The vdchorus engine over NumPy arrays (the package vdchorus re-exports it).";
  py::class_<Chorus>(m, "Chorus", kChorusDoc)
      .def(py::init<py::handle, py::handle, py::handle, py::handle, py::handle>(),
           py::arg("sample_rate"), py::arg("rate") = 1.0, py::arg("depth") = 50.0,
           py::arg("type") = 1, py::arg("block_size") = 512)
      .def("process", &Chorus::process, py::arg("x"), py::arg("out") = py::none(), kProcessDoc)
      .def("reset", &Chorus::reset, kResetDoc)
      .def("__repr__", &Chorus::repr)
      .def_property_readonly("sample_rate", &Chorus::sampleRate, "The sample rate in Hz.")
      .def_property_readonly("channels", &Chorus::channels,
                             "The channel count, fixed by the first process() after the "
                             "construction or reset(); None before.")
      .def_property(
          "rate", [](Chorus& c) { return c.value(vdchorus::kRatePosition); },
          [](Chorus& c, const py::handle& v) { c.setValue(vdchorus::kRatePosition, v); },
          "Rate in Hz, 0.01 to 20 (as the 32-bit float the chorus holds).")
      .def_property(
          "depth", [](Chorus& c) { return c.value(vdchorus::kDepthPosition); },
          [](Chorus& c, const py::handle& v) { c.setValue(vdchorus::kDepthPosition, v); },
          "Depth in %, 0 to 100 (as the 32-bit float the chorus holds).")
      .def_property(
          "type", [](Chorus& c) { return static_cast<int>(c.value(vdchorus::kTypePosition)); },
          [](Chorus& c, const py::handle& v) { c.setValue(vdchorus::kTypePosition, v); },
          "Type, 1 (the input plus the swept copy) or 2 (denser, with feedback).")
      .def_property("block_size", &Chorus::blockSize, &Chorus::setBlockSize,
                    "Samples per block, 1 or more; each process() call starts a block.")
      .def_property("state", &Chorus::state, &Chorus::setState, kStateDoc);
  m.def("_state_of_preset", &vdchorus::stateOfPreset, py::arg("data"), py::arg("name"));
  m.def("_preset_of_state", &vdchorus::presetOfState, py::arg("state"));
  m.attr("STATE_BYTES") = vdchorus::kStateBytes;
  m.attr("__version__") = vdchorus::kVersion;
}
