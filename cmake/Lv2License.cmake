# Names the licence of the plug-in in an LV2 bundle's dsp.ttl (doap:license), which JUCE's
# helper does not write. Safe to run again on a file already changed.
# Usage: cmake -DTTL=<bundle>/dsp.ttl -DLICENSE=<licence URI> -P Lv2License.cmake
if(NOT TTL OR NOT LICENSE)
    message(FATAL_ERROR "usage: cmake -DTTL=<dsp.ttl> -DLICENSE=<licence URI> -P Lv2License.cmake")
endif()
file(READ "${TTL}" text)
string(FIND "${text}" "\tdoap:license <${LICENSE}> ;\n" done)
if(NOT done EQUAL -1)
    return()
endif()
# The plug-in's own name line; parameters and port groups use rdfs:label and lv2:name.
string(REGEX MATCH "\tdoap:name \"[^\"\n]*\" ;\n" name_line "${text}")
if(NOT name_line)
    message(FATAL_ERROR "${TTL}: no doap:name line to put the licence after")
endif()
string(REPLACE "${name_line}" "${name_line}\tdoap:license <${LICENSE}> ;\n" text "${text}")
file(WRITE "${TTL}" "${text}")
