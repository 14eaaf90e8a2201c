# What the Windows programs carry beyond their code, and the zip they ship in.

enable_language(RC)

# What every Windows source is compiled with: the lean headers, no min/max
# macros, and the Windows 7 API.
add_library(velmuro_win32 INTERFACE)
target_compile_definitions(velmuro_win32 INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
# The test tools that look at the programs from outside read what Windows 10
# added (per-monitor DPI); they never ship.
add_library(velmuro_win32_probe INTERFACE)
target_compile_definitions(velmuro_win32_probe INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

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

# What ships: the programs without their debug sections (about a third of
# their size, static libraries' included) in build-win/dist, and the zip of
# them, both remade by every build. The programs in bin keep whatever debug
# information the build type gives them.
function(velmuro_windows_zip)
  set(dist ${PROJECT_BINARY_DIR}/dist)
  set(zip ${PROJECT_BINARY_DIR}/Velmuro-${PROJECT_VERSION}-windows-x64.zip)
  set(shipped)
  foreach(program IN ITEMS Velmuro1 Velmuro2)
    set(output ${dist}/${program}.exe)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dist}
      COMMAND ${CMAKE_STRIP} --strip-all -o ${output} $<TARGET_FILE:${program}>
      DEPENDS ${program}
      COMMENT "Stripping ${program} for shipping"
      VERBATIM)
    list(APPEND shipped ${output})
  endforeach()
  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- Velmuro1.exe Velmuro2.exe
    WORKING_DIRECTORY ${dist}
    DEPENDS ${shipped}
    COMMENT "Packing the Windows programs into ${zip}"
    VERBATIM)
  add_custom_target(windows_zip ALL DEPENDS ${zip})
endfunction()

# The per-user setup program, made with NSIS (Debian: nsis) from the shipped
# programs: build-win/Velmuro-<version>-setup.exe.
function(velmuro_windows_installer)
  find_program(VELMURO_MAKENSIS makensis)
  if(NOT VELMURO_MAKENSIS)
    message(WARNING "No makensis found (Debian: apt-get install nsis): the setup program is not built")
    return()
  endif()
  set(script ${PROJECT_SOURCE_DIR}/installer/windows/velmuro.nsi)
  set(icon ${PROJECT_SOURCE_DIR}/resources/velmuro.ico)
  set(setup ${PROJECT_BINARY_DIR}/Velmuro-${PROJECT_VERSION}-setup.exe)
  add_custom_command(OUTPUT ${setup}
    COMMAND ${VELMURO_MAKENSIS} -V2 -WX -DVERSION=${PROJECT_VERSION} -DDIST=${PROJECT_BINARY_DIR}/dist
            -DICON=${icon} -DOUTFILE=${setup} ${script}
    DEPENDS ${script} ${icon} ${PROJECT_BINARY_DIR}/dist/Velmuro1.exe
            ${PROJECT_BINARY_DIR}/dist/Velmuro2.exe
    COMMENT "Making the setup program ${setup}"
    VERBATIM)
  add_custom_target(windows_installer ALL DEPENDS ${setup})
  set(VELMURO_WINDOWS_SETUP ${setup} PARENT_SCOPE)
endfunction()
