# Removes what `make install` wrote: the same folders for the same PREFIX (or none) and user.
# Usage: cmake [-DPREFIX=DIR] -P cmake/Uninstall.cmake
include("${CMAKE_CURRENT_LIST_DIR}/InstallDirs.cmake")
vq_install_dirs("${PREFIX}")
vq_installed_paths(installed)
foreach(path IN LISTS installed)
    if(EXISTS "$ENV{DESTDIR}${path}")
        message(STATUS "Removing: $ENV{DESTDIR}${path}")
        file(REMOVE_RECURSE "$ENV{DESTDIR}${path}")
    endif()
endforeach()
