// Which of the host's points reach the engine and the state, before and after
// a block, when the host's lists are unusual: several queues for one
// identifier, points only at offset 0, a last point after the block with the
// first one not at 0, identifiers that are not ours, a getPoint that fails
// for one index, NaN values, many queues; and the lock busy in one of the
// two passes of a call and free in the other.
//
// The host objects here are scripted: any number of queues per identifier,
// each with its own points and a getPoint that can fail for one index.  The
// lock is taken or given back in the middle of a call, between the
// before-block and the after-block pass, from a SIGSEGV handler: the output
// buffer is a page the processor may not write yet, so its first write
// (the engine's) traps, the handler acts on the lock and unprotects the page.
#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cmath>
#include <string>

#include "tests/processor/processor_fixture.h"
#include "tests/support/scripted_changes.h"

namespace vdtest {
namespace {

using namespace vst3;
using vdchorus::kDepthId;
using vdchorus::kRateId;
using vdchorus::kTypeId;

// The plain value a normalized one becomes for `id`.
float plainOf(ParamID id, double normalized) {
  const vdchorus::ParameterData* entry = vdchorus::parameterDataById(id);
  return static_cast<float>(
      vdchorus::parameterAdjust(*entry, vdchorus::parameterToPlain(*entry, normalized)));
}

struct Plain {
  float rate, depth, type;
  std::vector<float> list() const { return {rate, depth, type}; }
};
constexpr Plain kDefaults{1.0f, 50.0f, 1.0f};

Plain with(Plain p, ParamID id, double normalized) {
  const float v = plainOf(id, normalized);
  if (id == kRateId) p.rate = v;
  if (id == kDepthId) p.depth = v;
  if (id == kTypeId) p.type = v;
  return p;
}

constexpr size_t kBlock = 256;

// ---------------------------------------------------------------------------
// A block whose output page traps on its first write, and what the trap does
// to the lock.

enum class LockMove {
  none,
  takeAsGetState,        // take it and mark the state out of sync, as getState does
  takeAsSetState,        // take it and load a state, as setState does, and keep it
  loadAndRelease,        // take it, load a state, give it back
  releaseHeldByTheTest,  // give back the lock the test took before the call
};

constexpr Plain kLoaded{5.0f, 80.0f, 2.0f};

struct TrapTarget {
  vdchorus::Plugin* plugin = nullptr;
  LockMove move = LockMove::none;
  void* page = nullptr;
  size_t size = 0;
  int trapped = 0;
};
TrapTarget* trapTarget = nullptr;

void loadState(vdchorus::Plugin* p) {
  p->stateInSync = 0;
  p->stateParameters[0] = kLoaded.rate;
  p->stateParameters[1] = kLoaded.depth;
  p->stateParameters[2] = kLoaded.type;
  p->stateLoaded = 1;
}

// The handler's work for a fault at `at`: false when the fault is not ours.
bool actOnTrap(const void* at) {
  TrapTarget* t = trapTarget;
  const char* a = static_cast<const char*>(at);
  const char* page = t ? static_cast<const char*>(t->page) : nullptr;
  if (!t || a < page || a >= page + t->size) return false;
  ++t->trapped;
  uint8_t* lock = &t->plugin->stateLock;
  switch (t->move) {
    case LockMove::none: break;
    case LockMove::takeAsGetState:
      if (__atomic_exchange_n(lock, uint8_t{1}, __ATOMIC_SEQ_CST) == 0) t->plugin->stateInSync = 0;
      break;
    case LockMove::takeAsSetState:
      if (__atomic_exchange_n(lock, uint8_t{1}, __ATOMIC_SEQ_CST) == 0) loadState(t->plugin);
      break;
    case LockMove::loadAndRelease:
      if (__atomic_exchange_n(lock, uint8_t{1}, __ATOMIC_SEQ_CST) == 0) {
        loadState(t->plugin);
        __atomic_exchange_n(lock, uint8_t{0}, __ATOMIC_SEQ_CST);
      }
      break;
    case LockMove::releaseHeldByTheTest:
      __atomic_exchange_n(lock, uint8_t{0}, __ATOMIC_SEQ_CST);
      break;
  }
  return true;
}

#if defined(_WIN32)

size_t pageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}
void* mapPages(size_t size) {
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}
void unmapPages(void* p, size_t) { VirtualFree(p, 0, MEM_RELEASE); }
void setWritable(void* p, size_t size, bool writable) {
  DWORD old = 0;
  VirtualProtect(p, size, writable ? PAGE_READWRITE : PAGE_READONLY, &old);
}
PVOID handler = nullptr;
LONG CALLBACK onTrap(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  if (r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  if (!actOnTrap(reinterpret_cast<const void*>(r->ExceptionInformation[1])))
    return EXCEPTION_CONTINUE_SEARCH;
  setWritable(trapTarget->page, trapTarget->size, true);
  return EXCEPTION_CONTINUE_EXECUTION;
}
void installHandler() { handler = AddVectoredExceptionHandler(1, onTrap); }
void removeHandler() {
  if (handler) RemoveVectoredExceptionHandler(handler);
  handler = nullptr;
}

#else

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
void* mapPages(size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}
void unmapPages(void* p, size_t size) { munmap(p, size); }
void setWritable(void* p, size_t size, bool writable) {
  mprotect(p, size, writable ? PROT_READ | PROT_WRITE : PROT_READ);
}
struct sigaction previousAction;
void onTrap(int sig, siginfo_t* info, void*) {
  if (!actOnTrap(info->si_addr)) {
    // Not ours: fault again with the previous disposition.
    sigaction(sig, &previousAction, nullptr);
    return;
  }
  setWritable(trapTarget->page, trapTarget->size, true);
}
void installHandler() {
  struct sigaction action {};
  action.sa_sigaction = onTrap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &previousAction);
}
void removeHandler() { sigaction(SIGSEGV, &previousAction, nullptr); }

#endif

class TrappedOutput {
 public:
  explicit TrappedOutput(size_t n) : n_(n) {
    const size_t page = pageSize();
    size_ = (n * sizeof(float) + page - 1) / page * page;
    page_ = mapPages(size_);
  }
  ~TrappedOutput() {
    if (trapTarget == &target_) {
      removeHandler();
      trapTarget = nullptr;
    }
    if (page_) unmapPages(page_, size_);
  }
  TrappedOutput(const TrappedOutput&) = delete;
  TrappedOutput& operator=(const TrappedOutput&) = delete;

