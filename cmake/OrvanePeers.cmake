# Peer libraries that tests, benchmarks and fuzz targets compare against (never linked into the
# library). Each is optional: a program or source that includes a missing peer's headers is left
# out, and one configure message per missing peer says what was left out.

# Name, header pattern, and the variable that says whether the peer was found.
set(ORVANE_PEERS
  "OpenSSL|#include <openssl/|OpenSSL_FOUND"
  "zlib|#include <zlib\\.h>|ZLIB_FOUND"
  "bzip2|#include <bzlib\\.h>|BZIP2_FOUND"
  "libdeflate|#include <libdeflate\\.h>|ORVANE_LIBDEFLATE_FOUND"
  "libargon2|#include <argon2\\.h>|ORVANE_ARGON2_FOUND"
  "libsodium|#include <sodium\\.h>|ORVANE_SODIUM_FOUND")

# Peers found by a header and a library alone: prefix of their _INCLUDE_DIR and _LIBRARY
# variables, header, library name, found variable.
set(ORVANE_PLAIN_PEERS
  "LIBDEFLATE|libdeflate.h|deflate|ORVANE_LIBDEFLATE_FOUND"
  "ARGON2|argon2.h|argon2|ORVANE_ARGON2_FOUND"
  "SODIUM|sodium.h|sodium|ORVANE_SODIUM_FOUND")

macro(orvane_find_peers)
  find_package(OpenSSL QUIET)
  find_package(ZLIB QUIET)
  find_package(BZip2 QUIET)
  foreach(peer ${ORVANE_PLAIN_PEERS})
    string(REPLACE "|" ";" fields "${peer}")
    list(GET fields 0 prefix)
    list(GET fields 1 header)
    list(GET fields 2 lib)
    list(GET fields 3 found)
    find_path(${prefix}_INCLUDE_DIR ${header})
    find_library(${prefix}_LIBRARY ${lib})
    if(${prefix}_INCLUDE_DIR AND ${prefix}_LIBRARY)
      set(${found} TRUE)
    else()
      set(${found} FALSE)
    endif()
  endforeach()
endmacro()

# Links the found peers into target.
function(orvane_link_peers target)
  if(OpenSSL_FOUND)
    target_link_libraries(${target} PRIVATE OpenSSL::Crypto)
  endif()
  if(ZLIB_FOUND)
    target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
  endif()
  if(BZIP2_FOUND)
    target_link_libraries(${target} PRIVATE BZip2::BZip2)
  endif()
  foreach(peer ${ORVANE_PLAIN_PEERS})
    string(REPLACE "|" ";" fields "${peer}")
    list(GET fields 0 prefix)
    list(GET fields 3 found)
    if(${found})
      target_include_directories(${target} PRIVATE ${${prefix}_INCLUDE_DIR})
      target_link_libraries(${target} PRIVATE ${${prefix}_LIBRARY})
    endif()
  endforeach()
endfunction()

# Sets out_var to the names of the missing peers whose headers any of the files include without
# a preprocessor guard of their own (an include under #if is taken as optional).
function(orvane_missing_peers out_var)
  set(missing)
  foreach(file ${ARGN})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*(include|if|endif)")
    foreach(peer ${ORVANE_PEERS})
      string(REPLACE "|" ";" fields "${peer}")
      list(GET fields 0 name)
      list(GET fields 1 pattern)
      list(GET fields 2 found)
      if(${found})
        continue()
      endif()
      set(depth 0)
      foreach(line ${lines})
        if(line MATCHES "^[ \t]*#[ \t]*if")
          math(EXPR depth "${depth} + 1")
        elseif(line MATCHES "^[ \t]*#[ \t]*endif")
          math(EXPR depth "${depth} - 1")
        elseif(depth EQUAL 0 AND line MATCHES "${pattern}")
          list(APPEND missing ${name})
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES missing)
  set(${out_var} ${missing} PARENT_SCOPE)
endfunction()

# Records that `what` is left out for want of the peers in the list named by missing_var.
function(orvane_leave_out what missing_var)
  foreach(name ${${missing_var}})
    set_property(GLOBAL APPEND PROPERTY ORVANE_LEFT_OUT_${name} ${what})
    set_property(GLOBAL APPEND PROPERTY ORVANE_LEFT_OUT_PEERS ${name})
  endforeach()
endfunction()

# One message per missing peer, naming everything left out for it.
function(orvane_report_left_out)
  get_property(peers GLOBAL PROPERTY ORVANE_LEFT_OUT_PEERS)
  if(peers)
    list(REMOVE_DUPLICATES peers)
  endif()
  foreach(name ${peers})
    get_property(items GLOBAL PROPERTY ORVANE_LEFT_OUT_${name})
    list(JOIN items ", " text)
    message(STATUS "orvane: ${name} not found; not built: ${text}")
  endforeach()
endfunction()
