# Gives the plug-in in an LV2 bundle's dsp.ttl its class in place of the generic lv2:Plugin that
# JUCE's helper writes. Safe to run again on a file already changed.
# Usage: cmake -DTTL=<bundle>/dsp.ttl -DCLASS=lv2:SimulatorPlugin -P Lv2PluginClass.cmake
if(NOT TTL OR NOT CLASS)
    message(FATAL_ERROR "usage: cmake -DTTL=<dsp.ttl> -DCLASS=<lv2 class> -P Lv2PluginClass.cmake")
endif()
file(READ "${TTL}" text)
# The plug-in's own "a lv2:Plugin ;" line; ports and parameters have other types.
set(generic "\ta lv2:Plugin ;\n")
string(FIND "${text}" "${generic}" at)
if(at EQUAL -1)
    string(FIND "${text}" "\ta ${CLASS} ;\n" done)
    if(done EQUAL -1)
        message(FATAL_ERROR "${TTL}: no plug-in class line to replace")
    endif()
    return()
endif()
string(REPLACE "${generic}" "\ta ${CLASS} ;\n" text "${text}")
file(WRITE "${TTL}" "${text}")
