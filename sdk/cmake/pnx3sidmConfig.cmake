# CMake package of the pnx3sidm SDK: find_package(pnx3sidm CONFIG) gives the
# imported target pnx3sidm::pnx3sidm (header folder, import library, DLL).
# The library is 32-bit x86 only.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(pnx3sidm_FOUND FALSE)
    set(pnx3sidm_NOT_FOUND_MESSAGE "pnx3sidm is a 32-bit (x86) library: configure a 32-bit build (MinGW i686, MSVC -A Win32)")
    return()
endif()

get_filename_component(_pnx3sidm_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(MSVC)
    set(_pnx3sidm_implib "${_pnx3sidm_root}/lib/pnx3sidm.lib")
else()
    set(_pnx3sidm_implib "${_pnx3sidm_root}/lib/libpnx3sidm.dll.a")
endif()
if(NOT EXISTS "${_pnx3sidm_implib}")
    set(pnx3sidm_FOUND FALSE)
    set(pnx3sidm_NOT_FOUND_MESSAGE "the SDK has no import library ${_pnx3sidm_implib}")
    return()
endif()

if(NOT TARGET pnx3sidm::pnx3sidm)
    add_library(pnx3sidm::pnx3sidm SHARED IMPORTED)
    set_target_properties(pnx3sidm::pnx3sidm PROPERTIES
        IMPORTED_LOCATION "${_pnx3sidm_root}/bin/pnx3sidm.dll"
        IMPORTED_IMPLIB "${_pnx3sidm_implib}"
        INTERFACE_INCLUDE_DIRECTORIES "${_pnx3sidm_root}/include")
endif()
set(pnx3sidm_INCLUDE_DIR "${_pnx3sidm_root}/include")
unset(_pnx3sidm_implib)
unset(_pnx3sidm_root)
