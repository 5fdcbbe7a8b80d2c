# The hardening of Debian's own builds (dpkg-buildflags): checked string and
# memory calls, a stack protector, relocations read-only and bound at start.
# Left out of the optimised-away Debug build and of the sanitizer builds,
# whose own checks these would get in the way of.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    add_compile_definitions(_FORTIFY_SOURCE=2)
    add_compile_options(-fstack-protector-strong -fstack-clash-protection)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
