/*
 * Tells whether both client secrets consist solely of '0' characters.
 */
#include "common/client_constants.h"

#include <algorithm>

#include "common/development_secrets.h"

namespace zorvane {

namespace {

// Empty text also yields true, since all_of holds over an empty range.
bool AllZero(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; });
}

}  // namespace

bool ClientSecretsAreDevelopmentValues() {
  return AllZero(kOpenClientSecretA) && AllZero(kOpenClientSecretB);
}

}  // namespace zorvane
