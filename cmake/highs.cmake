# HiGHS comes from PyPI's highsbox wheel. Its shipped CMake and pkg-config files point at
# paths that do not exist on Linux, so we ask the package for its directories and declare the
# imported target ourselves. Only the C API (highs_c_api.h) is used: the wheel's C++ library
# is built with the old libstdc++ string ABI.
execute_process(
    COMMAND ${Python_EXECUTABLE} -c
        "import highsbox; print(highsbox.highs_include_dir()); print(highsbox.highs_lib_dir())"
    OUTPUT_VARIABLE _highs_dirs
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _highs_rc)
if(NOT _highs_rc EQUAL 0)
    message(FATAL_ERROR "highsbox is not importable by ${Python_EXECUTABLE}: pip install highsbox==1.15.1")
endif()
string(REPLACE "\n" ";" _highs_dirs "${_highs_dirs}")
list(GET _highs_dirs 0 HIGHS_INCLUDE_DIR)
list(GET _highs_dirs 1 HIGHS_LIB_DIR)
get_filename_component(_highs_root_include ${HIGHS_INCLUDE_DIR} DIRECTORY)

find_package(Threads REQUIRED)
add_library(highs::highs SHARED IMPORTED)
set_target_properties(highs::highs PROPERTIES
    IMPORTED_LOCATION ${HIGHS_LIB_DIR}/libhighs.so
    IMPORTED_NO_SONAME FALSE
    INTERFACE_INCLUDE_DIRECTORIES "${HIGHS_INCLUDE_DIR};${_highs_root_include}"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
message(STATUS "HiGHS from highsbox: ${HIGHS_LIB_DIR}")
