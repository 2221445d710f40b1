# Where `make install` puts things, for the install step and for `make uninstall` alike:
# under PREFIX when one is given, under /usr/local for root, and for a user in the folders
# that hosts and desktops search in a home: ~/.lv2, ~/.vst3, ~/.local/bin and ~/.local/share.

# The names installed; the bundles carry the product name, the command has no space.
set(VQ_INSTALLED_NAME "Vandrel Quorvana")
set(VQ_INSTALLED_COMMAND "vandrel-quorvana")

# vq_install_dirs(PREFIX): sets VQ_LV2_DIR, VQ_VST3_DIR, VQ_BIN_DIR and VQ_SHARE_DIR.
function(vq_install_dirs prefix)
    if(prefix STREQUAL "")
        execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(uid STREQUAL "0")
            set(prefix /usr/local)
        elseif("$ENV{HOME}" STREQUAL "")
            message(FATAL_ERROR "HOME is not set: give a PREFIX to install under")
        endif()
    endif()
    if(prefix STREQUAL "")
        set(VQ_LV2_DIR "$ENV{HOME}/.lv2" PARENT_SCOPE)
        set(VQ_VST3_DIR "$ENV{HOME}/.vst3" PARENT_SCOPE)
        set(VQ_BIN_DIR "$ENV{HOME}/.local/bin" PARENT_SCOPE)
        set(VQ_SHARE_DIR "$ENV{HOME}/.local/share" PARENT_SCOPE)
    else()
        string(REGEX REPLACE "/+$" "" prefix "${prefix}")
        set(VQ_LV2_DIR "${prefix}/lib/lv2" PARENT_SCOPE)
        set(VQ_VST3_DIR "${prefix}/lib/vst3" PARENT_SCOPE)
        set(VQ_BIN_DIR "${prefix}/bin" PARENT_SCOPE)
        set(VQ_SHARE_DIR "${prefix}/share" PARENT_SCOPE)
    endif()
endfunction()

# vq_installed_paths(OUT): every file and folder the install writes, for removal.
function(vq_installed_paths out)
    set(${out}
        "${VQ_LV2_DIR}/${VQ_INSTALLED_NAME}.lv2"
        "${VQ_VST3_DIR}/${VQ_INSTALLED_NAME}.vst3"
        "${VQ_BIN_DIR}/${VQ_INSTALLED_COMMAND}"
        "${VQ_SHARE_DIR}/applications/${VQ_INSTALLED_COMMAND}.desktop"
        "${VQ_SHARE_DIR}/icons/hicolor/256x256/apps/${VQ_INSTALLED_COMMAND}.png"
        "${VQ_SHARE_DIR}/doc/${VQ_INSTALLED_COMMAND}"
        PARENT_SCOPE)
endfunction()