  bool ok() const { return page_ != nullptr; }
  float* data() { return static_cast<float*>(page_); }
  // Protects the page and arms the handler for one move.
  void arm(vdchorus::Plugin* plugin, LockMove move) {
    target_ = TrapTarget{plugin, move, page_, size_, 0};
    trapTarget = &target_;
    installHandler();
    setWritable(page_, size_, false);
  }
  int trapped() const { return target_.trapped; }
  std::vector<float> output() const {
    return std::vector<float>(static_cast<float*>(page_), static_cast<float*>(page_) + n_);
  }

 private:
  size_t n_;
  size_t size_ = 0;
  void* page_ = nullptr;
  TrapTarget target_;
};

// ---------------------------------------------------------------------------
// The rows: the host's queues for one block, with the lock free throughout.

struct WalkCase {
  const char* name;
  std::vector<QueueScript> queues;
  Plain during;  // what the engine has during the block
  Plain after;   // parameters and state after the call
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

const double kNaN = std::nan("");

std::vector<WalkCase> walkCases() {
  const Plain d = kDefaults;
  std::vector<WalkCase> rows = {
      {"TwoQueuesForOneIdAtZeroTheLaterWins",
       {{kDepthId, {{0, 0.2}}}, {kDepthId, {{0, 0.7}}}},
       with(d, kDepthId, 0.7),
       with(d, kDepthId, 0.7)},
      {"TwoQueuesForOneIdAfterTheBlockTheLaterWins",
       {{kDepthId, {{0, 0.1}, {100, 0.3}}}, {kDepthId, {{50, 0.6}}}},
       with(d, kDepthId, 0.1),
       with(d, kDepthId, 0.6)},
      {"ALaterQueueAtZeroOnlyLeavesAnEarlierLastPointStanding",
       {{kDepthId, {{100, 0.3}}}, {kDepthId, {{0, 0.9}}}},
       with(d, kDepthId, 0.9),
       with(d, kDepthId, 0.3)},
      {"ALaterQueueWithANaNLastPointDoesNotOverride",
       {{kRateId, {{10, 1.0}}}, {kRateId, {{0, 0.0}, {20, kNaN}}}},
       with(d, kRateId, 0.0),
       with(d, kRateId, 1.0)},
      {"ALaterQueueWhoseLastPointFailsDoesNotOverride",
       {{kTypeId, {{5, 0.0}}}, {kTypeId, {{0, 1.0}, {9, 1.0}}, 1}},
       with(d, kTypeId, 1.0),
       d},
      {"AwayAndBackToTheCurrentValueAfterTheBlock",
       {{kTypeId, {{10, 1.0}}}, {kTypeId, {{20, 0.0}}}},
       d,
       d},
      {"TheCurrentValueThenAwayAfterTheBlock",
       {{kTypeId, {{10, 0.0}}}, {kTypeId, {{20, 1.0}}}},
       d,
       with(d, kTypeId, 1.0)},
      {"PointsAtZeroOnlyInSeveralQueues",
       {{kDepthId, {{0, 0.1}, {0, 0.4}}}, {kRateId, {{0, 0.5}, {0, 0.0}, {0, 1.0}}}},
       with(with(d, kDepthId, 0.1), kRateId, 0.5),
       with(with(d, kDepthId, 0.1), kRateId, 0.5)},
      {"FirstPointNotAtZeroLastAfterTheBlock",
       {{kDepthId, {{5, 0.1}, {200, 0.8}}}},
       d,
       with(d, kDepthId, 0.8)},
      {"UnknownIdsBetweenOurs",
       {{0xFFFFFFFFu, {{0, 0.3}, {100, 0.4}}},
        {kDepthId, {{0, 0.2}}},
        {0, {{0, 0.0}, {7, 1.0}}},
        {kRateId, {{1, 0.0}}},
        {kTypeId - 1, {{0, 0.0}, {100, 0.0}}}},
       with(d, kDepthId, 0.2),
       with(with(d, kDepthId, 0.2), kRateId, 0.0)},
      {"GetPointFailsForTheFirstIndexOnly",
       {{kDepthId, {{0, 0.2}, {100, 0.6}}, 0}},
       d,
       with(d, kDepthId, 0.6)},
      {"GetPointFailsForTheLastIndexOnly",
       {{kDepthId, {{0, 0.2}, {100, 0.6}}, 1}},
       with(d, kDepthId, 0.2),
       with(d, kDepthId, 0.2)},
      {"GetPointFailsForTheOnlyPoint", {{kDepthId, {{100, 0.6}}, 0}}, d, d},
      {"NaNFirstValidLast", {{kDepthId, {{0, kNaN}, {64, 0.4}}}}, d, with(d, kDepthId, 0.4)},
      {"ValidFirstNaNLast",
       {{kDepthId, {{0, 0.4}, {64, kNaN}}}},
       with(d, kDepthId, 0.4),
       with(d, kDepthId, 0.4)},
      {"NegativeOffsetsAndEmptyAndNullQueues",
       {{kDepthId, {{-5, 0.2}}},
        {kNullSlot, {}},
        {kRateId, {}},
        {kDepthId, {{0, 0.3}, {-1, 0.9}}},
        {kTypeId, {{-1, 0.0}, {0, 0.0}}}},
       with(d, kDepthId, 0.3),
       with(d, kDepthId, 0.3)},
  };
  // Many queues for all three identifiers, more than there are parameters:
  // the last valid point of the last queue of each identifier wins.
  WalkCase many{"FortyQueuesInTurn", {}, d, d};
  const ParamID ids[3] = {kRateId, kDepthId, kTypeId};
  for (int i = 0; i < 40; ++i) {
    const ParamID id = ids[i % 3];
    const double first = 0.01 * i, last = 1.0 - 0.02 * i;
    many.queues.push_back({id, {{0, first}, {i + 1, last}}});
    many.during = with(many.during, id, first);
    many.after = with(many.after, id, last);
  }
  // The after values are what the last queue of each identifier left; the
  // before values are those of the last queue at offset 0, applied in turn.
  rows.push_back(many);
  return rows;
}

class ProcessWalkRows : public ProcessorTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(ProcessWalkRows, ThePointsThatApplyBeforeAndAfterTheBlock) {
  const WalkCase& c = GetParam();
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(startWarm(reference));
  const std::vector<float> x = testSignal(kBlock, 2), next = testSignal(kBlock, 3);

