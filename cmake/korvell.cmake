# Build-wide settings and the helpers every folder uses.

add_compile_options(-Wall -Wextra)
# The project's own scripts and CI make warnings errors, so that none can pile
# up unseen; a build outside them (a packager's, a newer compiler's with new
# warnings) shows them without failing.
if(KORVELL_WERROR)
  add_compile_options(-Werror)
endif()

# GCC 12's optimiser at -O3 (Release) warns of overlapping and out-of-bounds
# copies inside libstdc++'s inlined std::string and std::vector code, of sizes
# such as 2^63 bytes that no code here copies: its false positives -Wrestrict
# (GCC bugs 105329, 105651) and -Warray-bounds, which names the same copy
# -Wstringop-overread when it is off (GCC bug 107852). Off for GCC in that
# build type only; the others keep all three.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(
    "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-restrict;-Wno-array-bounds;-Wno-stringop-overread>")
endif()

if(KORVELL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(KORVELL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVELL_FUZZ needs clang (CXX=clang++)")
  endif()
  # Everything is instrumented for coverage; only fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

if(KORVELL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

if(KORVELL_BENCH)
  find_package(benchmark REQUIRED)
endif()

set(KORVELL_PYTHON /usr/bin/python3 CACHE FILEPATH "Python used by test peers and fixture tools")

# korvell_tests(NAME <exe> LIBS <libs...> [SOURCES <extra>...] [LABELS <labels>...])
# Builds every tests/*.cpp of the calling folder into one GoogleTest program and
# registers each test case with CTest. Test programs run in the build folder with
# KORVELL_SOURCE_DIR and KORVELL_BINARY_DIR in their environment.
function(korvell_tests)
  if(NOT KORVELL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "LIBS;SOURCES;ENV;LABELS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  add_executable(${T_NAME} ${test_sources} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} korvell_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    KORVELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KORVELL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KORVELL_PYTHON="${KORVELL_PYTHON}")
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KORVELL_SOURCE_DIR=${PROJECT_SOURCE_DIR};KORVELL_BINARY_DIR=${PROJECT_BINARY_DIR};${T_ENV}"
               LABELS "${T_LABELS}")
endfunction()

# korvell_fuzzers(LIBS <libs...>)
# Builds every fuzz/*.cpp of the calling folder as its own libFuzzer program
# fuzz_<file>, and adds it to the target `fuzzers`.
function(korvell_fuzzers)
  if(NOT KORVELL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(src ${fuzz_sources})
    get_filename_component(stem ${src} NAME_WE)
    set(tgt fuzz_${stem})
    add_executable(${tgt} ${src})
    target_link_libraries(${tgt} PRIVATE ${F_LIBS})
    target_link_options(${tgt} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${tgt} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    add_dependencies(fuzzers ${tgt})
  endforeach()
endfunction()

# korvell_benches(LIBS <libs...>)
# Builds every bench/*.cpp of the calling folder as a Google Benchmark program
# bench_<file> into <build>/bench.
function(korvell_benches)
  if(NOT KORVELL_BENCH OR KORVELL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${bench_sources})
    get_filename_component(stem ${src} NAME_WE)
    set(tgt bench_${stem})
    add_executable(${tgt} ${src})
    target_link_libraries(${tgt} PRIVATE ${B_LIBS} korvell_test_support benchmark::benchmark)
    target_compile_definitions(${tgt} PRIVATE KORVELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KORVELL_BINARY_DIR="${PROJECT_BINARY_DIR}" KORVELL_PYTHON="${KORVELL_PYTHON}")
    set_target_properties(${tgt} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  endforeach()
endfunction()

# korvell_program_paths(<target> <program>...)
# Makes <target> (a test or benchmark program) depend on each program target
# and gives it the program's path as <PROGRAM>_PROGRAM, the target's name in
# upper case (zq_transfer -> ZQ_TRANSFER_PROGRAM="<build>/transfer/zq_transfer").
function(korvell_program_paths target)
  foreach(program ${ARGN})
    string(TOUPPER ${program} name)
    add_dependencies(${target} ${program})
    target_compile_definitions(${target} PRIVATE ${name}_PROGRAM="$<TARGET_FILE:${program}>")
  endforeach()
endfunction()
