/*
 * Hands vocabulary_test.cc the copy taken in this translation unit.
 */
#include "tests/vocabulary_copy.h"

namespace vocabulary_test {

VocabularyCopy OtherFileCopy() {
  return ThisFileCopy();
}

}  // namespace vocabulary_test
