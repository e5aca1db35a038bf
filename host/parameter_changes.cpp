/*
 * Answers the automation interfaces from plain structs whose first member points to a table of
 * functions, so a struct's own address serves as the interface pointer. A call from the plug-in
 * arrives with that address as self, is cast back and reads the struct's fields. Points enter
 * through add on the host side or through addParameterData and addPoint on the interface side, and
 * both routes end in the same queues. The slots list fixes the index order and points into the
 * deque that owns the queues.
 */
#include "host/parameter_changes.h"

#include "host/host_object.h"

namespace vdhost {

using namespace vst3;

namespace {

// The cast holds because queue() hands out the address of the ParamValueQueue itself; a separately
// allocated wrapper would break it.
ParamValueQueue* queueOf(void* self) { return static_cast<ParamValueQueue*>(self); }
ParameterChanges* changesOf(void* self) { return static_cast<ParameterChanges*>(self); }

tresult queueQueryInterface(void* self, const char* iid, void** obj) {
  return answerQuery(queueOf(self), Steinberg_Vst_IParamValueQueue_iid, iid, obj);
}
uint32_t queueAddRef(void* self) { return ++queueOf(self)->refs; }
// Release only counts down. The queue belongs to the deque in ParameterChanges, so reaching zero
// frees nothing.
uint32_t queueRelease(void* self) { return --queueOf(self)->refs; }
ParamID queueGetParameterId(void* self) { return queueOf(self)->id; }
int32_t queueGetPointCount(void* self) {
  return static_cast<int32_t>(queueOf(self)->points.size());
}

tresult queueGetPoint(void* self, int32_t index, int32_t* sampleOffset, ParamValue* value) {
  ParamValueQueue* q = queueOf(self);
  if (q->failGetPoint) return kResultFalse;
  // The index is tested for a negative value before the cast to size_t, which would turn -1 into a
  // huge number. Neither output is written when the call is refused.
  if (index < 0 || static_cast<size_t>(index) >= q->points.size() || !sampleOffset || !value)
    return kInvalidArgument;
  *sampleOffset = q->points[static_cast<size_t>(index)].offset;
  *value = q->points[static_cast<size_t>(index)].value;
  return kResultOk;
}

tresult queueAddPoint(void* self, int32_t sampleOffset, ParamValue value, int32_t* index) {
  ParamValueQueue* q = queueOf(self);
  // The point takes the id of its queue, since the interface passes only an offset and a value. It
  // goes at the end, so its index is the old point count.
  q->points.push_back({q->id, sampleOffset, value});
  if (index) *index = static_cast<int32_t>(q->points.size() - 1);
  return kResultOk;
}

const IParamValueQueueVtbl kQueueVtbl = {
    .queryInterface = queueQueryInterface,
    .addRef = queueAddRef,
    .release = queueRelease,
    .getParameterId = queueGetParameterId,
    .getPointCount = queueGetPointCount,
    .getPoint = queueGetPoint,
    .addPoint = queueAddPoint,
};

tresult changesQueryInterface(void* self, const char* iid, void** obj) {
  return answerQuery(changesOf(self), Steinberg_Vst_IParameterChanges_iid, iid, obj);
}
uint32_t changesAddRef(void* self) { return ++changesOf(self)->refs; }
uint32_t changesRelease(void* self) { return --changesOf(self)->refs; }
int32_t changesGetParameterCount(void* self) {
  return static_cast<int32_t>(changesOf(self)->slots.size());
}

IParamValueQueue* changesGetParameterData(void* self, int32_t index) {
  ParameterChanges* c = changesOf(self);
  if (index < 0 || static_cast<size_t>(index) >= c->slots.size()) return nullptr;
  ParamValueQueue* q = c->slots[static_cast<size_t>(index)];
  return q ? q->queue() : nullptr;
}

IParamValueQueue* changesAddParameterData(void* self, const ParamID* id, int32_t* index) {
  ParameterChanges* c = changesOf(self);
  if (!id) return nullptr;
  // An id that already has a queue gets that queue back. With slots for ids 5, null and 9, asking
  // for 9 gives index 2, while asking for 4 appends a queue at index 3.
  for (size_t i = 0; i < c->slots.size(); ++i) {
    if (c->slots[i] && c->slots[i]->id == *id) {
      if (index) *index = static_cast<int32_t>(i);
      return c->slots[i]->queue();
    }
  }
  ParamValueQueue& q = c->addEmptyQueue(*id);
  if (index) *index = static_cast<int32_t>(c->slots.size() - 1);
  return q.queue();
}

const IParameterChangesVtbl kChangesVtbl = {
    .queryInterface = changesQueryInterface,
    .addRef = changesAddRef,
    .release = changesRelease,
    .getParameterCount = changesGetParameterCount,
    .getParameterData = changesGetParameterData,
    .addParameterData = changesAddParameterData,
};

}  // namespace

ParamValueQueue::ParamValueQueue() : vtbl(&kQueueVtbl) {}

ParameterChanges::ParameterChanges() : vtbl(&kChangesVtbl) {}

ParameterChanges::ParameterChanges(const std::vector<Point>& points) : vtbl(&kChangesVtbl) {
  for (const Point& p : points) add(p);
}

ParamValueQueue& ParameterChanges::add(const Point& point) {
  for (ParamValueQueue* q : slots) {
    if (q && q->id == point.id) {
      q->points.push_back(point);
      return *q;
    }
  }
  ParamValueQueue& q = addEmptyQueue(point.id);
  q.points.push_back(point);
  return q;
}

ParamValueQueue& ParameterChanges::addEmptyQueue(ParamID id) {
  // Growing a deque at its end leaves existing elements where they are, so the pointers in slots
  // and those already handed out stay valid. A vector could move the queues here.
  queues.emplace_back();
  ParamValueQueue& q = queues.back();
  q.id = id;
  slots.push_back(&q);
  return q;
}

void ParameterChanges::addNullSlot() { slots.push_back(nullptr); }

// Both containers are emptied together because slots points into queues. Queue pointers obtained
// earlier are invalid afterwards.
void ParameterChanges::clear() {
  slots.clear();
  queues.clear();
}

}  // namespace vdhost
