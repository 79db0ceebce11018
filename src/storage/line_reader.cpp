#include "storage/line_reader.h"

#include <cstring>

bool LineReader::Refill() {
  // The file itself knows when its end has been seen, and then asks the
  // system nothing more.
  pos_ = 0;
  end_ = file_.Read(buffer_, sizeof buffer_);
  return end_ > 0;
}

bool LineReader::Next(std::string_view& line) {
  // A line seen whole in the buffer is handed out where it lies; only one
  // that runs past the buffer's end is put together in `long_`.
  long_.clear();
  for (;;) {
    if (pos_ == end_ && !Refill()) {
      line = long_;
      return !long_.empty();
    }
    const char* start = buffer_ + pos_;
    const void* newline = std::memchr(start, '\n', end_ - pos_);
    if (newline != nullptr) {
      const size_t length = static_cast<size_t>(static_cast<const char*>(newline) - start);
      pos_ += length + 1;
      if (long_.empty()) {
        line = std::string_view(start, length);
      } else {
        long_.append(start, length);
        line = long_;
      }
      return true;
    }
    long_.append(start, end_ - pos_);
    pos_ = end_;
  }
}
