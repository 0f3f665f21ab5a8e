# The engine's libraries that refer to many of their own symbols: loaded first,
# the dynamic loader finds those symbols at once instead of after searching
# every library before them (src/shell/gtk/engine_libraries.h says more).
# Chosen by counting the loader's lookup steps in a WebKitGTK 2.50 web process;
# these save 60% of them. Each is kept only when the engine library loads it.
set(_sorvani_engine_first_candidates
  libflite_cmu_time_awb.so.1   # a speech voice: 31,000 references to itself
  libjavascriptcoregtk-4.1.so.0
  libyuv.so.0
  libasound.so.2
  libunistring.so.2
  libdbus-1.so.3
  libsqlite3.so.0)

# Sets SORVANI_ENGINE_FIRST_PATHS (full paths, to link first) and
# SORVANI_ENGINE_FIRST_NAMES (their names, space-separated, for LD_PRELOAD)
# from the libraries that the WebKitGTK library found by pkg-config loads.
function(sorvani_find_engine_first_libraries)
  set(paths "")
  set(names "")
  list(FILTER GTK_LINK_LIBRARIES INCLUDE REGEX "libwebkit2gtk-4\\.1\\.so")
  list(GET GTK_LINK_LIBRARIES 0 webkit)
  if(webkit)
    execute_process(COMMAND ldd "${webkit}" OUTPUT_VARIABLE deps RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed)
      foreach(name IN LISTS _sorvani_engine_first_candidates)
        string(REPLACE "." "\\." pattern "${name}")
        if(deps MATCHES "[\t ]${pattern} => ([^ \t\n]+)")
          list(APPEND paths "${CMAKE_MATCH_1}")
          list(APPEND names "${name}")
        endif()
      endforeach()
    endif()
  endif()
  list(JOIN names " " names)
  message(STATUS "Engine libraries loaded first: ${names}")
  set(SORVANI_ENGINE_FIRST_PATHS "${paths}" PARENT_SCOPE)
  set(SORVANI_ENGINE_FIRST_NAMES "${names}" PARENT_SCOPE)
endfunction()
