#include "common/log_stream.h"

#include <log4cpp/Category.hh>

LogStream::LogStream(int level, const char* file, int line)
    : level_(level), file_(file), line_(line) {
  if (file_ && Admitted(level_))
    stream_ << "[" << file_ << ":";
  if (Admitted(level_))
    stream_ << line_ << "]";
  stream_ << " ";
}

LogStream::~LogStream() {
  if (Admitted(level_))
    log4cpp::Category::getRoot().log(level_, stream_.str());
}

bool LogStream::Admitted(int level) {
  return level <= static_cast<int>(log4cpp::Category::getRoot().getPriority());
}
