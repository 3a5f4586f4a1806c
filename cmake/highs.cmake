# HiGHS, compiled from the source archive of PyPI's highspy package (no binary package of this
# version exports HiGHS's C API). The compiled library is installed once into a per-user cache
# keyed by HiGHS version, compiler and processor, and every later configure (the dev tree, pip's
# wheel build, the C++ tests) reuses it. Only the C API (highs_c_api.h) is used.
#
# Settings (CMake variables or environment variables of the same name):
#   KORVEX_HIGHS_CACHE  cache directory (default $XDG_CACHE_HOME/korvex or ~/.cache/korvex)
#   KORVEX_HIGHS_SDIST  a local copy of the source archive (default: fetched by pip by name)
set(HIGHS_VERSION 1.16.0)
set(_highs_sdist_name highspy-${HIGHS_VERSION}.tar.gz)
set(_highs_sdist_sha256 83519368321b1ac0ed508b8562b335928b6fd249e2ab42ff0218491e1486d985)

function(_highs_setting name default out)
    if(DEFINED ${name})
        set(${out} "${${name}}" PARENT_SCOPE)
    elseif(DEFINED ENV{${name}})
        set(${out} "$ENV{${name}}" PARENT_SCOPE)
    else()
        set(${out} "${default}" PARENT_SCOPE)
    endif()
endfunction()

if(DEFINED ENV{XDG_CACHE_HOME})
    set(_highs_default_cache $ENV{XDG_CACHE_HOME}/korvex)
else()
    set(_highs_default_cache $ENV{HOME}/.cache/korvex)
endif()
_highs_setting(KORVEX_HIGHS_CACHE "${_highs_default_cache}" _highs_cache)
_highs_setting(KORVEX_HIGHS_SDIST "" _highs_sdist)

string(TOLOWER "${CMAKE_CXX_COMPILER_ID}-${CMAKE_CXX_COMPILER_VERSION}-${CMAKE_SYSTEM_PROCESSOR}"
       _highs_key)
set(HIGHS_PREFIX ${_highs_cache}/highs-${HIGHS_VERSION}-${_highs_key})
set(_highs_stamp ${HIGHS_PREFIX}/.complete)

