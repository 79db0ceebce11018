#include "files/data_files.h"

#include <cstring>

#include "platform/os.h"

const char* const SaveFileName = "GameData.config";
const char* const ReadmeFileName = "README.txt";
const char* const BanRecordFileName = "34fsosc.config";

namespace {

std::string WithPlatformNewlines(const std::string& text) {
  const std::string newline = os::kTextNewline;
  if (newline == "\n") return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') {
      out += newline;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool ReplaceDataFile(const std::string& name, const std::string& text) {
  // One fixed temporary name per file: a leftover from a killed run is simply
  // removed by the next write.
  const std::string temporary = name + ".tmp";
  os::RemoveFile(temporary);
  if (!os::WriteNewFile(temporary, WithPlatformNewlines(text))) return false;
  if (!os::ReplaceWith(temporary, name)) {
    os::RemoveFile(temporary);
    return false;
  }
  return true;
}

bool LineReader::Refill() {
  // The file itself knows when its end has been seen, and then asks the
  // system nothing more.
  pos_ = 0;
  end_ = file_.Read(buffer_, sizeof buffer_);
  return end_ > 0;
}

bool LineReader::Next(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (pos_ == end_ && !Refill()) return any;
    any = true;
    const char* start = buffer_ + pos_;
    const void* newline = std::memchr(start, '\n', end_ - pos_);
    if (newline != nullptr) {
      size_t length = static_cast<const char*>(newline) - start;
      line.append(start, length);
      pos_ += length + 1;
      return true;
    }
    line.append(start, end_ - pos_);
    pos_ = end_;
  }
}
