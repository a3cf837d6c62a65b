// What sfx-preview hands back to mksfx on its standard output: for each
// screen in the order below one byte (1 when the installer showed it, else
// 0) and its 4,000-byte page (zeros when not shown), then the console lines
// of a completed run, to the end of the output.
#ifndef TOOLS_PREVIEW_SCREENS_H
#define TOOLS_PREVIEW_SCREENS_H

enum PreviewScreen {
    PREVIEW_WELCOME,     // at the first key read
    PREVIEW_DIALOG,      // the destination dialog, default proposed
    PREVIEW_PROGRESS,    // halfway through the largest entry
    PREVIEW_OVERWRITE,   // the prompt for an existing file over the progress screen
    PREVIEW_DONE,        // the completion box
    PREVIEW_ERROR,       // the message box with the error lines
    PREVIEW_SCREEN_COUNT
};

// The names of the screens, in that order; "console" is the closing text.
inline const char *const preview_screen_names[PREVIEW_SCREEN_COUNT] = {
    "welcome", "dialog", "progress", "overwrite", "done", "error",
};

#endif
