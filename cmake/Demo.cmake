# `demo`: Velmuro2 at work on a virtual X screen, with sample bitmaps and a
# private configuration; no desktop needed. The screenshot of the root window
# lands in <build>/demo/root.png.
if(NOT WIN32)
  add_custom_target(demo
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/demo $<TARGET_FILE:Velmuro2> ${PROJECT_BINARY_DIR}/demo
    DEPENDS Velmuro2
    USES_TERMINAL
    VERBATIM)
endif()
