/*
 * Turns a NAME=VALUE assignment into a normalized point in stages: find the parameter by name,
 * strip the unit from the text, let the plug-in convert the number, then check range and steps.
 * The local helpers cut out the number and word the range and step lists for error messages. Bad
 * user input goes to usageError, a conversion the plug-in refuses to failure. Nothing is kept
 * between calls.
 */
#include "tools/parameter_values.h"

#include <math.h>
#include <stdio.h>
#include <strings.h>

#include "tools/tool_error.h"

namespace vdrender {

namespace {

// The number part of VALUE: an optional minus sign, digits with at most one
// point, then optionally the unit (with or without a space).  Empty when the
// text is anything else.
std::string numberPart(const std::string& value, const std::string& units) {
  size_t i = 0;
  if (i < value.size() && value[i] == '-') ++i;
  const size_t digitsStart = i;
  bool point = false, digit = false;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Rejects an empty text, a lone minus sign and a lone point.
  if (!digit || i == digitsStart) return "";
  std::string rest = value.substr(i);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  // The unit is compared without regard to case, and for a parameter without units any text after
  // the number is refused. "1e3" stops at the e, so it passes only if the unit is "e3".
  if (!rest.empty() && (units.empty() || strcasecmp(rest.c_str(), units.c_str()) != 0)) return "";
  // The controller reads ".5" and "5." as numbers; hand it a plain form.
  std::string number = value.substr(0, digitsStart);
  // "-.5" becomes "-0.5" here, and "5." loses its point below.
  if (value[digitsStart] == '.') number += '0';
  number.append(value, digitsStart, i - digitsStart);
  if (number.back() == '.') number.pop_back();
  return number;
}

std::string rangeText(const vdhost::ParameterDescription& p) {
  std::string text = plainText(p.minPlain) + " to " + plainText(p.maxPlain);
  if (!p.units.empty()) text += " " + p.units;
  return text;
}

std::string stepsText(vdhost::PluginInstance& instance, const vdhost::ParameterDescription& p) {
  std::string text;
  // Lists 17 values at most to keep the message short. stepCount must be above zero, as it
  // divides; the caller checks that.
  for (int32_t k = 0; k <= p.stepCount && k <= 16; ++k) {
    if (k) text += ", ";
    text += plainText(instance.normalizedToPlain(p.id, static_cast<double>(k) / p.stepCount));
  }
  return text;
}

}  // namespace

std::string plainText(double value) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.6g", value);
  return buf;
}

std::string parameterNames(const vdhost::PluginInstance& instance) {
  std::string names;
  for (const vdhost::ParameterDescription& p : instance.parameters()) {
    if (!names.empty()) names += ", ";
    names += p.title;
  }
  return names;
}

vdhost::Point resolveAssignment(vdhost::PluginInstance& instance, const Assignment& a) {
  const vdhost::ParameterDescription* p = instance.findParameter(a.name);
  if (!p)
    usageError(a.origin + ": unknown parameter '" + a.name + "'; the parameters are " +
               parameterNames(instance));
  const std::string number = numberPart(a.value, p->units);
  if (number.empty()) {
    usageError(a.origin + ": '" + a.value + "' is not a number" +
               (p->units.empty() ? std::string() : " (in " + p->units + ")"));
  }
  double normalized = 0;
  std::string error;
  if (!instance.valueFromText(p->id, number, &normalized, &error)) failure(a.origin + ": " + error);
  // Rounding in the controller's mapping may land a hair outside 0..1 at the ends.
  constexpr double kSlack = 1e-9;
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  if (!(normalized >= -kSlack && normalized <= 1 + kSlack)) {
    usageError(a.origin + ": " + p->title + " goes from " + rangeText(*p));
  }
  normalized = fmin(1.0, fmax(0.0, normalized));
  if (p->stepCount > 0) {
    // With stepCount 4, a normalized 0.5 gives 2 and is accepted, while 0.3 gives 1.2 and is
    // refused. The tolerance absorbs rounding, and the division below then puts the value exactly
    // on its step.
    const double steps = normalized * p->stepCount;
    if (fabs(steps - round(steps)) > 1e-6) {
      usageError(a.origin + ": " + p->title + " takes one of " + stepsText(instance, *p));
    }
    normalized = round(steps) / p->stepCount;
  }
  return {p->id, 0, normalized};
}

}  // namespace vdrender
