// CreateProgress: what qxpack create tells its user while it packs. On a
// terminal one bar line (bytes done of total, rate) redrawn in place; else
// one plain line per entry; nothing with --quiet. Writes to stderr.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

class CreateProgress {
 public:
  enum class Mode { Quiet, Lines, Bar };
  CreateProgress(Mode mode, uint64_t totalBytes);

  void Advance(uint64_t bytes);  // bytes of input read
  void Extend(uint64_t bytes);   // a file is read once more than planned
  void EntryDone(const std::string& name, uint32_t size, uint32_t packedSize, bool folder);
  void Finish(const std::string& summary);
  void Note(const std::string& line);  // a line of its own, shown where entries are listed
  // Ends a bar line left standing, so that a failure message starts on a line of its own.
  static void EndOpenLine();

 private:
  void DrawBar(bool force);

  Mode mode;
  uint64_t total;  // bytes of input to read, both passes
  uint64_t done = 0;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point lastDrawn;
  bool drawn = false;  // a bar has been drawn at least once
};
