#ifndef COMMON_LOG_LEVELS_H_
#define COMMON_LOG_LEVELS_H_

// The four log4cpp priorities the library writes, and the statement form:
//   YKLOG(kLogWarn) << "text " << value;
inline constexpr int kLogError = 300;
inline constexpr int kLogWarn = 400;
inline constexpr int kLogInfo = 600;
inline constexpr int kLogDebug = 700;

#define YKLOG(level) LogStream((level), __FILE__, __LINE__)

#endif  // COMMON_LOG_LEVELS_H_
