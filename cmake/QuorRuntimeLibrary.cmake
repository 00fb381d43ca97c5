# Libraries the programs open with dlopen at their first use (src/platform/lazylibrary.h) rather
# than link. Their file names change between releases (libldap-2.5.so.0 on Debian 12,
# libldap.so.2 on Debian 13; libcurl4 became libcurl4t64), so they are found here, from the
# library the build compiles against:
#
#   quor_runtime_library(<PREFIX> <link name>)
#
# sets <PREFIX>_FILE to the library's SONAME, the name dlopen looks up (libcurl.so.4), and
# <PREFIX>_PACKAGE to the Debian package that holds that file (libcurl4t64), empty where dpkg
# does not know it. The package lists the packages among its dependencies.

find_program(QUOR_READELF NAMES readelf REQUIRED)
find_program(QUOR_DPKG_QUERY dpkg-query)

function(quor_runtime_library prefix name)
    find_library(${prefix}_LINK_FILE NAMES ${name} REQUIRED)
    set(link_file "${${prefix}_LINK_FILE}")
    execute_process(COMMAND "${QUOR_READELF}" -d "${link_file}"
        OUTPUT_VARIABLE dynamic RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
        message(FATAL_ERROR "${link_file} names no SONAME: cannot tell which file to open at run time")
    endif()
    set(soname "${CMAKE_MATCH_1}")

    # dpkg records the file under the folder the package put it in; on a merged /usr the link
    # name may have been found under the other spelling.
    get_filename_component(folder "${link_file}" DIRECTORY)
    get_filename_component(real_folder "${link_file}" REALPATH)
    get_filename_component(real_folder "${real_folder}" DIRECTORY)
    set(candidates "${folder}/${soname}" "${real_folder}/${soname}")
    foreach(candidate IN LISTS folder real_folder)
        if(candidate MATCHES "^/usr(/lib.*)$")
            list(APPEND candidates "${CMAKE_MATCH_1}/${soname}")
        elseif(candidate MATCHES "^(/lib.*)$")
            list(APPEND candidates "/usr${CMAKE_MATCH_1}/${soname}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES candidates)
    set(package "")
    if(QUOR_DPKG_QUERY)
        foreach(candidate IN LISTS candidates)
            execute_process(COMMAND "${QUOR_DPKG_QUERY}" -S "${candidate}"
                OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
            # "libldap2:amd64: /usr/lib/x86_64-linux-gnu/libldap.so.2"
            if(status EQUAL 0 AND owner MATCHES "^([a-z0-9][a-z0-9.+-]*)(:[a-z0-9-]+)?: ")
                set(package "${CMAKE_MATCH_1}")
                break()
            endif()
        endforeach()
    endif()
    if(package STREQUAL "")
        message(STATUS "${soname}: no Debian package holds it; the package will not depend on it")
    else()
        message(STATUS "${soname}: in the Debian package ${package}")
    endif()
    set(${prefix}_FILE "${soname}" PARENT_SCOPE)
    set(${prefix}_PACKAGE "${package}" PARENT_SCOPE)
endfunction()