  ScriptChanges changes(c.queues);
  Block block(x);
  block.data.inputParameterChanges = changes.changes();
  ASSERT_EQ(process(block.data), kResultOk);
  EXPECT_EQ(changes.outOfRange(), 0) << "getPoint asked for a point that is not there";
  // At most two points of a queue are read per block: the first and the last.
  for (const ScriptQueue& q : changes.queues) {
    EXPECT_LE(q.reads, 2) << "queue for " << q.script.id;
    EXPECT_EQ(q.inner, 0) << "queue for " << q.script.id;
  }

  const std::vector<float> during = c.during.list(), after = c.after.list();
  for (int k = 0; k < 3; ++k) reference.setPlain(k, during[static_cast<size_t>(k)]);
  EXPECT_TRUE(sameBits(reference.process(x, {}), block.output)) << "during the block";
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(plugin()->parameters[k], after[static_cast<size_t>(k)]) << "parameter " << k;
    EXPECT_EQ(plugin()->stateParameters[k], after[static_cast<size_t>(k)]) << "parameter " << k;
  }
  EXPECT_EQ(stateValues(), after);
  for (int k = 0; k < 3; ++k) reference.setPlain(k, after[static_cast<size_t>(k)]);
  EXPECT_TRUE(sameBits(reference.process(next, {}), run(next))) << "the next block";
}

INSTANTIATE_TEST_SUITE_P(Rows, ProcessWalkRows, ::testing::ValuesIn(walkCases()),
                         [](const ::testing::TestParamInfo<WalkCase>& row) {
                           return std::string(row.param.name);
                         });

// ---------------------------------------------------------------------------
// The lock busy in one pass of a call and free in the other; and a state call
// during the block of a call whose queues have no point after the block, so
// that the call has no second pass: whatever the state call did reaches the
// engine before the next block's first sample, and the state after that
// block holds it.

struct LockCase {
  const char* name;
  bool pointAfterTheBlock;          // kLockQueues, or kOffsetZeroQueue alone
  bool heldByTheTestBeforeTheCall;  // as getState holding it: stateInSync 0
  LockMove move;                    // during the block
  bool releaseAfterTheCall;         // the test gives the lock back after the call
  Plain during;                     // the engine during the block
  Plain parametersAfter;            // `parameters` right after the call
  Plain stateAfter;                 // `stateParameters` right after the call
  Plain next;                       // the engine in the next block (lock free)
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

// Depth at offset 0, and Type at offset 0 and after the block.
const std::vector<QueueScript> kOffsetZeroQueue = {{kDepthId, {{0, 0.2}}}};
const std::vector<QueueScript> kLockQueues = {{kDepthId, {{0, 0.2}}},
                                              {kTypeId, {{0, 1.0}, {100, 0.0}}}};

std::vector<LockCase> lockCases() {
  const Plain d = kDefaults;
  const Plain before = with(with(d, kDepthId, 0.2), kTypeId, 1.0);  // after the before-block pass
  const Plain both = with(before, kTypeId, 0.0);                    // after both passes
  const Plain loadedThenType = with(kLoaded, kTypeId, 0.0);
  const Plain atZero = with(d, kDepthId, 0.2);
  return {
      {"BusyBeforeFreeAfter", true, true, LockMove::releaseHeldByTheTest, false, d, both, both,
       both},
      {"FreeBeforeBusyAfter", true, false, LockMove::takeAsGetState, true, before, both, before,
       both},
      {"BusyInBothPasses", true, true, LockMove::none, true, d, both, d, both},
      {"FreeBeforeAStateLoadedAndHeldAfter", true, false, LockMove::takeAsSetState, true, before,
       both, kLoaded, kLoaded},
      {"FreeBeforeAStateLoadedBetweenThePasses", true, false, LockMove::loadAndRelease, false,
       before, loadedThenType, loadedThenType, loadedThenType},
      {"NoPointAfterAStateLoadedDuringTheBlock", false, false, LockMove::loadAndRelease, false,
       atZero, atZero, kLoaded, kLoaded},
      {"NoPointAfterAStateLoadedAndStillHeldAfterTheCall", false, false, LockMove::takeAsSetState,
       true, atZero, atZero, kLoaded, kLoaded},
      {"NoPointAfterBusyBeforeTheBlockFreeDuringIt", false, true, LockMove::releaseHeldByTheTest,
       false, d, atZero, d, atZero},
  };
}

class ProcessWalkLock : public ProcessorTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(ProcessWalkLock, WhatEachPassHandsOnWhenItGetsTheLockOrNot) {
  const LockCase& c = GetParam();
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(startWarm(reference));
  const std::vector<float> x = testSignal(kBlock, 2), next = testSignal(kBlock, 3);

