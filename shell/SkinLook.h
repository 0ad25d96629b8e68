// The look of the whole program from the skin it runs with: the skin's
// palette (SkinPalette.h) becomes the application's, so that every window
// without a skin of its own takes it (menus, message boxes, combo-box
// drop-down lists, tooltips, prompts), and the application's style draws
// check boxes and focus in the skin's colours. A skinned window still wears
// its own skin's palette. Called when the main window's skin has loaded; a
// later call (another skin) replaces the look. UI thread only.
#pragma once

class QPalette;

void ApplySkinLook(const QPalette& palette);
