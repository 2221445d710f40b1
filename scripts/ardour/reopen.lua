-- Opens the saved session again, reports the plug-in's parameters and latency, and exports
-- the session's output (the take played through the plug-in) as 32-bit float WAV.
-- Usage: ardour7-lua reopen.lua SESSION_DIR SCRIPTS_DIR EXPORT_DIR PRESET_ID
local dir, scripts, out, preset = arg[1], arg[2], arg[3], arg[4]
dofile (scripts .. "/common.lua")
AudioEngine:set_backend ("None (Dummy)", "", "")
assert (load_session (dir, "take"), "cannot open the session")
sleep (1)   -- the plug-in restores its work off the audio thread

local function report_and_export ()
  local _, plugin = vq_plugin ()
  vq_report (plugin)
  local export = Session:simple_export ()
  export:set_name ("output")
  export:set_folder (out)
  assert (export:set_preset (preset), "no export preset " .. preset)
  assert (export:run_export (), "the export failed")
end
report_and_export ()
vq_release ()
close_session ()
