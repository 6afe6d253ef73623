#ifndef COMMON_EXPORT_H_
#define COMMON_EXPORT_H_

// Marks what a host sees across the shared-library boundary; everything
// else is built with hidden visibility.
#ifndef YKBUS_EXPORT
#define YKBUS_EXPORT __attribute__((visibility("default")))
#endif

#endif  // COMMON_EXPORT_H_
