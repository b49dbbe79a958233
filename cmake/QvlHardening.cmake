# Hardening of the programs and libraries, as Debian builds its packages (dpkg-buildflags with
# hardening=+all): the program reads data from outside (listings from servers, theme archives,
# images), so a memory fault in one of its readers should be as hard as possible to turn into
# running an attacker's code.
#
# QVL_HARDEN is on by default for the optimised builds (Release, RelWithDebInfo) and off for the
# others and for the sanitizer builds (-DQVL_SANITIZE=ON, or -fsanitize=... in the compiler
# flags as scripts/test --tsan gives them): the sanitizers check more than these flags do, and
# _FORTIFY_SOURCE clashes with AddressSanitizer's own checks of the same functions. The fuzz
# targets are a project of their own (fuzz/) and never include this file.
set(QVL_HARDEN_DEFAULT OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$" AND NOT QVL_SANITIZE
   AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "-fsanitize=")
  set(QVL_HARDEN_DEFAULT ON)
endif()
option(QVL_HARDEN "Build with Debian's hardening flags (default: on for Release and RelWithDebInfo)"
       ${QVL_HARDEN_DEFAULT})

if(QVL_HARDEN)
  include(CheckCXXCompilerFlag)
  include(CheckPIESupported)

  # Position-independent executables: the programs load at a random address like the libraries,
  # so a return address or function pointer an attacker needs cannot be known in advance
  # (CMAKE_POSITION_INDEPENDENT_CODE is set at the top; this makes the link honour it).
  check_pie_supported(LANGUAGES C CXX)

  # Run-time checks of the buffer sizes the compiler can see in memcpy, strcpy, sprintf, read and
  # the like: an overflow stops the program instead of writing past the buffer. Only where
  # optimising (the checks need it), only in builds without a sanitizer (see above), and not when
  # the compiler flags already choose a level.
  if(NOT QVL_SANITIZE AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()

  # Each compiler flag only where the compiler knows it.
  set(QVL_HARDEN_FLAGS
      # A canary before the return address of functions with arrays or addresses of locals: a
      # stack buffer overflow that reaches it stops the program before the function returns.
      -fstack-protector-strong
      # Big or variable stack frames are touched page by page, so the stack cannot be grown past
      # its guard page into the heap or another thread's stack.
      -fstack-clash-protection
      # Like Debian: a printf-style call whose format is not a literal and has no arguments is an
      # error (the format would come from the data).
      -Wformat -Werror=format-security)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    # Intel CET: indirect jumps and calls may only land on marked entry points (IBT) and returns
    # are checked against a shadow stack, which blocks return- and jump-oriented programming on
    # processors and kernels that enforce it.
    list(APPEND QVL_HARDEN_FLAGS -fcf-protection)
  endif()
  # (-Werror=format-security alone draws a warning that it needs -Wformat, so each check has it.)
  set(CMAKE_REQUIRED_FLAGS -Wformat)
  foreach(flag IN LISTS QVL_HARDEN_FLAGS)
    string(MAKE_C_IDENTIFIER "QVL_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
      add_compile_options(${flag})
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_FLAGS)

  # Full RELRO: the dynamic loader resolves every symbol at start-up (BIND_NOW) and then makes the
  # relocated data, the GOT included, read-only, so a write through a bad pointer cannot redirect
  # a library call.
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
