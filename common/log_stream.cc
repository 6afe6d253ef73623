#include "common/log_stream.h"

#include <log4cpp/Category.hh>

LogStream::LogStream(int level, const char* file, int line)
    : level_(level), file_(file), line_(line) {
  bool wrote_prefix = false;
  if (file_ && Admitted(level_)) {
    stream_.emplace() << "[" << file_ << ":";
    wrote_prefix = true;
  }
  if (Admitted(level_)) {
    if (!stream_)
      stream_.emplace();
    *stream_ << line_ << "]";
    wrote_prefix = true;
  }
  if (wrote_prefix)
    *stream_ << " ";
}

LogStream::~LogStream() {
  if (Admitted(level_))
    log4cpp::Category::getRoot().log(level_, stream_ ? stream_->str() : std::string(" "));
}

std::ostringstream& LogStream::Stream() {
  if (!stream_)
    stream_.emplace() << " ";
  return *stream_;
}

bool LogStream::Admitted(int level) {
  return level <= static_cast<int>(log4cpp::Category::getRoot().getPriority());
}
