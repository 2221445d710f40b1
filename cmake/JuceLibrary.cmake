# JUCE's modules are interface libraries whose sources compile into every target that links
# them. Compile them once here, into one static library, and hand its include paths and
# definitions on to the targets that use it.
add_library(vq_juce STATIC)
target_link_libraries(vq_juce
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
        juce::juce_gui_basics juce::juce_gui_extra juce::juce_audio_basics
        juce::juce_audio_devices juce::juce_audio_formats juce::juce_audio_processors
        juce::juce_audio_utils juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::VQ_CODECS)
target_compile_definitions(vq_juce PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
# JUCE's JACK device names its client after JucePlugin_Name, which only the plug-in's own
# targets define; without this, JACK shows "JUCEJack".
target_compile_definitions(vq_juce PRIVATE JUCE_JACK_CLIENT_NAME="${VQ_PRODUCT_NAME}")
target_compile_definitions(vq_juce INTERFACE
    $<TARGET_PROPERTY:vq_juce,COMPILE_DEFINITIONS>)
target_include_directories(vq_juce INTERFACE
    $<TARGET_PROPERTY:vq_juce,INCLUDE_DIRECTORIES>)
set_target_properties(vq_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
