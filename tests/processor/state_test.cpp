// The component state through the loaded bundle: the 12-byte state, its round trips and
// refusals, and stateRead on the host's streams.
#include <cmath>
#include <limits>

#include "tests/processor/processor_fixture.h"
#include "vst3/state_stream.h"

namespace vdtest {
namespace {

using namespace vst3;

using ProcessorState = ProcessorTest;

// Packs floats in the machine's own byte order, four bytes each, with no header: three values give
// the 12 bytes of a state.
std::vector<uint8_t> bytesOf(std::initializer_list<float> values) {
  // Sized once and filled in place: growing it by inserts sends g++ 12 -O3
  // down a reallocation path where it warns about an overflow that cannot happen.
  std::vector<uint8_t> bytes(4 * values.size());
  uint8_t* at = bytes.data();
  for (float f : values) {
    memcpy(at, &f, 4);
    at += 4;
  }
  return bytes;
}

// The bytes are written out instead of built with bytesOf, which pins the stored format:
// little-endian floats in the order rate, depth, type. 1.0f is 0x3f800000, stored as 00 00 80 3f,
// and 50.0f is 0x42480000, stored as 00 00 48 42.
TEST_F(ProcessorState, AFreshProcessorWritesTheDefaults) {
  ASSERT_EQ(initialize(), kResultOk);
  EXPECT_EQ(getState(), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x48, 0x42, 0x00,
                                              0x00, 0x80, 0x3f}));
}

// No block is processed here, so a loaded state stays pending. getState must still return it, or a
// host that loads and saves at once would get the old values.
TEST_F(ProcessorState, RoundTripsAndIsVisibleBeforeAnyBlock) {
  ASSERT_EQ(initialize(), kResultOk);
  const std::vector<uint8_t> state = bytesOf({20.0f, 100.0f, 2.0f});
  ASSERT_EQ(setState(state), kResultOk);
  EXPECT_EQ(getState(), state);
  EXPECT_EQ(plugin()->stateLoaded, 1);
  EXPECT_EQ(plugin()->stateInSync, 0);
  EXPECT_EQ(plugin()->parameters[0], 1.0f);  // not adopted yet
  // A second load before any block replaces the pending one instead of being refused or queued.
  const std::vector<uint8_t> other = bytesOf({0.5f, 12.5f, 1.0f});
  ASSERT_EQ(setState(other), kResultOk);
  EXPECT_EQ(getState(), other);
}

