# Reliability: hostile input and faults through the exports, replays of the
# fuzzers' seed corpus, and the stress label. The library's helper is
# process-wide, so each stress area is an executable of its own.
ykbus_add_test(fuzz_seed_replay_test
  SOURCES fuzz/fuzz_seed_replay_test.cc fuzz/fuzz_properties.cc
  LIBS ykbus_core)
target_compile_definitions(fuzz_seed_replay_test PRIVATE
  YKBUS_FUZZ_CORPUS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus")
