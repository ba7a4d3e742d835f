# KIV_SANITIZE=ON builds everything (library, plugin, kivhost, tests) with AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer. Any report aborts the process, so it fails its test.
# Built with clang, the same build also carries libFuzzer's coverage and builds the fuzz targets
# (tests/fuzz), so fuzzing costs no build of its own.
# Shared libraries are linked with every symbol resolved, except where the sanitizer runtime
# comes with the executable (clang links it there only).
set(KIV_SHARED_LINK_CHECK -Wl,--no-undefined)
option(KIV_SANITIZE "Build with ASan, LSan and UBSan (a report fails the run)" OFF)
if(KIV_SANITIZE)
  set(KIV_SANITIZE_FLAGS
    -fsanitize=address,undefined,float-cast-overflow
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_compile_options(${KIV_SANITIZE_FLAGS})
  add_link_options(${KIV_SANITIZE_FLAGS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
    set(KIV_SHARED_LINK_CHECK)
    set(KIV_FUZZ ON)
  endif()
endif()

# The sanitizer options every test runs with (kivhost started by a test inherits them).
# Leak suppressions name third-party libraries only, each with its reason.
# intercept_tls_get_addr=0: the runtime's record of dynamic TLS blocks holds bogus ranges for the
# GL driver's threads (e.g. "DTLS 8 at 0xc33-0x1800001d35"), and the leak tracer crashed
# reading them (signal 11, no report); static TLS, stacks and the heap are still scanned.
# NO_LEAK_CHECK: address and undefined-behaviour checks only, for a target that would check leaks
# its own way (see tests/fuzz).
function(kiv_sanitize_test name)
  if(KIV_SANITIZE)
    set(detect_leaks 1)
    if("NO_LEAK_CHECK" IN_LIST ARGN)
      set(detect_leaks 0)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=${detect_leaks}:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:intercept_tls_get_addr=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
endfunction()

# kivhost terminates its EGL display; see tests/sanitizers/KeepDriverLoaded.cpp.
function(kiv_sanitize_host target)
  if(KIV_SANITIZE)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/sanitizers/KeepDriverLoaded.cpp)
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # The host declares the entry point's types for itself, as every host does, so clang's
      # check of the function type behind a pointer would flag each call into the plugin.
      set_source_files_properties(${CMAKE_SOURCE_DIR}/host/PluginLoader.cpp TARGET_DIRECTORY ${target}
                                  PROPERTIES COMPILE_OPTIONS -fno-sanitize=function)
    endif()
  endif()
endfunction()
