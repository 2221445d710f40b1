# `cmake --install` (and `make install`) for the plug-ins and the application. With no install
# prefix given, where things go is decided at install time by who installs (cmake/InstallDirs.cmake);
# `--prefix` or CMAKE_INSTALL_PREFIX puts everything under one folder.
include(${CMAKE_CURRENT_LIST_DIR}/InstallDirs.cmake)
if(NOT VQ_PRODUCT_NAME STREQUAL VQ_INSTALLED_NAME)
    message(FATAL_ERROR "cmake/InstallDirs.cmake installs \"${VQ_INSTALLED_NAME}\" but the product is \"${VQ_PRODUCT_NAME}\"")
endif()
# Build folders made before this rule existed hold CMake's default /usr/local: cleared once too.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT
   OR (NOT DEFINED VQ_INSTALL_PREFIX_SEEN AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local"))
    set(CMAKE_INSTALL_PREFIX "" CACHE PATH "Install under this folder; empty: by who installs" FORCE)
endif()
set(VQ_INSTALL_PREFIX_SEEN ON CACHE INTERNAL "")

# JUCE writes the VST3 bundle as <name>.vst3/Contents/<arch>/<name>.so.
install(CODE "
    set(VQ_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
    set(VQ_LV2_BUNDLE \"$<TARGET_FILE_DIR:VandrelQuorvana_LV2>\")
    get_filename_component(VQ_VST3_BUNDLE \"$<TARGET_FILE_DIR:VandrelQuorvana_VST3>/../..\" ABSOLUTE)
    set(VQ_STANDALONE \"$<TARGET_FILE:VandrelQuorvana_Standalone>\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/InstallFiles.cmake\")")

add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DPREFIX=${CMAKE_INSTALL_PREFIX} -P ${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake
    COMMENT "Removing the installed plug-ins and application")
