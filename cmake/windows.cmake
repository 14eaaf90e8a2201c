# What the Windows programs carry beyond their code, and the zip they ship in.

enable_language(RC)

# What every Windows source is compiled with: the lean headers, no min/max
# macros, and the Windows 7 API.
add_library(velmuro_win32 INTERFACE)
target_compile_definitions(velmuro_win32 INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# Makes `target` a GUI program (no console window opens with it) carrying
# the version record, the icon and the manifest, from its own `rc_file`.
function(velmuro_windows_program target rc_file)
  target_sources(${target} PRIVATE ${rc_file})
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  set_property(SOURCE ${rc_file} APPEND PROPERTY INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/resources)
  set_property(SOURCE ${rc_file} APPEND PROPERTY COMPILE_DEFINITIONS
    VELMURO_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    VELMURO_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    VELMURO_VERSION_PATCH=${PROJECT_VERSION_PATCH})
  # The resources are read when the .rc is compiled: a change to them must
  # rebuild it.
  set_property(SOURCE ${rc_file} APPEND PROPERTY OBJECT_DEPENDS
    ${PROJECT_SOURCE_DIR}/resources/version_info.rc
    ${PROJECT_SOURCE_DIR}/resources/velmuro.ico
    ${PROJECT_SOURCE_DIR}/resources/velmuro.manifest)
endfunction()

# The zip with the programs, written by every build beside them.
function(velmuro_windows_zip)
  set(zip ${PROJECT_BINARY_DIR}/Velmuro-${PROJECT_VERSION}-windows-x64.zip)
  set(programs $<TARGET_FILE:Velmuro1> $<TARGET_FILE:Velmuro2>)
  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- $<TARGET_FILE_NAME:Velmuro1>
            $<TARGET_FILE_NAME:Velmuro2>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:Velmuro2>
    DEPENDS ${programs}
    COMMENT "Packing the Windows programs into ${zip}"
    VERBATIM)
  add_custom_target(windows_zip ALL DEPENDS ${zip})
endfunction()
