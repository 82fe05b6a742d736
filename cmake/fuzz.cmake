# libFuzzer targets for the parsers of outside input. Each target's source
# lives beside the code it exercises, as <file>_fuzz.cc; tools/fuzz runs them.
option(QX_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(NOT QX_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QX_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()

# Undefined behaviour stops the run like a crash, so the fuzzer keeps the input.
set(QX_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_custom_target(qx_fuzz)

# qx_fuzz_library(NAME OF libs...): the sources of the libraries again, in
# one, compiled with the fuzzer's coverage counters and the sanitizers; the
# normal libraries are left as they are.
function(qx_fuzz_library name)
  cmake_parse_arguments(ARG "" "" "OF" ${ARGN})
  set(all_sources)
  foreach(library ${ARG_OF})
    get_target_property(sources ${library} SOURCES)
    get_target_property(directory ${library} SOURCE_DIR)
    list(TRANSFORM sources PREPEND ${directory}/)
    list(APPEND all_sources ${sources})
  endforeach()
  add_library(${name} STATIC ${all_sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link ${QX_FUZZ_SANITIZERS})
endfunction()

# qx_fuzz_target(path/file_fuzz.cc SOURCES more.cc... LIBS libs...): the
# fuzzer build/fuzz/file_fuzz; its own seeds, if any, are in fuzz/corpus/file_fuzz.
function(qx_fuzz_target source)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${QX_FUZZ_SANITIZERS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${QX_FUZZ_SANITIZERS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(qx_fuzz ${name})
endfunction()

qx_fuzz_library(qx_platform_fuzz OF qx_host qx_pc qx_dos)

qx_fuzz_target(platform/pc/key_decoder_fuzz.cc LIBS qx_platform_fuzz)
qx_fuzz_target(platform/dos/dos_names_fuzz.cc LIBS qx_platform_fuzz)
qx_fuzz_target(platform/host/host_file_fuzz.cc LIBS qx_platform_fuzz)
qx_fuzz_target(platform/dos/dos_shell_fuzz.cc LIBS qx_platform_fuzz)

# The programs' own parsers.
qx_fuzz_library(kestro_patterns_fuzz OF kestro_patterns)
qx_fuzz_target(leftover_lister/exclusion_patterns_fuzz.cc LIBS kestro_patterns_fuzz)
qx_fuzz_library(plimso_names_fuzz OF plimso_names)
qx_fuzz_target(blank_line_remover/name_parts_fuzz.cc LIBS plimso_names_fuzz)
# VANTO's library also reads the screen back; the derivation alone does without services.
qx_fuzz_target(group_renamer/name_derivation_fuzz.cc SOURCES group_renamer/name_derivation.cc)
