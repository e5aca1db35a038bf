/*
 * Hands a processor parameter changes through hand-built function tables instead of virtual
 * classes. The processor asks ScriptChanges for a queue by index, then calls that queue, whose
 * functions cast the pointer back to ScriptQueue to reach the script and the counters. Each queue
 * points back to its owner, so one hook and one outOfRange() total serve the whole list.
 */
#include "tests/support/scripted_changes.h"

#include <utility>

namespace vdtest {

using namespace vst3;

namespace {

ScriptQueue* queueOf(void* self) { return static_cast<ScriptQueue*>(self); }
ScriptChanges* changesOf(void* self) { return static_cast<ScriptChanges*>(self); }

// Runs before the queue answers or counts anything, so the hook sees the state as the processor's
// call left it.
void notify(ScriptQueue* q, QueueCall call) {
  if (q->owner && q->owner->onCall) q->owner->onCall(call);
}

tresult scriptQuery(void*, const char*, void** obj) {
  *obj = nullptr;
  return kNoInterface;
}
// A constant count: the test owns these objects, and a release must never delete them.
uint32_t scriptRef(void*) { return 1; }

ParamID scriptId(void* self) {
  notify(queueOf(self), QueueCall::kParameterId);
  return queueOf(self)->script.id;
}
int32_t scriptCount(void* self) {
  notify(queueOf(self), QueueCall::kPointCount);
  return static_cast<int32_t>(queueOf(self)->script.points.size());
}
tresult scriptPoint(void* self, int32_t index, int32_t* offset, ParamValue* value) {
  ScriptQueue* q = queueOf(self);
  notify(q, QueueCall::kPoint);
  ++q->reads;
  // Testing for a positive index first keeps a negative one out of the cast. With 5 points,
  // indices 1 to 3 count as inner, 0 and 4 do not.
  if (index > 0 && static_cast<size_t>(index) + 1 < q->script.points.size()) ++q->inner;
  if (index < 0 || static_cast<size_t>(index) >= q->script.points.size()) {
    ++q->outOfRange;
    return kResultFalse;
  }
  // The scripted failure leaves offset and value unwritten, yet the call is already in reads. The
  // default of -1 matches nothing, since negative indices returned above.
  if (index == q->script.failIndex) return kResultFalse;
  *offset = q->script.points[static_cast<size_t>(index)].offset;
  *value = q->script.points[static_cast<size_t>(index)].value;
  return kResultOk;
}
tresult scriptAdd(void*, int32_t, ParamValue, int32_t*) { return kResultFalse; }
const IParamValueQueueVtbl kScriptQueueVtbl = {scriptQuery, scriptRef,   scriptRef, scriptId,
                                               scriptCount, scriptPoint, scriptAdd};

int32_t scriptChangesCount(void* self) {
  return static_cast<int32_t>(changesOf(self)->slots.size());
}
IParamValueQueue* scriptChangesData(void* self, int32_t index) {
  ScriptChanges* c = changesOf(self);
  if (index < 0 || static_cast<size_t>(index) >= c->slots.size()) return nullptr;
  return reinterpret_cast<IParamValueQueue*>(c->slots[static_cast<size_t>(index)]);
}
IParamValueQueue* scriptChangesAdd(void*, const ParamID*, int32_t*) { return nullptr; }
const IParameterChangesVtbl kScriptChangesVtbl = {
    scriptQuery, scriptRef, scriptRef, scriptChangesCount, scriptChangesData, scriptChangesAdd};

}  // namespace

ScriptChanges::ScriptChanges(const std::vector<QueueScript>& scripts,
                             std::function<void(QueueCall)> hook)
    : vtbl(&kScriptChangesVtbl), onCall(std::move(hook)) {
  for (const QueueScript& script : scripts) {
    if (script.id == kNullSlot) {
      slots.push_back(nullptr);
      continue;
    }
    // slots keeps pointers to these elements. A deque leaves them in place as it grows at the end,
    // where a vector could move them.
    queues.push_back(ScriptQueue{&kScriptQueueVtbl, script, this});
    slots.push_back(&queues.back());
  }
}

int ScriptChanges::outOfRange() const {
  int n = 0;
  for (const ScriptQueue& q : queues) n += q.outOfRange;
  return n;
}

}  // namespace vdtest
