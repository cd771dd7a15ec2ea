# Fuzz targets. Each <tool>/fuzz/fuzz_<name>.cpp defines LLVMFuzzerTestOneInput.
# - Always: replay_<name>, the target with a plain main that runs the
#   committed corpus <tool>/fuzz/corpus/<name>/ and every kept crash input
#   <tool>/fuzz/crashes/<name>/ once; a ctest, so `make test` and the
#   sanitizer run replay them.
# - With -DTOOLS_FUZZ=ON (clang): fuzz_<name>, the libFuzzer binary `make fuzz` runs.
option(TOOLS_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

function(add_fuzz_target name source)
  cmake_parse_arguments(FZ "" "" "LIBS;INCLUDES" ${ARGN})
  get_filename_component(dir ${source} DIRECTORY)
  add_executable(replay_${name} ${source} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_include_directories(replay_${name} PRIVATE ${FZ_INCLUDES})
  target_link_libraries(replay_${name} PRIVATE ${FZ_LIBS})
  add_test(NAME replay_${name} COMMAND replay_${name} ${dir}/corpus/${name} ${dir}/crashes/${name})
  set_tests_properties(replay_${name} PROPERTIES TIMEOUT 300)
  if(TOOLS_FUZZ)
    add_executable(fuzz_${name} ${source})
    target_include_directories(fuzz_${name} PRIVATE ${FZ_INCLUDES})
    target_link_libraries(fuzz_${name} PRIVATE ${FZ_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    set_property(GLOBAL APPEND PROPERTY TOOLS_FUZZ_TARGETS ${name})
    set_property(GLOBAL APPEND PROPERTY TOOLS_FUZZ_DIRS ${dir})
  endif()
endfunction()
