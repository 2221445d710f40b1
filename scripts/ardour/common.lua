-- What a check reads back from the session: the plug-in's parameters and its latency.
function vq_plugin ()
  local track = Session:route_by_name ("Guitar")
  assert (not track:isnil (), "no Guitar track")
  local plugin = track:nth_plugin (0)
  assert (not plugin:isnil (), "no plug-in on the Guitar track")
  return track:to_track (), plugin
end

function vq_report (plugin)
  local a = plugin:to_automatable ()
  for param in a:all_automatable_params ():iter () do
    local control = a:automation_control (param, false)
    local name = control:name ():gsub ("^property%-.*:", "")
    print (string.format ("param %s %.6f", name:lower (), control:get_value ()))
  end
  print ("latency " .. plugin:to_latent ():effective_latency ())
end

-- Lua's references to the session's tracks and plug-ins go before the session does: an object
-- collected after close_session() would be freed twice (Ardour's own scripts drop theirs too).
-- Call it once the functions that held them have returned.
function vq_release ()
  collectgarbage ()
  collectgarbage ()
end
