# JUCE as Debian packages it, plus the system codecs its package leaves out.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CALYRA_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
# References decode MP3 through libmpg123 and convert rates through libsoxr.
pkg_check_modules(CALYRA_CLIP_LIBS REQUIRED IMPORTED_TARGET soxr libmpg123)
# The spectra's FFT: FFTW in single precision, which JUCE's FFT class uses
# when it is linked in (its own fallback took three quarters of a tick's
# spectrum time).
pkg_check_modules(CALYRA_FFTW REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(CALYRA_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
# Typing Space into the host's window ("hostSpace") goes through XTest.
pkg_check_modules(CALYRA_X11 REQUIRED IMPORTED_TARGET x11 xtst)

# Settings shared by every JUCE target of ours.
set(CALYRA_JUCE_DEFINITIONS
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_WEB_BROWSER=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# JUCE's modules that no audio runs through (messages, files and text,
# windows and drawing, devices) build at -O1 rather than JUCE's -O3: they are
# half the compile time of a cold build and none of the audio's speed. The
# modules audio passes through (audio basics, processors, the plug-in
# client, formats, dsp) keep -O3. With no modules named, every module the
# target compiles is light (a tool whose speed lies in the plug-in it runs).
set(CALYRA_JUCE_LIGHT_MODULES juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_devices juce_audio_utils)
function(calyra_light_juce_modules target)
  set(modules ${ARGN})
  if(NOT modules)
    set(modules ${CALYRA_JUCE_LIGHT_MODULES} juce_audio_basics juce_audio_formats juce_audio_processors)
  endif()
  foreach(module IN LISTS modules)
    file(GLOB sources "${JUCE_MODULES_DIR}/${module}/${module}*.cpp")
    if(sources)
      set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-O1")
    endif()
  endforeach()
endfunction()
