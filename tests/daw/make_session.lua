-- Builds an Ardour session that plays one mono audio file through vdchorus,
-- run by ardour7-lua on the dummy backend:
--
--   ardour7-lua make_session.lua DIR NAME FORMAT ID FILE FRAMES RATE DEPTH TYPE
--
-- DIR is a session made by ardour7-new_session with a mono master bus, in a
-- folder named NAME like the session; FORMAT is vst3 or lv2; ID the
-- plug-in's unique id in Ardour (the VST 3 class id, the LV2 URI); FILE a
-- 32-bit float mono file already copied into DIR/interchange/NAME/audiofiles;
-- FRAMES its length; RATE, DEPTH and TYPE the plug-in's settings in their
-- own units.
--
-- The script checks that Ardour lists the plug-in and shows its three
-- parameters, adds a mono track with the plug-in on it and sets the
-- parameters. Ardour's Lua has no call that turns a file into a region, so the
-- saved session file then gains the file as a source with one region on the
-- track and a session range around it; the session is loaded again, checked
-- and saved by Ardour itself, ready for ardour7-export.
--
-- Ardour shows the VST 3 Type parameter (two steps) as a toggle whose Lua
-- value never reaches 2, so for VST 3 the settings go into the plug-in's
-- saved state, which Ardour hands to the plug-in when it loads the session.
-- The Rate and the Depth go there too: Ardour keeps normalized values in
-- single precision, so what it sends on may differ from the plain value in
-- the last bit, while the state holds exactly the three values asked for.
--
-- Every failure prints one line starting with "make_session:" and exits 1
-- (an error left to ardour7-lua would leave it waiting for input).

local dir, name, format, plugin_id, file, frames_text, rate_text, depth_text, type_text =
  arg[1], arg[2], arg[3], arg[4], arg[5], arg[6], arg[7], arg[8], arg[9]

local function fail(message)
  io.stderr:write("make_session: " .. message .. "\n")
  os.exit(1)
end

if not type_text then fail("usage: make_session.lua DIR NAME FORMAT ID FILE FRAMES RATE DEPTH TYPE") end
local frames, rate, depth, chorus_type =
  tonumber(frames_text), tonumber(rate_text), tonumber(depth_text), tonumber(type_text)
if not (frames and rate and depth and chorus_type) then fail("FRAMES, RATE, DEPTH and TYPE must be numbers") end
if format ~= "vst3" and format ~= "lv2" then fail("FORMAT must be vst3 or lv2, not " .. format) end

local plugin_type = format == "vst3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local track_name = "Chorus"
local parameter_names = { "Rate", "Depth", "Type" }
local parameter_ranges = { { 0.01, 20 }, { 0, 100 }, { 1, 2 } }
local session_file = dir .. "/" .. name .. ".ardour"

------------------------------------------------------------------------------
-- Ardour side

local function start_engine()
  if not AudioEngine:set_backend("None (Dummy)", "", "") then fail("no dummy audio backend") end
  if AudioEngine:start(false) ~= 0 then fail("the dummy audio backend does not start") end
end

local function open_session(what)
  local session = load_session(dir, name)
  if not session then fail("Ardour cannot load the session (" .. what .. ")") end
  return session
end

-- Ardour's objects held by Lua are let go before the session closes.
local function save_and_close(session)
  collectgarbage("collect")
  collectgarbage("collect")
  session:save_state("", false, false, false, false, false)
  close_session()
end

-- The plug-in as Ardour's plug-in manager lists it.
local function listed_plugin()
  for info in ARDOUR.LuaAPI.list_plugins():iter() do
    if info.type == plugin_type and info.unique_id == plugin_id then return info end
  end
  fail("Ardour does not list the " .. format .. " plug-in " .. plugin_id)
end

