#!/usr/bin/env bash
# lv2info, given a search path that holds only the built bundle (and the LV2
# core vocabulary bundle, for the class name), shows the plug-in, its class, its
# presets and its five ports with their ranges, defaults and properties.
#   lv2info_test.sh LV2INFO BUNDLE
set -euo pipefail
lv2info=$1 bundle=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/vdchorus.lv2"
core=""
[ -d /usr/lib/lv2/core.lv2 ] && core=":/usr/lib/lv2"
out=$(LV2_PATH="$work/lv2$core" "$lv2info" urn:nembrale:vdchorus 2>&1)
# One line per port field, "Port N: Field: value", to compare as a whole.
ports=$(awk '
  /^\tPort [0-9]+:/ { port = $2; next }
  port != "" && /^\t\t[A-Z][A-Za-z ]*:/ {
    line = $0; sub(/^\t\t/, "", line); field = line; sub(/:.*/, "", field); value = line
    sub(/^[^:]*:[ \t]*/, "", value); last = field
    if (value != "") print "Port " port " " field ": " value
    next
  }
  port != "" && /^\t\t[\t ]/ { line = $0; gsub(/^[\t ]+/, "", line); if (line != "") print "Port " port " " last ": " line }
' <<<"$out" | sort)
expected=$(sort <<'END'
Port 0: Name: Input
Port 0: Symbol: in
Port 0: Type: http://lv2plug.in/ns/lv2core#AudioPort
Port 0: Type: http://lv2plug.in/ns/lv2core#InputPort
Port 1: Name: Output
Port 1: Symbol: out
Port 1: Type: http://lv2plug.in/ns/lv2core#AudioPort
Port 1: Type: http://lv2plug.in/ns/lv2core#OutputPort
Port 2: Default: 1.000000
Port 2: Maximum: 20.000000
Port 2: Minimum: 0.010000
Port 2: Name: Rate
Port 2: Properties: http://lv2plug.in/ns/ext/port-props#logarithmic
Port 2: Symbol: rate
Port 2: Type: http://lv2plug.in/ns/lv2core#ControlPort
Port 2: Type: http://lv2plug.in/ns/lv2core#InputPort
Port 3: Default: 50.000000
Port 3: Maximum: 100.000000
Port 3: Minimum: 0.000000
Port 3: Name: Depth
Port 3: Symbol: depth
Port 3: Type: http://lv2plug.in/ns/lv2core#ControlPort
Port 3: Type: http://lv2plug.in/ns/lv2core#InputPort
Port 4: Default: 1.000000
Port 4: Maximum: 2.000000
Port 4: Minimum: 1.000000
Port 4: Name: Type
Port 4: Properties: http://lv2plug.in/ns/lv2core#enumeration
Port 4: Properties: http://lv2plug.in/ns/lv2core#integer
Port 4: Scale Points: 1.0 = "Type 1 (no feedback)"
Port 4: Scale Points: 2.0 = "Type 2 (feedback)"
Port 4: Symbol: type
Port 4: Type: http://lv2plug.in/ns/lv2core#ControlPort
Port 4: Type: http://lv2plug.in/ns/lv2core#InputPort
END
)
fail=0
if [ "$ports" != "$expected" ]; then
  echo "FAIL: the ports differ (< shown, > expected):"
  diff <(echo "$ports") <(echo "$expected") || true
  fail=1
fi
for line in "Name:              Vandrolith chorus example" \
            "Optional Features: http://lv2plug.in/ns/lv2core#hardRTCapable" \
            "Binary:            file://$work/lv2/vdchorus.lv2/vdchorus.so"; do
  grep -qF "$line" <<<"$out" || { echo "FAIL: no line '$line'"; fail=1; }
done
if [ -n "$core" ]; then
  grep -qF "Class:             Chorus Plugin" <<<"$out" || { echo "FAIL: class is not Chorus Plugin"; fail=1; }
fi
presets=$(sed -n '/^\tPresets:/,/^$/p' <<<"$out" | sed 1d | sed 's/^[ \t]*//' | sed '/^$/d' | sort | tr '\n' '|')
[ "$presets" = "Classic Chorus|Deep Swell|Dense Ensemble|Slow Swirl|Subtle Doubling|Vibrato|" ] ||
  { echo "FAIL: presets [$presets]"; fail=1; }
[ $fail -eq 0 ] && echo "lv2info shows the plug-in as described"
exit $fail
