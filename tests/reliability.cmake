# Reliability: hostile input and faults through the exports, replays of the
# fuzzers' seed corpus, and the stress label. The library's helper is
# process-wide, so each stress area is an executable of its own.
ykbus_add_test(fuzz_seed_replay_test
  SOURCES fuzz/fuzz_seed_replay_test.cc fuzz/fuzz_properties.cc
  LIBS ykbus_core)
target_compile_definitions(fuzz_seed_replay_test PRIVATE
  YKBUS_FUZZ_CORPUS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus")

# The stress label runs in the AddressSanitizer and ThreadSanitizer builds
# (scripts/test.sh); YKBUS_STRESS_SCALE multiplies its sizes. Executables
# whose bus may still be busy when they end use stress_main.cc, which ends
# without static destructors.
function(ykbus_add_stress_test name)
  ykbus_add_test(${name} ${ARGN} LABELS stress)
  target_sources(${name} PRIVATE stress/stress_main.cc)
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
target_link_options(stress_memory_test PRIVATE -rdynamic)
# Not under ThreadSanitizer: there resident memory also holds the runtime's
# shadow and metadata of every heap page touched, which it keeps, so the
# bound would measure the sanitizer (13 MiB of growth in one run). The
# publishing stress drives the same paths there.
set_tests_properties(stress_memory_test PROPERTIES LABELS "stress;no_tsan")
# Small and deterministic: in every build, not only under the stress label.
ykbus_add_test(stress_teardown_test
  SOURCES stress/stress_teardown_test.cc stress/stress_main.cc LIBS ykbus_core)
ykbus_add_host_test(host_hostile_input_test
  SOURCES host/host_hostile_input_test.cc stress/stress_main.cc)
ykbus_add_host_test(host_faults_test SOURCES host/host_faults_test.cc stress/stress_main.cc)
ykbus_add_test(runner_start_failure_test
  SOURCES stress/runner_start_failure_test.cc stress/stress_main.cc LIBS ykbus_core)
