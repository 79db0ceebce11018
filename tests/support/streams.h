// Standard streams pointed elsewhere for a while: fed from a string,
// captured, or thrown away.
#pragma once

#include <ios>
#include <streambuf>

namespace support {

// Swallows everything written to it, as a terminal nobody reads would.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// While alive, `stream` reads or writes `buffer`; its state is cleared on
// the way in and on the way out, when its own buffer comes back.
class Redirect {
 public:
  Redirect(std::ios& stream, std::streambuf* buffer)
      : stream_(stream), saved_(stream.rdbuf(buffer)) {
    stream_.clear();
  }
  ~Redirect() {
    stream_.rdbuf(saved_);
    stream_.clear();
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  std::ios& stream_;
  std::streambuf* saved_;
};

}  // namespace support
