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

LineReader::LineReader(const char* name) : file_(os::OpenTextForReading(name)) {
  // The reader keeps its own buffer: a second one inside the stream would
  // only cost an extra status query and an extra read on every turn's scan.
  if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
}

LineReader::~LineReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool LineReader::Refill() {
  // Once the end has been seen it stays seen; asking the file again would be
  // one more read for nothing.
  if (file_ == nullptr || std::feof(file_)) return false;
  pos_ = 0;
  end_ = std::fread(buffer_, 1, sizeof buffer_, file_);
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
