#ifndef BASE_GUID_H_
#define BASE_GUID_H_

#include <string>

// Random version-4 UUIDs as 36 lowercase characters. Each thread draws from
// its own generator, seeded once from the operating system's randomness, so
// an identifier costs no system call. Any thread may call.
namespace base {

std::string GenerateGUID();

}  // namespace base

#endif  // BASE_GUID_H_
