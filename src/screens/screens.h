// Registers every screen of the station under its screen code and creates the
// two windows that live for the whole run.
#pragma once

#include "shell/startup.h"

namespace screens {

void RegisterAll();
// The countdown window and the text display test window, created hidden
// after start-up.
void CreateSecondaryWindows();
void DestroySecondaryWindows();

// The three above, as the station's start-up takes them.
shell::StationParts StationParts();

} // namespace screens
