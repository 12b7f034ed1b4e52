// A progress line on standard error, redrawn in place with "\r": a bar,
// the item being worked on and an estimate of the time left.
#ifndef ZEV_TOOL_PROGRESS_H
#define ZEV_TOOL_PROGRESS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zev_tool {

class Progress {
  public:
    // Draws nothing unless `shown`. `total` is the number of items.
    Progress(bool shown, std::string label, uint32_t total);

    // Redraws the line: `done` items finished, `current` being worked on.
    void show(uint32_t done, const std::string& current);

    // Erases the line, before other output and at the end.
    void clear();

  private:
    bool shown_;
    std::string label_;
    uint32_t total_;
    double started_ms_;
    std::size_t drawn_ = 0;
};

// "about 3 s left" for `done` of `total` items in `elapsed_ms`.
std::string time_left(uint32_t done, uint32_t total, double elapsed_ms);

} // namespace zev_tool

#endif
