// What every fuzz target needs around the game: a console that never sleeps
// or clears, standard streams pointed away from the terminal, and private
// working folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace fuzz {

// Pauses and screen clears do nothing, and descriptor 0 is /dev/null, so the
// error box for a missing companion library can never wait for Enter.
void QuietConsole();

// Swallows everything written to it.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// While alive, std::cin reads `input` and std::cout and std::cerr write
// nowhere; the stream states are cleared on the way in and out.
class RedirectedStreams {
 public:
  explicit RedirectedStreams(const std::string& input);
  ~RedirectedStreams();
  RedirectedStreams(const RedirectedStreams&) = delete;
  RedirectedStreams& operator=(const RedirectedStreams&) = delete;

 private:
  NullBuffer null_;
  std::istringstream in_;
  std::streambuf* savedIn_;
  std::streambuf* savedOut_;
  std::streambuf* savedErr_;
};

// A fresh folder under the temporary folder (TMPDIR), removed with all it
// holds when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Makes `folder` the working folder while alive, then returns to the one
// before: libFuzzer's own paths (corpus, artifacts) stay valid.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::string previous_;
};

// Writes exactly these bytes to `name`, replacing what was there.
void WriteBytes(const char* name, const std::string& bytes);

// Reports a wrong answer on the real standard error and aborts, so that
// libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const std::string& what, const std::string& input);

}  // namespace fuzz
