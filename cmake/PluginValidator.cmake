# quorvana-validate: loads the installed plug-ins through JUCE's own hosting, as a DAW does.
# Hosting needs JUCE_PLUGINHOST_VST3 and JUCE_PLUGINHOST_LV2, which only the audio processors
# module reads; so only that module is compiled again with them, and everything under it comes
# from the shared vq_juce. Its objects go first on the link line, so the linker takes the hosting
# build of every processor symbol and never needs vq_juce's copy.
add_library(vq_juce_host STATIC
    ${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors.cpp
    ${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp)
target_compile_definitions(vq_juce_host PUBLIC JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1)
target_link_libraries(vq_juce_host PUBLIC vq_juce)
set_target_properties(vq_juce_host PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

add_executable(quorvana-validate
    tools/validate/main.cpp tools/validate/Checks.cpp tools/validate/PluginUnderTest.cpp)
target_include_directories(quorvana-validate PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorvana-validate PRIVATE vq_juce_host vq_warnings)
