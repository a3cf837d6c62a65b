/*
 * Writes error lines and two progress displays to standard error, and formats numbers for people.
 * Both displays return to the line's start with \r and draw over the old text, so they must be
 * cleared before other output. They limit redrawing differently: ProgressBar waits for a new
 * percentage, PackProgress for time to pass.
 */
#include "tools/mksfx/console.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>

void fail(const std::string &message)
{
    fprintf(stderr, "mksfx: %s\n", message.c_str());
}

bool stderr_is_terminal()
{
    return isatty(STDERR_FILENO) == 1;
}

void ProgressBar::update(uint64_t done, uint64_t total)
{
    if (!shown)
        return;
    // An empty total counts as complete, which also avoids dividing by zero.
    int percent = total ? (int)(done * 100 / total) : 100;
    if (percent == last_percent)
        return;
    last_percent = percent;
    char bar[41];
    // Rounds down: 37 percent fills 14 of the 40 cells.
    int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[40] = 0;
    fprintf(stderr, "\r%-12s [%s] %3d%%", label.c_str(), bar, percent);
    fflush(stderr);
}

void ProgressBar::finish()
{
    if (shown && last_percent >= 0)
        fprintf(stderr, "\r%66s\r", "");
    last_percent = -1;
}

std::string grouped(uint64_t number)
{
    std::string digits = std::to_string(number);
    // Works from the right, so earlier commas don't shift later places: 17612345 becomes 17612,345
    // and then 17,612,345.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

namespace {

// 17612345 bytes as "17.6 MB".
std::string megabytes(uint64_t bytes)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

} // namespace

PackProgress::PackProgress(bool wanted, size_t files, uint64_t bytes)
    : shown_(wanted && stderr_is_terminal()), files_total_(files), bytes_total_(bytes),
      start_(std::chrono::steady_clock::now()), drawn_at_(start_)
{
}

void PackProgress::advance(uint64_t bytes)
{
    bytes_done_ += bytes;
    draw();
}

void PackProgress::file_done()
{
    ++files_done_;
    draw();
}

void PackProgress::draw()
{
    using namespace std::chrono;
    if (!shown_)
        return;
    steady_clock::time_point now = steady_clock::now();
    // The wait of a second also keeps the divisor of the rate below well above zero.
    if (now - start_ < seconds(1) || now - drawn_at_ < milliseconds(100))
        return;
    drawn_at_ = now;
    double seconds_taken = duration<double>(now - start_).count();
    std::string line = std::to_string(files_done_) + "/" + std::to_string(files_total_) + " files  " +
                       megabytes(bytes_done_) + " of " + megabytes(bytes_total_) + "  " +
                       megabytes((uint64_t)(bytes_done_ / seconds_taken)) + "/s";
    // Blanks cover what a longer line before left.
    size_t width = line.size();
    // After a line of 50 characters, one of 47 gets three blanks; drawn_width_ then keeps 47, the
    // width without them.
    line.resize(std::max(width, drawn_width_), ' ');
    drawn_width_ = width;
    fprintf(stderr, "\r%s", line.c_str());
    fflush(stderr);
}

void PackProgress::clear()
{
    // Zero means that nothing is on the line, so a second call, such as the destructor's, erases
    // nothing.
    if (drawn_width_)
        fprintf(stderr, "\r%*s\r", (int)drawn_width_, "");
    fflush(stderr);
    drawn_width_ = 0;
}