  ScriptChanges changes(c.pointAfterTheBlock ? kLockQueues : kOffsetZeroQueue);
  std::vector<float> input = x;
  TrappedOutput output(kBlock);
  ASSERT_TRUE(output.ok());
  vdhost::MonoProcessData block(input.data(), output.data(), static_cast<int32_t>(kBlock),
                                changes.changes());

  if (c.heldByTheTestBeforeTheCall) {
    ASSERT_NO_FATAL_FAILURE(holdLock());
    plugin()->stateInSync = 0;
  }
  output.arm(plugin(), c.move);
  ASSERT_EQ(process(block.data), kResultOk);
  EXPECT_EQ(output.trapped(), 1);
  const Plain parameters{plugin()->parameters[0], plugin()->parameters[1], plugin()->parameters[2]};
  const Plain state{plugin()->stateParameters[0], plugin()->stateParameters[1],
                    plugin()->stateParameters[2]};
  if (c.releaseAfterTheCall) releaseLock();
  EXPECT_EQ(plugin()->stateLock, 0);

  const std::vector<float> during = c.during.list();
  for (int k = 0; k < 3; ++k) reference.setPlain(k, during[static_cast<size_t>(k)]);
  EXPECT_TRUE(sameBits(reference.process(x, {}), output.output())) << "during the block";
  EXPECT_EQ(parameters.list(), c.parametersAfter.list());
  EXPECT_EQ(state.list(), c.stateAfter.list());

