-- First Ardour process: a new session with a stereo track monitoring the
-- backend's sine, Melodrix between two probes; parameters set through
-- Ardour, a measured roll, then the session saved and closed.
-- Arguments: the folder of these scripts, the session folder, its name.
local here, folder, name = arg[1], arg[2], arg[3]
local t = dofile (here .. "/common.lua")

t.use_dummy_backend ()
t.require ("a new session", create_session (folder, name, t.rate) ~= nil)

local tracks = Session:new_audio_track (2, 2, nil, 1, "Voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
t.require ("a stereo track", tracks:size () == 1)
local track = tracks:front ()
-- Tracks made in Ardour's window start with its default, strict I/O on.
track:set_strict_io (ARDOUR.config ():get_strict_io ())
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

local listed = nil
for info in ARDOUR.LuaAPI.list_plugins ():iter () do
	if info.name == "Melodrix" and info.type == ARDOUR.PluginType.VST3 then
		listed = info
	end
end
t.require ("Ardour's plug-in list has Melodrix as a VST3", listed ~= nil)
t.check ("listed as an effect by its maker", listed.category == "Fx" and listed.creator == "Melodrix",
	listed.category .. " by " .. listed.creator)

local melodrix = ARDOUR.LuaAPI.new_plugin (Session, "Melodrix", ARDOUR.PluginType.VST3, "")
t.require ("Melodrix found by name", not melodrix:isnil ())
local pre = ARDOUR.LuaAPI.new_luaproc (Session, t.probe_name)
local post = ARDOUR.LuaAPI.new_luaproc (Session, t.probe_name)
t.require ("the probes load", not pre:isnil () and not post:isnil ())
t.require ("probe before the plug-in", track:add_processor_by_index (pre, 0, nil, true) == 0)
t.require ("Melodrix on the track", track:add_processor_by_index (melodrix, 1, nil, true) == 0)

-- Strict I/O keeps the streams the track was made with: the plug-in's MIDI
-- output is dropped until it is switched off.
t.check ("strict I/O on drops the plug-in's MIDI output", track:strict_io () and track:n_outputs ():n_midi () == 0,
	track:n_outputs ():n_midi () .. " MIDI outputs")
track:set_strict_io (false)
t.check ("strict I/O off gives the track a MIDI output", track:n_outputs ():n_midi () == 1,
	track:n_outputs ():n_midi () .. " MIDI outputs")
t.require ("probe after the plug-in", track:add_processor_by_index (post, 2, nil, true) == 0)

local plugin = melodrix:to_insert ():plugin (0)
t.check ("the plug-in's name", plugin:name () == "Melodrix", plugin:name ())

-- Parameters as Ardour lists them, in order.
local names = {}
for i = 0, plugin:parameter_count () - 1 do
	if plugin:parameter_is_input (i) and plugin:parameter_is_control (i) then
		names[#names + 1] = plugin:parameter_label (i)
	end
end
t.check ("fifteen parameters", #names == #t.parameter_names, #names .. " listed")
for i, expected in ipairs (t.parameter_names) do
	t.check ("parameter " .. i .. " is \"" .. expected .. "\"", names[i] == expected, names[i])
end

for _, entry in ipairs (t.session_values) do
	t.require ("set " .. entry[1], t.set (melodrix, entry[1], entry[2]))
end
t.sleep (0.2)
for _, entry in ipairs (t.session_values) do
	local value = t.get (melodrix, entry[1])
	t.check ("\"" .. entry[1] .. "\" reads back", math.abs (value - entry[2]) < 1e-5,
		string.format ("%.6f, set %.6f", value, entry[2]))
end

local latency = melodrix:signal_latency ()
t.check ("the plug-in reports a latency", latency > 0, latency .. " samples")

local before, after = t.roll_and_measure (pre, post, "first roll")
dofile (here .. "/measure.lua").through_melodrix (t, before, after, latency, "first roll")

t.require ("the session saves", Session:save_state ("", false, false, false, false, false) == 0)
close_session ()
t.finish ()
