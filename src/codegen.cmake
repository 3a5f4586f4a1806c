# Code generated at build time for the _korvex module.

# The guarded-call family: one member per library function and per argument signature,
# generated from the library header (the one table of library signatures).
set(KORVEX_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/module)
set(KORVEX_GUARDED_GEN ${KORVEX_GEN_DIR}/guarded_gen.h)
add_custom_command(
    OUTPUT ${KORVEX_GUARDED_GEN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEX_GEN_DIR}
    COMMAND ${Python_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/module/gen_guarded.py
            ${CMAKE_SOURCE_DIR}/krvn/include/krvn.h ${KORVEX_GUARDED_GEN}
    DEPENDS ${CMAKE_SOURCE_DIR}/krvn/include/krvn.h
            ${CMAKE_CURRENT_SOURCE_DIR}/module/gen_guarded.py
    COMMENT "Generating the guarded library calls from krvn.h")
target_sources(korvex_core PRIVATE ${KORVEX_GUARDED_GEN})

# Test-only extension that drives the module frame's native pieces from pytest
# (tests/module/frame_hooks.cpp). Built beside the package, never installed.
# Every tests/module/*_hooks.cpp joins it (frame_hooks.cpp holds its init function).
if(KORVEX_DEV_TARGETS AND EXISTS ${CMAKE_SOURCE_DIR}/tests/module/frame_hooks.cpp)
    file(GLOB KORVEX_HOOK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/module/*_hooks.cpp)
    Python_add_library(_korvex_frametest MODULE WITH_SOABI
        ${KORVEX_HOOK_SOURCES})
    target_link_libraries(_korvex_frametest PRIVATE korvex_core)
    set_target_properties(_korvex_frametest PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testhooks
        BUILD_RPATH ${KORVEX_PKG_DIR})
endif()

# ---- Methods of korvex.problem (block maintained with the problem subsystem) ----------------
# Every src/**/methods.py and src/**/methods_<group>.py is a method table (see
# src/api/gen_methods.py). The generator writes
# the declarations, the method table included by the problem type, and one source file of
# generated method bodies per table.
file(GLOB_RECURSE KORVEX_METHOD_TABLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/methods.py
     ${CMAKE_CURRENT_SOURCE_DIR}/*/methods_*.py)
list(SORT KORVEX_METHOD_TABLES)
set(KORVEX_METHODS_DIR ${CMAKE_CURRENT_BINARY_DIR}/api)
set(KORVEX_METHODS_OUTPUTS
    ${KORVEX_METHODS_DIR}/problem_methods.h ${KORVEX_METHODS_DIR}/problem_methods_table.inc
    ${KORVEX_METHODS_DIR}/problem_methods_held.inc)
set(KORVEX_METHODS_SOURCES)
foreach(table ${KORVEX_METHOD_TABLES})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${table})
    get_filename_component(reldir ${rel} DIRECTORY)
    string(REPLACE "/" "_" family ${reldir})
    get_filename_component(stem ${rel} NAME_WE)
    if(stem MATCHES "^methods_(.+)$")
        set(family ${family}_${CMAKE_MATCH_1})
    endif()
    list(APPEND KORVEX_METHODS_SOURCES ${KORVEX_METHODS_DIR}/${family}_methods.cpp)
endforeach()
add_custom_command(
    OUTPUT ${KORVEX_METHODS_OUTPUTS} ${KORVEX_METHODS_SOURCES}
    COMMAND ${Python_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/api/gen_methods.py
            ${KORVEX_METHODS_DIR} ${KORVEX_METHOD_TABLES}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/api/gen_methods.py ${CMAKE_SOURCE_DIR}/krvn/include/krvn.h
            ${CMAKE_CURRENT_SOURCE_DIR}/legacy/gen_legacy.py ${KORVEX_METHOD_TABLES}
            ${CMAKE_CURRENT_SOURCE_DIR}/callbacks/kinds.py
    COMMENT "Generating the methods of korvex.problem from the method tables")
target_sources(korvex_core PRIVATE ${KORVEX_METHODS_OUTPUTS} ${KORVEX_METHODS_SOURCES})

# ---- Callback kinds ---------------------------------------------------------------------
# The entry points of the current callback kinds, the bodies of their add/remove methods and
# the kind switches to the library's registration functions, from src/callbacks/kinds.py.
set(KORVEX_CALLBACKS_GEN ${CMAKE_CURRENT_BINARY_DIR}/callbacks/callback_kinds_gen.cpp)
add_custom_command(
    OUTPUT ${KORVEX_CALLBACKS_GEN}
    COMMAND ${Python_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/callbacks/gen_callbacks.py
            ${CMAKE_CURRENT_SOURCE_DIR}/callbacks/kinds.py ${KORVEX_CALLBACKS_GEN}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/callbacks/gen_callbacks.py
            ${CMAKE_CURRENT_SOURCE_DIR}/callbacks/kinds.py
    COMMENT "Generating the callback kinds from src/callbacks/kinds.py")
target_sources(korvex_core PRIVATE ${KORVEX_CALLBACKS_GEN})