  const std::vector<float> nextValues = c.next.list();
  for (int k = 0; k < 3; ++k) reference.setPlain(k, nextValues[static_cast<size_t>(k)]);
  EXPECT_TRUE(sameBits(reference.process(next, {}), run(next))) << "the next block";
  EXPECT_EQ(stateValues(), nextValues);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProcessWalkLock, ::testing::ValuesIn(lockCases()),
                         [](const ::testing::TestParamInfo<LockCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace vdtest

namespace vdtest {
namespace {

using ProcessWalk = ProcessorTest;

TEST_F(ProcessWalk, AwayAndBackAfterTheBlockPublishesEvenWhenTheStateLagged) {
  // The lock held by someone who did not mark the state out of sync: the
  // points of those blocks reached `parameters` only, and the next held pass
  // has nothing to reconcile.  Two queues then move Depth away and back after
  // the block: the value applied in between is written to the state on the
  // way, and so is the final one.
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  ASSERT_NO_FATAL_FAILURE(holdLock());
  run(testSignal(64), {{vdchorus::kDepthId, 0, 0.9}});
  releaseLock();
  ASSERT_EQ(plugin()->parameters[1], 90.0f);
  ASSERT_EQ(plugin()->stateParameters[1], 50.0f);
  ScriptChanges changes({{vdchorus::kDepthId, {{10, 0.3}}}, {vdchorus::kDepthId, {{20, 0.9}}}});
  Block block(testSignal(kBlock, 2));
  block.data.inputParameterChanges = changes.changes();
  ASSERT_EQ(process(block.data), kResultOk);
  EXPECT_EQ(plugin()->parameters[1], 90.0f);
  EXPECT_EQ(plugin()->stateParameters[1], 90.0f);
}

}  // namespace
}  // namespace vdtest
