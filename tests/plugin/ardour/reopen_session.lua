-- A fresh Ardour process re-opens the saved session (or a snapshot of it):
-- the values set before come back and act on the audio; then, when asked,
-- Melodrix is bypassed, then removed, and the track passes its input
-- unchanged.
-- Arguments: the folder of these scripts, the session folder, the snapshot,
-- "remove" to end by removing the plug-in.
local here, folder, snapshot, ending = arg[1], arg[2], arg[3], arg[4]
local t = dofile (here .. "/common.lua")
local measure = dofile (here .. "/measure.lua")
local label = "\"" .. snapshot .. "\""

t.use_dummy_backend ()
t.require (label .. " opens", load_session (folder, snapshot) ~= nil)
local track = Session:route_by_name ("Voice")
t.require (label .. " has its track", not track:isnil ())

local chain = t.processors (track)
t.require (label .. ": probe, Melodrix, probe", #chain == 3 and chain[2]:display_name () == "Melodrix",
	#chain .. " plug-ins")
local pre, melodrix, post = chain[1], chain[2], chain[3]

for _, entry in ipairs (t.session_values) do
	local value = t.get (melodrix, entry[1])
	t.check (label .. ": \"" .. entry[1] .. "\" restored", math.abs (value - entry[2]) < 1e-5,
		string.format ("%.6f, saved %.6f", value, entry[2]))
end

local latency = melodrix:signal_latency ()
t.check (label .. ": the plug-in reports a latency", latency > 0, latency .. " samples")
local before, after = t.roll_and_measure (pre, post, label)
measure.through_melodrix (t, before, after, latency, label)

if ending == "remove" then
	-- The plug-in's own bypass passes the input untouched, and as late as
	-- the processed audio: the host goes on compensating the latency.
	t.require ("\"Bypass\" on", t.set (melodrix, "Bypass", 1))
	before, after = t.roll_and_measure (pre, post, "bypassed")
	measure.unchanged (t, before, after, latency, "bypassed")

	t.require ("Melodrix removed", track:remove_processor (melodrix, nil, true) == 0)
	melodrix = nil
	chain = t.processors (track)
	t.check ("only the probes remain", #chain == 2 and chain[1]:display_name () ~= "Melodrix"
		and chain[2]:display_name () ~= "Melodrix", #chain .. " plug-ins")
	t.check ("the track has no latency left", track:signal_latency () == 0, track:signal_latency () .. " samples")
	before, after = t.roll_and_measure (chain[1], chain[2], "without Melodrix")
	measure.unchanged (t, before, after, 0, "without Melodrix")
end

close_session ()
t.finish ()
