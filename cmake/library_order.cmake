# Libraries that refer to many of their own symbols: loaded first, the dynamic
# loader finds those symbols at once instead of after searching every library
# before them (src/shell/gtk/engine_environment.h says more). Chosen by counting
# the loader's lookup steps; each is kept only when the library it comes with
# loads it on this system.

# The engine's, for the program and the engine's processes alike. In a
# WebKitGTK 2.50 web process these save 60% of the steps.
set(_sorvani_engine_first_candidates
  libflite_cmu_time_awb.so.1   # a speech voice: 31,000 references to itself
  libjavascriptcoregtk-4.1.so.0
  libyuv.so.0
  libasound.so.2
  libunistring.so.2
  libdbus-1.so.3
  libsqlite3.so.0)

# The HTTP client's, for the program only: 21% of its own steps.
set(_sorvani_client_first_candidates libcrypto.so.3)

# Appends to `paths` and `names` those of the candidates that `library` loads.
function(_sorvani_loaded_by library paths names)
  set(found_paths ${${paths}})
  set(found_names ${${names}})
  execute_process(COMMAND ldd "${library}" OUTPUT_VARIABLE deps RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed)
    foreach(name IN LISTS ARGN)
      string(REPLACE "." "\\." pattern "${name}")
      if(deps MATCHES "[\t ]${pattern} => ([^ \t\n]+)")
        list(APPEND found_paths "${CMAKE_MATCH_1}")
        list(APPEND found_names "${name}")
      endif()
    endforeach()
  endif()
  set(${paths} "${found_paths}" PARENT_SCOPE)
  set(${names} "${found_names}" PARENT_SCOPE)
endfunction()

# Sets SORVANI_FIRST_PATHS (full paths, for the program to link first) and
# SORVANI_ENGINE_FIRST_NAMES (the engine's, space-separated, for LD_PRELOAD).
function(sorvani_find_libraries_to_load_first)
  set(engine_paths "")
  set(engine_names "")
  set(webkit ${GTK_LINK_LIBRARIES})
  list(FILTER webkit INCLUDE REGEX "libwebkit2gtk-4\\.1\\.so")
  if(webkit)
    list(GET webkit 0 webkit)
    _sorvani_loaded_by("${webkit}" engine_paths engine_names ${_sorvani_engine_first_candidates})
  endif()
  set(client_paths "")
  set(client_names "")
  get_target_property(curl CURL::libcurl LOCATION)
  if(curl)
    _sorvani_loaded_by("${curl}" client_paths client_names ${_sorvani_client_first_candidates})
  endif()
  message(STATUS "Libraries loaded first: ${engine_names};${client_names}")
  list(JOIN engine_names " " engine_names)
  set(SORVANI_FIRST_PATHS ${engine_paths} ${client_paths} PARENT_SCOPE)
  set(SORVANI_ENGINE_FIRST_NAMES "${engine_names}" PARENT_SCOPE)
endfunction()
