#ifndef COMMON_DEVELOPMENT_SECRETS_H_
#define COMMON_DEVELOPMENT_SECRETS_H_

// Internal to the library, not installed: the shared library does not
// export it, so a host could not link it.
namespace zorvane {

// True when the build carries the all-zero development secrets rather than
// a deployment's. Answered from the copy in client_constants.cc.
bool ClientSecretsAreDevelopmentValues();

}  // namespace zorvane

#endif  // COMMON_DEVELOPMENT_SECRETS_H_
