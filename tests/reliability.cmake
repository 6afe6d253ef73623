# Reliability: hostile input and faults through the exports, replays of the
# fuzzers' seed corpus, and the stress label. The library's helper is
# process-wide, so each stress area is an executable of its own.
ykbus_add_test(fuzz_seed_replay_test
  SOURCES fuzz/fuzz_seed_replay_test.cc fuzz/fuzz_properties.cc
  LIBS ykbus_core)
target_compile_definitions(ykbus_fuzz_seed_replay_test PRIVATE
  YKBUS_FUZZ_CORPUS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus")

# The stress label runs in the AddressSanitizer and ThreadSanitizer builds
# (scripts/test.sh); YKBUS_STRESS_SCALE multiplies its sizes.
function(ykbus_add_stress_test name)
  ykbus_add_test(${name} ${ARGN} LABELS stress)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
ykbus_add_stress_test(stress_publish_test
  SOURCES stress/stress_publish_test.cc LIBS ykbus_helper_export)
ykbus_add_stress_test(stress_request_test
  SOURCES stress/stress_request_test.cc LIBS ykbus_core)
ykbus_add_stress_test(stress_churn_test
  SOURCES stress/stress_churn_test.cc LIBS ykbus_helper_export)
ykbus_add_stress_test(stress_message_db_test
  SOURCES stress/stress_message_db_test.cc LIBS ykbus_helper_export)
ykbus_add_stress_test(stress_memory_test
  SOURCES stress/stress_memory_test.cc LIBS ykbus_helper_export)
# The sanitizer runtime sees the test's default options only when exported.
target_link_options(ykbus_stress_memory_test PRIVATE -rdynamic)
# Not under ThreadSanitizer: there resident memory also holds the runtime's
# shadow and metadata of every heap page touched, which it keeps, so the
# bound would measure the sanitizer (13 MiB of growth in one run). The
# publishing stress drives the same paths there.
set_tests_properties(stress_memory_test PROPERTIES LABELS "stress;no_tsan")
# Small and deterministic: in every build, not only under the stress label.
ykbus_add_test(stress_teardown_test
  SOURCES stress/stress_teardown_test.cc LIBS ykbus_core)
ykbus_add_host_test(host_hostile_input_test
  SOURCES host/host_hostile_input_test.cc)
ykbus_add_host_test(host_faults_test SOURCES host/host_faults_test.cc)
ykbus_add_test(runner_start_failure_test
  SOURCES stress/runner_start_failure_test.cc LIBS ykbus_core)

# The process end: hosts that end while the bus is busy, each case run many
# times in one test (fewer under the sanitizers, which start slowly).
add_executable(ykbus_process_end_host process_end/process_end_host.cc)
target_link_libraries(ykbus_process_end_host PRIVATE ykbus_helper_export PkgConfig::LOG4CPP)
# For tests/support/child_process.h, which uses nothing of the library.
target_include_directories(ykbus_process_end_host PRIVATE ${PROJECT_SOURCE_DIR})
# LeakSanitizer finds its hook in the host only when exported.
target_link_options(ykbus_process_end_host PRIVATE -rdynamic)
# The same host with the library's code linked in, for the seam in Init.
add_executable(ykbus_process_end_seam_host process_end/process_end_host.cc
               ${PROJECT_SOURCE_DIR}/ykbus_helper_export/ykbus_helper_export.cc)
target_compile_definitions(ykbus_process_end_seam_host PRIVATE YKBUS_END_HOST_INIT_SEAM)
target_link_libraries(ykbus_process_end_seam_host PRIVATE ykbus_core PkgConfig::LOG4CPP)
add_executable(ykbus_process_end_saves_host process_end/process_end_saves_host.cc)
target_link_libraries(ykbus_process_end_saves_host PRIVATE ykbus_helper_export
                      PkgConfig::LOG4CPP)
add_executable(ykbus_process_end_dlopen_host process_end/process_end_dlopen_host.cc)
target_include_directories(ykbus_process_end_dlopen_host PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(ykbus_process_end_dlopen_host PRIVATE PkgConfig::LOG4CPP ${CMAKE_DL_LIBS}
                      Threads::Threads)
add_dependencies(ykbus_process_end_dlopen_host ykbus_helper_export)
if(YKBUS_SANITIZE STREQUAL "")
  set(end_runs 200)
  set(end_blocked_runs 5)
  set(end_fork_runs 10)
else()
  set(end_runs 50)
  set(end_blocked_runs 3)
  set(end_fork_runs 3)
endif()
set(end_driver ${CMAKE_CURRENT_SOURCE_DIR}/process_end/run_repeated.sh)
# The end waits about a second for a listener that never returns.
# Each fork case forks 50 children in a run.
foreach(end_case publishers draining blocked listener_exit fork_idle fork_publishing
                 fork_from_appender)
  set(runs ${end_runs})
  set(limit 60)
  if(end_case STREQUAL "blocked")
    set(runs ${end_blocked_runs})
    set(limit 15)
  elseif(end_case MATCHES "^fork_")
    set(runs ${end_fork_runs})
    set(limit 300)
  endif()
  add_test(NAME process_end_${end_case}
           COMMAND bash ${end_driver} ${runs} ${limit}
                   $<TARGET_FILE:ykbus_process_end_host> ${end_case})
endforeach()
# init_stuck waits out the end's bound for an Init that never finishes.
add_test(NAME process_end_init_held
         COMMAND bash ${end_driver} ${end_runs} 60 $<TARGET_FILE:ykbus_process_end_seam_host>
                 init_held)
add_test(NAME process_end_init_stuck
         COMMAND bash ${end_driver} ${end_blocked_runs} 15
                 $<TARGET_FILE:ykbus_process_end_seam_host> init_stuck)
add_test(NAME process_end_dlclose
         COMMAND bash ${end_driver} ${end_runs} 60 $<TARGET_FILE:ykbus_process_end_dlopen_host>
                 $<TARGET_FILE:ykbus_helper_export>)
# A message-db backlog longer than the end's bound; the sanitizers take ten
# times as long per save.
if(YKBUS_SANITIZE STREQUAL "")
  set(end_saves 200000)
else()
  set(end_saves 20000)
endif()
add_test(NAME process_end_saves_backlog
         COMMAND bash ${end_driver} 3 600 $<TARGET_FILE:ykbus_process_end_saves_host>
                 ${end_saves})
set_tests_properties(process_end_saves_backlog PROPERTIES TIMEOUT 1800 LABELS process_end)
set_tests_properties(process_end_publishers process_end_draining process_end_blocked
                     process_end_listener_exit process_end_dlclose
                     process_end_init_held process_end_init_stuck
                     process_end_fork_idle process_end_fork_publishing
                     process_end_fork_from_appender PROPERTIES TIMEOUT 900 LABELS process_end)
# Under ThreadSanitizer a child of a busy parent hung once in a few hundred
# forks, a cause not found; never in the plain or AddressSanitizer builds.
# The busy case runs there only; the idle one runs in every build.
set_tests_properties(process_end_fork_publishing PROPERTIES LABELS "process_end;no_tsan")
