#include "tools/mksfx/console.h"

#include <stdio.h>
#include <unistd.h>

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
    int percent = total ? (int)(done * 100 / total) : 100;
    if (percent == last_percent)
        return;
    last_percent = percent;
    char bar[41];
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