# Fetches, compiles and installs HiGHS into HIGHS_PREFIX. Runs under a file lock so that
# concurrent configures (two build trees, pip) compile it once.
function(_highs_build)
    set(work ${_highs_cache}/work-${HIGHS_VERSION}-${_highs_key})
    set(log ${work}/build.log)
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work})

    set(archive "${_highs_sdist}")
    if(NOT archive)
        set(archive ${_highs_cache}/${_highs_sdist_name})
        if(EXISTS ${archive})
            file(SHA256 ${archive} have)
            if(NOT have STREQUAL _highs_sdist_sha256)
                file(REMOVE ${archive})
            endif()
        endif()
        if(NOT EXISTS ${archive})
            # pip fetches the source archive by package name; --no-build-isolation keeps it
            # from setting up a build of its own only to read the archive's metadata.
            message(STATUS "HiGHS: fetching ${_highs_sdist_name} with pip")
            set(dl ${work}/download)
            execute_process(
                COMMAND ${Python_EXECUTABLE} -m pip download --no-deps --no-binary :all:
                        --no-build-isolation --disable-pip-version-check
                        highspy==${HIGHS_VERSION} -d ${dl}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
            if(NOT rc EQUAL 0 OR NOT EXISTS ${dl}/${_highs_sdist_name})
                message(FATAL_ERROR "HiGHS: pip could not fetch ${_highs_sdist_name}: ${err}"
                        "Set KORVEX_HIGHS_SDIST to a local copy of ${_highs_sdist_name}.")
            endif()
            file(RENAME ${dl}/${_highs_sdist_name} ${archive})
        endif()
    endif()
    file(SHA256 ${archive} have)
    if(NOT have STREQUAL _highs_sdist_sha256)
        message(FATAL_ERROR "HiGHS: ${archive} is not the expected ${_highs_sdist_name}")
    endif()
    file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${work})
    set(src ${work}/highspy-${HIGHS_VERSION})
    # The Python source archive leaves out the command-line program and the pkg-config
    # template, both of which HiGHS's top-level CMake file refers to; neither is needed here.
    if(NOT EXISTS ${src}/app/CMakeLists.txt)
        file(WRITE ${src}/app/CMakeLists.txt "")
    endif()
    if(NOT EXISTS ${src}/highs.pc.in)
        file(WRITE ${src}/highs.pc.in "")
    endif()

    set(compilers -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
    if(CMAKE_C_COMPILER)
        list(APPEND compilers -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER})
    endif()
    set(launcher)
    if(CMAKE_CXX_COMPILER_LAUNCHER)
        set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
                     -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()
    set(jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
    if(NOT jobs)
        cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_PHYSICAL_CORES)
    endif()
    set(stage ${work}/install)
    message(STATUS "HiGHS: compiling ${HIGHS_VERSION} (once per cache; log in ${log})")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${src} -B ${work}/build -G ${CMAKE_GENERATOR}
                -DCMAKE_BUILD_TYPE=Release
                ${compilers} ${launcher}
                -DCMAKE_INSTALL_PREFIX=${stage} -DCMAKE_INSTALL_LIBDIR=lib
                -DFAST_BUILD=ON -DBUILD_SHARED_LIBS=ON -DBUILD_SHARED_EXTRAS_LIB=OFF
                -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF -DZLIB=OFF
        COMMAND_ECHO NONE
        RESULT_VARIABLE rc OUTPUT_FILE ${log} ERROR_FILE ${log}.err)
    if(rc EQUAL 0)
        execute_process(
            COMMAND ${CMAKE_COMMAND} --build ${work}/build --parallel ${jobs}
            RESULT_VARIABLE rc OUTPUT_FILE ${log}.build ERROR_FILE ${log}.err)
    endif()
    if(rc EQUAL 0)
        execute_process(
            COMMAND ${CMAKE_COMMAND} --install ${work}/build
            RESULT_VARIABLE rc OUTPUT_QUIET ERROR_FILE ${log}.err)
    endif()
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "HiGHS: compiling ${HIGHS_VERSION} failed; see ${log}*")
    endif()
    file(REMOVE_RECURSE ${HIGHS_PREFIX})
    file(RENAME ${stage} ${HIGHS_PREFIX})
    file(TOUCH ${_highs_stamp})
    file(REMOVE_RECURSE ${work})
endfunction()

if(NOT EXISTS ${_highs_stamp})
    file(MAKE_DIRECTORY ${_highs_cache})
    file(LOCK ${_highs_cache}/highs-${HIGHS_VERSION}-${_highs_key}.lock TIMEOUT 3600
         RESULT_VARIABLE _highs_lock)
    if(NOT _highs_lock STREQUAL "0")
        message(FATAL_ERROR "HiGHS: could not lock the cache ${_highs_cache}: ${_highs_lock}")
    endif()
    if(NOT EXISTS ${_highs_stamp})  # another configure may have finished it meanwhile
        _highs_build()
    endif()
    file(LOCK ${_highs_cache}/highs-${HIGHS_VERSION}-${_highs_key}.lock RELEASE)
endif()

set(HIGHS_INCLUDE_DIR ${HIGHS_PREFIX}/include/highs)
set(HIGHS_LIB_DIR ${HIGHS_PREFIX}/lib)
# The file the loader looks for (the library's SONAME), and the file that holds the code.
set(HIGHS_SONAME libhighs.so.1)
set(HIGHS_LIBRARY_FILE ${HIGHS_LIB_DIR}/libhighs.so.${HIGHS_VERSION})

find_package(Threads REQUIRED)
add_library(highs::highs SHARED IMPORTED)
set_target_properties(highs::highs PROPERTIES
    IMPORTED_LOCATION ${HIGHS_LIBRARY_FILE}
    IMPORTED_SONAME ${HIGHS_SONAME}
    INTERFACE_INCLUDE_DIRECTORIES "${HIGHS_INCLUDE_DIR};${HIGHS_PREFIX}/include"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
message(STATUS "HiGHS ${HIGHS_VERSION}: ${HIGHS_PREFIX}")

