#pragma once
// Message box: a modal error message with the error icon and one OK button,
// centred on the screen. The call returns once the user has closed it.
//
// Where no box can be shown (no graphical display, as under a timer or over
// ssh), the caption and text go to standard error instead and the call
// returns false, so that the program can end with a failure status. Under a
// systemd service, whose standard error is the journal, the text goes there
// as well, before the box shows, since nobody may be at the screen.

#include <string_view>

namespace platform {

bool ShowErrorMessage(std::string_view caption, std::string_view text);

}  // namespace platform
