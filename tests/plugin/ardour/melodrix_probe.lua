ardour {
	["type"]    = "dsp",
	name        = "Melodrix Test Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Melodrix",
	description = [[Measures what passes a point of a track: when sound first
arrives on the engine's clock, then the energy and zero crossings per channel
over a fixed window from there, and the MIDI events seen. While "Gate" is 0 it
passes silence and forgets what it measured, so opening it starts a new
measurement at a known moment.]]
}

-- Shared memory, 32-bit words (ints and floats share the indices).
local FIRST_SOUND, WINDOW_DONE, MIDI_EVENTS, MIDI_MAPPED = 0, 1, 2, 3
local CROSSINGS = { 4, 5 }
local ENERGY = { 6, 7 }
local WORDS = 8

function dsp_ioconfig ()
	return {
		{ audio_in = 2, audio_out = 2, midi_in = 1, midi_out = 1 },
		{ audio_in = 2, audio_out = 2 },
	}
end

function dsp_params ()
	return {
		{ ["type"] = "input", name = "Gate", min = 0, max = 1, default = 0, toggled = true },
		{ ["type"] = "input", name = "Window", min = 1, max = 1000000, default = 96000, integer = true },
	}
end

local first, done, events, crossings, energy, last

local function forget ()
	first, done, events = -1, 0, 0
	crossings, energy, last = { 0, 0 }, { 0, 0 }, { 0, 0 }
end

function dsp_init (rate)
	forget ()
	self:shmem ():allocate (WORDS)
	self:shmem ():clear ()
	self:shmem ():atomic_set_int (FIRST_SOUND, -1)
end

function dsp_configure (ins, outs)
	n_out = outs
end

local function publish ()
	local shm = self:shmem ()
	local f = shm:to_float (0):array ()
	for c = 1, 2 do
		f[ENERGY[c] + 1] = energy[c]
		shm:atomic_set_int (CROSSINGS[c], crossings[c])
	end
	shm:atomic_set_int (WINDOW_DONE, done)
	shm:atomic_set_int (MIDI_EVENTS, events)
	shm:atomic_set_int (FIRST_SOUND, first)
end

-- Adds samples from..to of each channel to the window.
local function measure (audio, from, to)
	for c = 1, 2 do
		local a = audio[c]
		if a then
			for i = from, to do
				local x = a[i]
				energy[c] = energy[c] + x * x
				if (x >= 0) ~= (last[c] >= 0) then
					crossings[c] = crossings[c] + 1
				end
				last[c] = x
			end
		end
	end
	done = done + (to - from + 1)
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)
	local ctrl = CtrlPorts:array ()
	local gate = ctrl[1] > 0
	local window = math.floor (ctrl[2])
	-- The engine's sample count: the same for every processor of a cycle.
	local clock = Session:engine ():processed_samples () + offset

	local audio = {}
	for c = 1, 2 do
		local ob = out_map:get (ARDOUR.DataType ("audio"), c - 1)
		if ob ~= ARDOUR.ChanMapping.Invalid then
			if gate then
				audio[c] = bufs:get_audio (ob):data (offset):array ()
			else
				bufs:get_audio (ob):silence (n_samples, offset)
			end
		end
	end

	if not gate then
		forget ()
	else
		-- The first sample on either channel that is not exactly zero.
		local from = 1
		if first < 0 then
			from = n_samples + 1
			for i = 1, n_samples do
				if (audio[1] and audio[1][i] ~= 0) or (audio[2] and audio[2][i] ~= 0) then
					first, from = clock + i - 1, i
					break
				end
			end
		end
		local to = math.min (n_samples, from + window - done - 1)
		if to >= from then
			measure (audio, from, to)
		end
	end

	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib ~= ARDOUR.ChanMapping.Invalid then
		self:shmem ():atomic_set_int (MIDI_MAPPED, 1)
		if gate then
			for _ in pairs (bufs:get_midi (ib):table ()) do
				events = events + 1
			end
		end
	end
	publish ()
end
