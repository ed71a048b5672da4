# `cmake --install` run by a user whose home is not the one the tree was configured in: the
# bundle lands in that user's ~/.vst3, whole.
# -DBUILD=<build dir> -DHOME_DIR=<an empty folder standing for the user's home>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${HOME_DIR}")
file(MAKE_DIRECTORY "${HOME_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${HOME_DIR}" "${CMAKE_COMMAND}" --install "${BUILD}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()
set(library "${HOME_DIR}/.vst3/VIRN.vst3/Contents/x86_64-linux/VIRN.so")
if(NOT EXISTS "${library}")
  message(FATAL_ERROR "no ${library} after the install:\n${out}")
endif()
file(SIZE "${BUILD}/VIRN.vst3/Contents/x86_64-linux/VIRN.so" built)
file(SIZE "${library}" installed)
if(NOT built EQUAL installed)
  message(FATAL_ERROR "${library}: ${installed} bytes installed, ${built} built")
endif()
message(STATUS "bundle installed into ${HOME_DIR}/.vst3")
