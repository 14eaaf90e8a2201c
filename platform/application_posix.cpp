#include "platform/application.h"

// A program without a window of its own needs no toolkit to run its loop:
// the only thing that can ever be posted to it is the termination request,
// so the loop ends when it reaches the request, or when nothing is left that
// could post one: Run() returns at once.

namespace platform {

Application::Application() = default;
Application::~Application() = default;

void Application::HideApplicationWindow() {}

void Application::Initialize() {}

void Application::Terminate() {}

void Application::Run() {}

}  // namespace platform
