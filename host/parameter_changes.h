// IParameterChanges and IParamValueQueue built from a list of points
// (parameter id, sample offset, normalized value), the way a host hands a
// block's automation to a processor.
#pragma once

#include <stdint.h>

#include <deque>
#include <vector>

#include "vst3/iparam_value_queue.h"
#include "vst3/iparameter_changes.h"

namespace vdhost {

struct Point {
  vst3::ParamID id;
  int32_t offset;
  double value;
};

struct ParamValueQueue {
  const vst3::IParamValueQueueVtbl* vtbl;  // must stay first
  uint32_t refs = 1;
  vst3::ParamID id = 0;
  std::vector<Point> points;
  bool failGetPoint = false;  // getPoint answers kResultFalse

  ParamValueQueue();
  vst3::IParamValueQueue* queue() { return reinterpret_cast<vst3::IParamValueQueue*>(this); }
};

struct ParameterChanges {
  const vst3::IParameterChangesVtbl* vtbl;  // must stay first
  uint32_t refs = 1;
  // One queue per parameter id, in the order the ids first appear; a slot
  // that is null makes getParameterData answer null at that index.
  std::deque<ParamValueQueue> queues;
  std::vector<ParamValueQueue*> slots;

  ParameterChanges();
  explicit ParameterChanges(const std::vector<Point>& points);
  ParameterChanges(const ParameterChanges&) = delete;
  ParameterChanges& operator=(const ParameterChanges&) = delete;

  // Adds a point to the queue of its id, making the queue if needed.
  ParamValueQueue& add(const Point& point);
  // Adds a queue with no points for `id`.
  ParamValueQueue& addEmptyQueue(vst3::ParamID id);
  // Adds a slot for which getParameterData answers null.
  void addNullSlot();
  void clear();

  vst3::IParameterChanges* changes() { return reinterpret_cast<vst3::IParameterChanges*>(this); }
};

}  // namespace vdhost
