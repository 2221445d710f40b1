-- A new session at 48 kHz on Ardour's Dummy backend: one mono track, "Guitar", fed from the
-- backend's sine sweep, with the plug-in on it in the format asked for.
-- Usage: ardour7-lua create.lua SESSION_DIR VST3|LV2 SCRIPTS_DIR
local dir, format, scripts = arg[1], arg[2], arg[3]
dofile (scripts .. "/common.lua")
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend:set_device_name ("Sine Sweep") == 0, "no sine sweep device")
assert (create_session (dir, "take", 48000), "cannot create the session")

local function build ()
  local tracks = Session:new_audio_track (1, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, true)
  local track = tracks:front ()
  local kind = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
  local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Vandrel Quorvana", kind, "")
  assert (not plugin:isnil (), "Ardour does not find the " .. format .. " plug-in")
  assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "cannot add the plug-in")
  local insert = plugin:to_insert ()
  print ("track inputs " .. insert:input_streams ():n_audio ())
  print ("plug-in inputs " .. insert:natural_input_streams ():n_audio ())
end
build ()
vq_release ()
Session:save_state ("")
close_session ()