-- The plug-in must show exactly Rate, Depth and Type as its input controls,
-- with their ranges (Ardour keeps the bounds in single precision).
local function check_parameters(plugin)
  local labels, ranges = {}, {}
  for j = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_input(j) and plugin:parameter_is_control(j) then
      local _, described = plugin:get_parameter_descriptor(j, ARDOUR.ParameterDescriptor())
      local d = described[2]
      labels[#labels + 1] = plugin:parameter_label(j)
      ranges[#ranges + 1] = { d.lower, d.upper }
    end
  end
  local shown = table.concat(labels, ", ")
  if shown ~= table.concat(parameter_names, ", ") then fail("Ardour shows the parameters " .. shown) end
  for i, range in ipairs(ranges) do
    local want = parameter_ranges[i]
    for k = 1, 2 do
      if math.abs(range[k] - want[k]) > 1e-6 * math.max(1, math.abs(want[k])) then
        fail(string.format("Ardour shows %s from %.9g to %.9g, not from %g to %g", labels[i], range[1], range[2],
                           want[1], want[2]))
      end
    end
  end
  return shown
end

------------------------------------------------------------------------------
-- Session file side

local function read_file(path)
  local f = io.open(path, "rb")
  if not f then fail("cannot read " .. path) end
  local text = f:read("a")
  f:close()
  return text
end

local function write_file(path, text)
  local f = io.open(path, "wb")
  if not f then fail("cannot write " .. path) end
  f:write(text)
  f:close()
end

-- Replaces the one occurrence of a plain (not pattern) text.
local function replace_once(text, old, new, what)
  local first, last = text:find(old, 1, true)
  if not first then fail("the session file has no " .. what) end
  if text:find(old, last + 1, true) then fail("the session file has more than one " .. what) end
  return text:sub(1, first - 1) .. new .. text:sub(last + 1)
end

-- Puts an element into a container that is either empty (<Tag/>) or not.
local function add_child(text, tag, child)
  if text:find("<" .. tag .. "/>", 1, true) then
    return replace_once(text, "<" .. tag .. "/>", "<" .. tag .. ">\n" .. child .. "\n</" .. tag .. ">", tag)
  end
  return replace_once(text, "<" .. tag .. ">", "<" .. tag .. ">\n" .. child, tag)
end

local base64_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

local function base64_decode(text)
  text = text:gsub("%s", "")
  if #text % 4 ~= 0 then fail("the saved plug-in state is not base64") end
  local bytes = {}
  for i = 1, #text, 4 do
    local n, padding = 0, 0
    for k = 0, 3 do
      local c = text:sub(i + k, i + k)
      local v = 0
      if c == "=" then
        padding = padding + 1
      else
        v = base64_digits:find(c, 1, true)
        if not v then fail("the saved plug-in state is not base64") end
        v = v - 1
      end
      n = n * 64 + v
    end
    bytes[#bytes + 1] = string.char((n >> 16) & 255, (n >> 8) & 255, n & 255):sub(1, 3 - padding)
  end
  return table.concat(bytes)
end

local function base64_encode(data)
  local out = {}
  for i = 1, #data, 3 do
    local a, b, c = data:byte(i, i + 2)
    local n = (a << 16) | ((b or 0) << 8) | (c or 0)
    local quad = ""
    for k = 3, 0, -1 do
      local v = (n >> (6 * k)) & 63
      quad = quad .. base64_digits:sub(v + 1, v + 1)
    end
    if not b then
      quad = quad:sub(1, 2) .. "=="
    elseif not c then
      quad = quad:sub(1, 3) .. "="
    end
    out[#out + 1] = quad
  end
  return table.concat(out)
end

-- The saved VST 3 state is a preset image: "VST3", a version, the class id,
-- the offset of a chunk list, then the chunks; the list gives the offset and
-- size of the component state "Comp": three floats, Rate, Depth, Type.
local function with_vst3_state(text, values)
  local first, last, encoded = text:find("<chunk>([^<]*)</chunk>")
  if not first then fail("the session file has no VST 3 state") end
  if text:find("<chunk>", last + 1, true) then fail("the session file has more than one VST 3 state") end
  local image = base64_decode(encoded)
  if #image < 48 or image:sub(1, 4) ~= "VST3" then fail("the saved VST 3 state is not a preset image") end
  local list = string.unpack("<i8", image, 41) + 1
  if image:sub(list, list + 3) ~= "List" then fail("the saved VST 3 state has no chunk list") end
  local at, size
  for k = 0, string.unpack("<i4", image, list + 4) - 1 do
    local entry = list + 8 + k * 20
    if image:sub(entry, entry + 3) == "Comp" then at, size = string.unpack("<i8i8", image, entry + 4) end
  end
  if not at or size ~= 12 or at + 12 > #image then fail("the saved VST 3 state has no 12-byte component state") end
  print(string.format("saved state: Rate %.9g, Depth %.9g, Type %.9g", string.unpack("<fff", image, at + 1)))
  image = image:sub(1, at) .. string.pack("<fff", table.unpack(values)) .. image:sub(at + 13)
  return text:sub(1, first - 1) .. "<chunk>" .. base64_encode(image) .. "</chunk>" .. text:sub(last + 1)
end

-- The file as a source, one region of all of it at the start of the track's
-- playlist (fades off), and the session range around it. Ardour 7 keeps
-- positions and lengths in superclock ticks, 282240000 a second.
local function with_region(text, sample_rate, track_id)
  local ticks = frames * (282240000 // sample_rate)
  local source_id, whole_id, region_id, range_id = "9000000001", "9000000002", "9000000003", "9000000004"
  local function region(region_name, id, whole)
    return string.format(
      '<Region name="%s" id="%s" muted="0" opaque="1" locked="0" video-locked="0" automatic="%s" whole-file="%s" '
        .. 'import="0" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" '
        .. 'position-locked="0" valid-transients="0" start="a0" length="a%d@a0" sync-position="a0" '
        .. 'ancestral-start="a0" ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" tags="" '
        .. 'contents="0" envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" '
        .. 'fade-out-active="0" scale-amplitude="1" type="audio" first-edit="nothing" source-0="%s" '
        .. 'master-source-0="%s" channels="1"/>',
      region_name, id, whole, whole, ticks, source_id, source_id)
  end
  text = add_child(text, "Sources", string.format(
    '<Source name="%s" type="audio" flags="" id="%s" natural-position="a0" captured-for="" channel="0" '
      .. 'origin="" gain="1"/>', file, source_id))
  text = add_child(text, "Regions", region("input", whole_id, "1"))
  local head = text:match('<Playlist [^>]*orig%-track%-id="' .. track_id .. '"[^>]*>')
  if not head then fail("the session file has no playlist for the track") end
  if head:sub(-2) == "/>" then
    text = replace_once(text, head, head:sub(1, -3) .. ">\n" .. region("input.1", region_id, "0") .. "\n</Playlist>",
                        "playlist of the track")
  else
    text = replace_once(text, head, head .. "\n" .. region("input.1", region_id, "0"), "playlist of the track")
  end
  if text:find('flags="IsSessionRange"', 1, true) then fail("the new session has a session range already") end
  return add_child(text, "Locations", string.format(
    '<Location id="%s" name="session" start="a0" end="a%d" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>',
    range_id, ticks))
end

------------------------------------------------------------------------------
-- The passes

-- The track, the plug-in on it and its settings; answers the session, its
-- sample rate and the track's id.
local function first_pass()
  local session = open_session("first pass")
  local info = listed_plugin()
  print("listed: " .. info.name .. " (" .. info.creator .. ", " .. info.category .. ")")

  local tracks = session:new_audio_track(1, 1, nil, 1, track_name, -1, ARDOUR.TrackMode.Normal, true)
  if tracks:size() ~= 1 then fail("Ardour does not add a mono track") end
  local track = tracks:front()
  local proc = ARDOUR.LuaAPI.new_plugin(session, plugin_id, plugin_type, "")
  if proc:isnil() then fail("Ardour cannot instantiate the plug-in") end
  if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("Ardour cannot add the plug-in to the track") end
  print("parameters: " .. check_parameters(proc:to_insert():plugin(0)))

  -- Region fades, the declick at transport start and stop and the monitor
  -- fades would change the samples on their way to the export.
  session:cfg():set_use_region_fades(false)
  session:cfg():set_use_transport_fades(false)
  session:cfg():set_use_monitor_fades(false)

  local settings = { rate, depth }
  if format == "lv2" then settings[3] = chorus_type end
  for j, value in ipairs(settings) do
    if not ARDOUR.LuaAPI.set_processor_param(proc, j - 1, value) then
      fail("Ardour refuses " .. parameter_names[j] .. " = " .. value)
    end
  end
  -- A few process cycles carry the values to the plug-in, whose saved state
  -- then holds them.
  ARDOUR.LuaAPI.usleep(200000)

  return session, session:nominal_sample_rate(), track:to_stateful():id():to_s()
end

-- What ardour7-export will see: one region of the whole file, the session
-- range, the plug-in with its parameters.
local function second_pass()
  local session = open_session("second pass")
  local route = session:route_by_name(track_name)
  if route:isnil() or route:to_track():isnil() then fail("the session has no track " .. track_name) end
  local track = route:to_track()
  local regions = {}
  for r in track:playlist():region_list():iter() do regions[#regions + 1] = r end
  if #regions ~= 1 then fail("the track has " .. #regions .. " regions, not 1") end
  local region = regions[1]
  if region:position():samples() ~= 0 or region:length():samples() ~= frames then
    fail(string.format("the region covers %d samples from %d, not %d from 0", region:length():samples(),
                       region:position():samples(), frames))
  end
  local range = session:locations():session_range_location()
  if not range or range:start():samples() ~= 0 or range:length():samples() ~= frames then
    fail("the session range does not cover the region")
  end
  local proc = track:nth_plugin(0)
  if proc:isnil() then fail("the track has no plug-in") end
  local plugin = proc:to_insert():plugin(0)
  check_parameters(plugin)
  local shown = {}
  for j = 0, 2 do
    shown[#shown + 1] = string.format("%s %.9g", parameter_names[j + 1], ARDOUR.LuaAPI.get_processor_param(proc, j))
  end
  print("loaded: " .. plugin:name() .. ", " .. table.concat(shown, ", ") .. ", " .. frames .. " samples")
  return session
end

local function main()
  start_engine()
  local session, sample_rate, track_id = first_pass()
  save_and_close(session)
  local text = with_region(read_file(session_file), sample_rate, track_id)
  if format == "vst3" then text = with_vst3_state(text, { rate, depth, chorus_type }) end
  write_file(session_file, text)
  save_and_close(second_pass())
end

local ok, problem = xpcall(main, debug.traceback)
if not ok then fail(tostring(problem)) end
