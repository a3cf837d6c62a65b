// The steady clock, or for tests one that steps on by a fixed amount at each
// reading.
#include "platform/platform.h"
#include "platform/linux/host.h"
#include "platform/linux/host_internal.h"
#include "platform/linux/system.h"

static uint32_t step;
static uint32_t stepped;

void clock_reset()
{
    step = 0;
    stepped = 0;
}

void host_set_clock_step(uint32_t milliseconds)
{
    step = milliseconds;
}

uint32_t steady_milliseconds()
{
    KernelTime now = {0, 0};
    sys_clock(CLOCK_STEADY, &now);
    return (uint32_t)now.seconds * 1000u + (uint32_t)now.nanoseconds / 1000000u;
}

uint32_t clock_milliseconds()
{
    if (HOST_CONTROLS && step)
        return stepped += step;
    return steady_milliseconds();
}