TEST_F(ProcessorState, ValuesAreAdjustedToTheirRanges) {
  ASSERT_EQ(initialize(), kResultOk);
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> in, out;
  } cases[] = {
      {{1000.0f, -5.0f, 1.5f}, {20.0f, 0.0f, 2.0f}},
      {{0.0f, 0.0f, 0.0f}, {static_cast<float>(0.01), 0.0f, 1.0f}},
      {{1.0f, 50.0f, 1.49f}, {1.0f, 50.0f, 1.0f}},
      {{1.0f, 50.0f, 2.5f}, {1.0f, 50.0f, 2.0f}},
      {{1.0f, 50.0f, 1e10f}, {1.0f, 50.0f, 2.0f}},
      {{1.0f, 50.0f, -1e10f}, {1.0f, 50.0f, 1.0f}},
      {{inf, -inf, inf}, {20.0f, 0.0f, 2.0f}},
      {{-inf, inf, -inf}, {static_cast<float>(0.01), 100.0f, 1.0f}},
      {{floatOf(1), -floatOf(1), floatOf(1)}, {static_cast<float>(0.01), 0.0f, 1.0f}},
      {{-0.0f, -0.0f, -0.0f}, {static_cast<float>(0.01), -0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(setStateValues(c.in[0], c.in[1], c.in[2]), kResultOk);
    const std::vector<float> got = stateValues();
    ASSERT_EQ(got.size(), 3u);
    // Compared as bits because 0.0f == -0.0f is true: a depth of -0.0 is within the range and
    // keeps its sign, while a tiny negative depth is clamped to +0.0.
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(bitsOf(got[p]), bitsOf(c.out[p])) << c.in[p] << " at " << p;
  }
}

TEST_F(ProcessorState, RefusedStatesChangeNothing) {
  ASSERT_EQ(initialize(), kResultOk);
  const std::vector<uint8_t> good = bytesOf({3.0f, 30.0f, 2.0f});
  ASSERT_EQ(setState(good), kResultOk);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Wrong lengths on both sides of 12, including twice the right one, then a NaN in each of the
  // three places.
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      std::vector<uint8_t>(11, 0),
      std::vector<uint8_t>(13, 0),
      std::vector<uint8_t>(24, 0),
      bytesOf({nan, 1.0f, 1.0f}),
      bytesOf({1.0f, nan, 1.0f}),
      bytesOf({1.0f, 1.0f, -nan}),
      bytesOf({1.0f, 1.0f, floatOf(0x7F800001)}),  // signalling NaN
  };
  for (const std::vector<uint8_t>& b : bad) {
    // Set by hand to the opposite of what a successful load leaves, so a refused one that touches
    // them is seen. It has to be repeated for each case because the getState below clears
    // stateInSync.
    plugin()->stateLoaded = 0;
    plugin()->stateInSync = 1;
    EXPECT_EQ(setState(b), kResultFalse) << b.size() << " bytes";
    EXPECT_EQ(plugin()->stateLoaded, 0);
    EXPECT_EQ(plugin()->stateInSync, 1);
    // A refusal must not return with the lock still held, or later state calls would be blocked.
    EXPECT_EQ(plugin()->stateLock, 0);
    EXPECT_EQ(getState(), good);
  }
  EXPECT_EQ(component->vtbl->setState(component, nullptr), kResultFalse);
  EXPECT_EQ(component->vtbl->getState(component, nullptr), kResultFalse);
}

TEST_F(ProcessorState, StreamFaultsAreRefused) {
  ASSERT_EQ(initialize(), kResultOk);
  const std::vector<uint8_t> good = bytesOf({3.0f, 30.0f, 2.0f});
  {
    vdhost::MemoryStream s(good);
    // The stream hands out 6 of the 12 bytes at a time. A short read counts as a failure, and the
    // single call shows that the rest is not fetched.
    s.readPiece = 6;  // 6 + 6 bytes
    EXPECT_EQ(component->vtbl->setState(component, s.stream()), kResultFalse);
    EXPECT_EQ(s.readCalls, 1);
  }
  {
    vdhost::MemoryStream s(good);
    s.failSeek = true;
    EXPECT_EQ(component->vtbl->setState(component, s.stream()), kResultFalse);
  }
  {
    vdhost::MemoryStream s(good);
    s.failTell = true;
    EXPECT_EQ(component->vtbl->setState(component, s.stream()), kResultFalse);
  }
  // Still the defaults, so none of the three faults loaded part of the state.
  EXPECT_EQ(stateValues(), (std::vector<float>{1.0f, 50.0f, 1.0f}));
  {
    // Left at its end by the host: still read from offset 0.
    vdhost::MemoryStream s(good);
    s.position = 12;
    EXPECT_EQ(component->vtbl->setState(component, s.stream()), kResultOk);
    EXPECT_EQ(getState(), good);
  }
}

TEST_F(ProcessorState, AShortWriteIsReportedAndNotRetried) {
  ASSERT_EQ(initialize(), kResultOk);
  // Nothing written, a break inside the second float, and one byte short of the full 12.
  for (int64_t limit : {0, 5, 11}) {
    vdhost::MemoryStream s;
    s.writeLimit = limit;
    EXPECT_EQ(component->vtbl->getState(component, s.stream()), kResultFalse) << limit;
    EXPECT_EQ(s.writeCalls, 1);
  }
  vdhost::MemoryStream s;
  s.writeLimit = 12;
  EXPECT_EQ(component->vtbl->getState(component, s.stream()), kResultOk);
  EXPECT_EQ(s.bytes, (std::vector<uint8_t>{0, 0, 0x80, 0x3f, 0, 0, 0x48, 0x42, 0, 0, 0x80, 0x3f}));
  EXPECT_EQ(plugin()->stateInSync, 0);  // getState makes the audio thread publish at its next pass
}

