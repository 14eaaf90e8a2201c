#include "platform/application.h"

#include "platform/message_box.h"

namespace platform {

void Application::ShowException(const std::exception& error) {
  std::string text = error.what();
  if (text.empty() || text.back() != '.') text += '.';
  ShowError(title_, text);
}

void Application::ShowError(std::string_view caption, std::string_view text) {
  if (!ShowErrorMessage(caption, text)) messageLost_ = true;
}

}  // namespace platform
