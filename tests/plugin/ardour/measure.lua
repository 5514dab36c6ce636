-- What a roll must show between the probes.
local M = {}

local function level_difference (after, before)
	return 10 * math.log (after / before, 10)
end

local function check_delay (t, before, after, expected, label, what)
	t.require (label .. ": sound reached the first probe", before.first >= 0)
	t.require (label .. ": sound reached the second probe", after.first >= 0)
	local delay = after.first - before.first
	t.check (label .. ": " .. what, delay == expected, string.format ("%d samples, expected %d", delay, expected))
end

-- Melodrix with "Passthrough" on, "Line Input" "Channel 1" and the Gain of
-- the session: channel 1 on both outputs, delayed by the reported latency,
-- louder by exactly the Gain; no MIDI, since nothing started listening.
function M.through_melodrix (t, before, after, latency, label)
	check_delay (t, before, after, latency, label, "the passthrough arrives the reported latency later")

	-- The backend's two sines differ, so the copy of channel 1 is visible.
	t.check (label .. ": the inputs carry different sines", before.crossings[1] ~= before.crossings[2],
		before.crossings[1] .. " and " .. before.crossings[2] .. " zero crossings")
	for channel = 1, 2 do
		t.check (string.format ("%s: output %d carries input 1", label, channel),
			after.crossings[channel] == before.crossings[1],
			after.crossings[channel] .. " zero crossings, input 1 has " .. before.crossings[1])
		local gain = level_difference (after.energy[channel], before.energy[1])
		t.check (string.format ("%s: output %d is input 1 plus the Gain", label, channel),
			math.abs (gain - t.gain_db) < 1e-3, string.format ("%+.4f dB", gain))
	end

	t.check (label .. ": the plug-in's MIDI stream reaches the next processor", after.midi_mapped)
	t.check (label .. ": no MIDI while the plug-in is not listening (\"Listen\" alone starts nothing)",
		after.midi_events == 0, after.midi_events .. " events")
end

-- The input arrives as it left, the given number of samples later.
function M.unchanged (t, before, after, delay, label)
	check_delay (t, before, after, delay, label, "the input arrives " .. delay .. " samples later")
	for channel = 1, 2 do
		local ok = after.crossings[channel] == before.crossings[channel] and after.energy[channel] == before.energy[channel]
		t.check (string.format ("%s: output %d is input %d", label, channel, channel), ok,
			string.format ("%+.4f dB", level_difference (after.energy[channel], before.energy[channel])))
	end
end

return M
