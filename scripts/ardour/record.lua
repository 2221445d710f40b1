-- Opens the session with the model in place, records 4 s of the sine sweep on the Guitar
-- track through the plug-in, reports the plug-in's parameters and latency, and saves.
-- Usage: ardour7-lua record.lua SESSION_DIR SCRIPTS_DIR
local dir, scripts = arg[1], arg[2]
dofile (scripts .. "/common.lua")
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend:set_device_name ("Sine Sweep") == 0, "no sine sweep device")
assert (load_session (dir, "take"), "cannot open the session")

local function record ()
  local track, plugin = vq_plugin ()
  track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
  Session:maybe_enable_record (false)
  Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
  sleep (4)
  Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  sleep (1)
  Session:disable_record (false, false)
  track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
  assert (track:playlist ():region_list ():size () == 1, "nothing recorded")
  vq_report (plugin)
end
record ()
vq_release ()
Session:save_state ("")
close_session ()
