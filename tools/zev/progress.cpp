/*
 * Draws a progress line on standard error that show overwrites in place and clear erases, with
 * time_left extrapolating the average time per finished item.
 */
#include "progress.h"

#include "terminal.h"

#include <cmath>
#include <cstdio>

namespace zev_tool {

namespace {

constexpr uint32_t kBarWidth = 24;

} // namespace

std::string time_left(uint32_t done, uint32_t total, double elapsed_ms) {
    if (done == 0) {
        return "estimating time left";
    }
    // 3 of 10 items in 1500 ms: 500 ms each, times 7 left, 3500 ms, rounded up to "about 4 s
    // left"; 150 s shows as about 3 min, also rounded up.
    const double left_ms = elapsed_ms / done * (total - done);
    if (left_ms < 1000.0) {
        return "under 1 s left";
    }
    const auto seconds = static_cast<unsigned long>(std::ceil(left_ms / 1000.0));
    if (seconds < 120) {
        return "about " + std::to_string(seconds) + " s left";
    }
    return "about " + std::to_string((seconds + 59) / 60) + " min left";
}

Progress::Progress(bool shown, std::string label, uint32_t total)
    : shown_(shown), label_(std::move(label)), total_(total), started_ms_(elapsed_ms()) {}

void Progress::show(uint32_t done, const std::string& current) {
    if (!shown_) {
        return;
    }
    // A total of 0 draws a full bar and 100%; 5 of 20 fills 6 of the 24 places and shows 25%.
    const uint32_t filled = total_ == 0 ? kBarWidth : done * kBarWidth / total_;
    std::string line = label_ + " [" + std::string(filled, '#') +
                       std::string(kBarWidth - filled, '.') + "] " + current + "  " +
                       std::to_string(total_ == 0 ? 100 : done * 100 / total_) + "%  " +
                       time_left(done, total_, elapsed_ms() - started_ms_);
    const std::size_t length = line.size();
    // Pads with spaces to cover what is left on screen of a longer earlier line.
    if (length < drawn_) {
        line += std::string(drawn_ - length, ' ');
    }
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawn_ = length;
}

void Progress::clear() {
    if (!shown_ || drawn_ == 0) {
        return;
    }
    std::fprintf(stderr, "\r%s\r", std::string(drawn_, ' ').c_str());
    std::fflush(stderr);
    drawn_ = 0;
}

} // namespace zev_tool
