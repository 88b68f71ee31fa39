#pragma once

// The program's identity on Windows, written once: the application user model ID under
// which its notifications are shown and withdrawn, and the prefix of the names its instances
// meet under (the single-instance mutex, the show-settings window message). A macro, so that
// the wide names of the Windows host are made from it by literal concatenation.
#define LUMIVO_APP_ID "Quorvane.Lumivo.Desktop"