// Unlike setState, which goes back to offset 0, getState writes where the host left the stream:
// the 3 bytes already there stay and 3 + 12 gives 15.
TEST_F(ProcessorState, TheStateIsWrittenAtTheStreamsPosition) {
  ASSERT_EQ(initialize(), kResultOk);
  vdhost::MemoryStream s(std::vector<uint8_t>{1, 2, 3});
  s.position = 3;
  ASSERT_EQ(component->vtbl->getState(component, s.stream()), kResultOk);
  ASSERT_EQ(s.bytes.size(), 15u);
  EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin() + 3, s.bytes.end()), bytesOf({1.0f, 50.0f, 1.0f}));
}

TEST_F(ProcessorState, AppliedValuesAreWhatGetStateWrites) {
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  // Depth 0.25 becomes 25 percent and rate 1.0 the upper limit of 20 Hz. The rate point lies at
  // sample 10, inside the block, and must be in the saved state as well; type had no point and
  // stays 1.
  run(testSignal(64), {{vdchorus::kDepthId, 0, 0.25}, {vdchorus::kRateId, 10, 1.0}});
  EXPECT_EQ(stateValues(), (std::vector<float>{20.0f, 25.0f, 1.0f}));
  // A state loaded while processing reaches the engine with the next block.
  ASSERT_EQ(setStateValues(4.0f, 40.0f, 2.0f), kResultOk);
  // Has no points, so the values checked next can come only from the loaded state.
  run(testSignal(64));
  EXPECT_EQ(plugin()->parameters[0], 4.0f);
  EXPECT_EQ(plugin()->parameters[1], 40.0f);
  EXPECT_EQ(plugin()->parameters[2], 2.0f);
  EXPECT_EQ(plugin()->stateLoaded, 0);
  EXPECT_EQ(plugin()->stateInSync, 1);
}

// stateRead is linked into this test from the module's sources.
TEST(StateRead, AnEmptyStreamGivesNoBlockAndLengthZero) {
  vdhost::MemoryStream s;
  // Values that stateRead would not produce itself, so the checks prove that it sets both outputs
  // even when there is nothing to read.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  int64_t length = -7;
  ASSERT_EQ(vdchorus::stateRead(s.stream(), &data, &length), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0);
}

TEST(StateRead, ReadsTheWholeStreamFromItsStart) {
  std::vector<uint8_t> content(1000);
  // The bytes repeat only after 256 steps, so content read from a wrong offset such as 500 would
  // not match.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
  vdhost::MemoryStream s(content);
  s.position = 500;
  uint8_t* data = nullptr;
  int64_t length = 0;
  ASSERT_EQ(vdchorus::stateRead(s.stream(), &data, &length), 0);
  ASSERT_EQ(length, 1000);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 1000), content);
  EXPECT_EQ(s.readCalls, 1);
  // The caller owns the block that stateRead returns and has to free it.
  free(data);
}

// A new stream for each fault, so that every failure has a single cause.
TEST(StateRead, FailsOnShortReadsAndFailingSeeksOrTells) {
  uint8_t* data = nullptr;
  int64_t length = 0;
  vdhost::MemoryStream a(std::vector<uint8_t>(12, 1));
  a.readPiece = 11;
  EXPECT_EQ(vdchorus::stateRead(a.stream(), &data, &length), -1);
  vdhost::MemoryStream b(std::vector<uint8_t>(12, 1));
  b.failSeek = true;
  EXPECT_EQ(vdchorus::stateRead(b.stream(), &data, &length), -1);
  vdhost::MemoryStream c(std::vector<uint8_t>(12, 1));
  c.failTell = true;
  EXPECT_EQ(vdchorus::stateRead(c.stream(), &data, &length), -1);
}

}  // namespace
}  // namespace vdtest
