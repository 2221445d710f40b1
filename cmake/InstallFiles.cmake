# Runs at install time (cmake --install, make install): the LV2 and VST3 bundles, the
# application as a command, its menu entry, icon and licence. VQ_LV2_BUNDLE, VQ_VST3_BUNDLE,
# VQ_STANDALONE and VQ_SOURCE_DIR come from the build (cmake/Install.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/InstallDirs.cmake")
vq_install_dirs("${CMAKE_INSTALL_PREFIX}")
vq_installed_paths(installed)

# A bundle from an older build is replaced whole, so no file of it is left behind.
foreach(path IN LISTS installed)
    if(EXISTS "$ENV{DESTDIR}${path}")
        file(REMOVE_RECURSE "$ENV{DESTDIR}${path}")
    endif()
endforeach()

file(INSTALL "${VQ_LV2_BUNDLE}" DESTINATION "${VQ_LV2_DIR}" USE_SOURCE_PERMISSIONS)
file(INSTALL "${VQ_VST3_BUNDLE}" DESTINATION "${VQ_VST3_DIR}" USE_SOURCE_PERMISSIONS)
file(INSTALL "${VQ_STANDALONE}" DESTINATION "${VQ_BIN_DIR}" TYPE PROGRAM RENAME "${VQ_INSTALLED_COMMAND}")

# The menu entry starts the command by its full path: ~/.local/bin is not on every desktop's PATH.
# A path the entry could only hold with escapes falls back to the command's name.
set(VQ_EXEC "${VQ_BIN_DIR}/${VQ_INSTALLED_COMMAND}")
if(VQ_EXEC MATCHES "[\"$`\\%]")
    set(VQ_EXEC "${VQ_INSTALLED_COMMAND}")
elseif(VQ_EXEC MATCHES " ")
    set(VQ_EXEC "\"${VQ_EXEC}\"")
endif()
# Written in place rather than configured in the build folder, which a user may not own.
file(READ "${VQ_SOURCE_DIR}/packaging/${VQ_INSTALLED_COMMAND}.desktop.in" entry)
string(CONFIGURE "${entry}" entry @ONLY)
set(desktop "$ENV{DESTDIR}${VQ_SHARE_DIR}/applications/${VQ_INSTALLED_COMMAND}.desktop")
message(STATUS "Installing: ${desktop}")
file(WRITE "${desktop}" "${entry}")
file(INSTALL "${VQ_SOURCE_DIR}/packaging/${VQ_INSTALLED_COMMAND}.png"
     DESTINATION "${VQ_SHARE_DIR}/icons/hicolor/256x256/apps")
file(INSTALL "${VQ_SOURCE_DIR}/LICENSE" DESTINATION "${VQ_SHARE_DIR}/doc/${VQ_INSTALLED_COMMAND}")
