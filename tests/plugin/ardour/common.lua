-- Helpers shared by the Ardour session scripts: checks that print one line
-- each, the probes' read-out, and a roll that measures what the plug-in does
-- to the backend's sine between the two probes.
local M = {}

M.failures = 0
M.probe_name = "Melodrix Test Probe"

-- The processor's parameters as a host lists them, then the wrapper's bypass.
M.parameter_names = {
	"Gain", "Line Input", "Passthrough", "Harmonise", "Seventh", "Pitch Bend", "MIDI Output",
	"MIDI Channel", "Scale", "Tonic", "Mode", "Dynamics", "Listen", "Notation", "Bypass",
}

-- Normalised values set through Ardour and expected back after a reload:
-- Gain 6 dB, Passthrough on, MIDI Channel 11, Scale Custom, Tonic "Eb",
-- Mode Minor, Dynamics 0.25, Listen on, Notation "One octave lower (8vb)".
M.session_values = {
	{ "Gain", 0.5 }, { "Passthrough", 1.0 }, { "MIDI Channel", 10 / 15 }, { "Scale", 1.0 },
	{ "Tonic", 2 / 11 }, { "Mode", 1.0 }, { "Dynamics", 0.25 }, { "Listen", 1.0 }, { "Notation", 0.5 },
}
M.gain_db = 6.0

-- The sessions' rate; each probe measures two seconds once sound reaches it,
-- within a roll of five.
M.rate = 48000
M.window = 2 * M.rate
M.roll_seconds = 5

function M.check (name, ok, detail)
	print ((ok and "PASS " or "FAIL ") .. name .. (detail and (": " .. detail) or ""))
	if not ok then
		M.failures = M.failures + 1
	end
	return ok
end

-- Stops the script (and the test) on a failure that leaves nothing to check.
function M.require (name, ok, detail)
	if not M.check (name, ok, detail) then
		error ("cannot go on after: " .. name)
	end
end

function M.finish ()
	if M.failures > 0 then
		error (M.failures .. " check(s) failed")
	end
	print ("ALL CHECKS PASSED")
end

function M.sleep (seconds)
	ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
end

function M.use_dummy_backend ()
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	M.require ("the \"None (Dummy)\" backend", not backend:isnil ())
	backend:set_device_name ("Sine Wave 1K, 1/3 Oct")
end

-- Index of a parameter among the plug-in's control inputs, as
-- LuaAPI.set_processor_param counts them.
function M.parameter_index (plugin, name)
	local n = 0
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_input (i) and plugin:parameter_is_control (i) then
			if plugin:parameter_label (i) == name then
				return n
			end
			n = n + 1
		end
	end
	return nil
end

function M.get (proc, name)
	local index = M.parameter_index (proc:to_insert ():plugin (0), name)
	return ARDOUR.LuaAPI.get_processor_param (proc, index, true)
end

function M.set (proc, name, value)
	local index = M.parameter_index (proc:to_insert ():plugin (0), name)
	return ARDOUR.LuaAPI.set_processor_param (proc, index, value)
end

-- The processors of a route by name, in order.
function M.processors (route)
	local found = {}
	local i = 0
	while true do
		local proc = route:nth_plugin (i)
		if proc:isnil () then
			break
		end
		found[#found + 1] = proc
		i = i + 1
	end
	return found
end

function M.read_probe (proc)
	local shm = proc:to_insert ():plugin (0):to_luaproc ():shmem ()
	local f = shm:to_float (0):array ()
	-- The layout of melodrix_probe.lua's shared memory.
	return {
		first = shm:atomic_get_int (0),
		done = shm:atomic_get_int (1),
		midi_events = shm:atomic_get_int (2),
		midi_mapped = shm:atomic_get_int (3) ~= 0,
		crossings = { shm:atomic_get_int (4), shm:atomic_get_int (5) },
		energy = { f[7], f[8] },
	}
end

local function wait_for (condition, seconds)
	for _ = 1, math.floor (seconds * 20) do
		if condition () then
			return true
		end
		M.sleep (0.05)
	end
	return condition ()
end

-- Rolls the transport with the track monitoring its input. The gate before
-- the plug-in holds the sine back until the plug-in's delay holds only
-- silence, so the first sound after the plug-in is the first sound before
-- it, delayed by whatever the plug-in delays it.
function M.roll_and_measure (pre, post, label)
	local gate, window = 0, 1
	ARDOUR.LuaAPI.set_processor_param (pre, gate, 0)
	ARDOUR.LuaAPI.set_processor_param (post, gate, 0)
	ARDOUR.LuaAPI.set_processor_param (pre, window, M.window)
	ARDOUR.LuaAPI.set_processor_param (post, window, M.window)
	M.sleep (0.3)

	Session:reset_xrun_count ()
	local start = Session:transport_sample ()
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	M.require (label .. ": the transport rolls", wait_for (function () return Session:transport_rolling () end, 5))
	ARDOUR.LuaAPI.set_processor_param (post, gate, 1)
	M.sleep (0.5)
	ARDOUR.LuaAPI.set_processor_param (pre, gate, 1)

	local measured = wait_for (function ()
		return M.read_probe (post).done >= M.window and M.read_probe (pre).done >= M.window
	end, 10)
	wait_for (function () return Session:transport_sample () - start >= M.roll_seconds * M.rate end, 10)
	local xruns = Session:get_xrun_count ()
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	wait_for (function () return not Session:transport_rolling () end, 5)

	local before, after = M.read_probe (pre), M.read_probe (post)
	M.check (label .. ": both probes measured a full window", measured,
		string.format ("before %d, after %d of %d samples", before.done, after.done, M.window))
	M.check (label .. ": no xruns while rolling", xruns == 0, xruns .. " xruns")
	return before, after
end

return M
