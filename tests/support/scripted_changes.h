// A host's parameter changes as a test scripts them: any number of queues,
// several for one identifier if wished, each with its own points, a getPoint
// that fails for one index, counts of how the processor read them, and a
// hook that runs at every call the processor makes into a queue, while the
// process call is under way (to record or change the thread's floating-point
// state there, for instance).
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <vector>

#include "vst3/iparam_value_queue.h"
#include "vst3/iparameter_changes.h"

namespace vdtest {

struct ScriptPoint {
  int32_t offset;
  double value;
};

struct QueueScript {
  vst3::ParamID id;
  std::vector<ScriptPoint> points;
  int failIndex = -1;  // getPoint answers kResultFalse for this index
};

// An identifier that stands for a null slot in a script list.
inline constexpr vst3::ParamID kNullSlot = 0xFFFFFFF0u;

// The queue method the processor called, as the hook is told.
enum class QueueCall { kParameterId, kPointCount, kPoint };

struct ScriptChanges;

struct ScriptQueue {
  const vst3::IParamValueQueueVtbl* vtbl;  // must stay first
  QueueScript script;
  ScriptChanges* owner = nullptr;
  int outOfRange = 0;  // getPoint calls with an index outside the points
  int reads = 0;       // getPoint calls
  int inner = 0;       // getPoint calls for a point neither first nor last
};

// A queue list in the order given; a slot given as kNullSlot answers null.
struct ScriptChanges {
  const vst3::IParameterChangesVtbl* vtbl;  // must stay first
  std::deque<ScriptQueue> queues;
  std::vector<ScriptQueue*> slots;
  std::function<void(QueueCall)> onCall;  // runs first in every queue call, when set

  explicit ScriptChanges(const std::vector<QueueScript>& scripts,
                         std::function<void(QueueCall)> hook = {});
  ScriptChanges(const ScriptChanges&) = delete;
  ScriptChanges& operator=(const ScriptChanges&) = delete;

  vst3::IParameterChanges* changes() { return reinterpret_cast<vst3::IParameterChanges*>(this); }
  // getPoint calls of every queue with an index outside its points.
  int outOfRange() const;
};

}  // namespace vdtest
