# MM_SANITIZE: ON builds every program and test with AddressSanitizer and
# UndefinedBehaviorSanitizer (make check-asan, make check-threads); "thread" with ThreadSanitizer
# (make check-races). The two cannot share a build.
set(MM_SANITIZE OFF CACHE STRING "ON: AddressSanitizer and UndefinedBehaviorSanitizer; thread: ThreadSanitizer")
if(MM_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
    add_link_options(-fsanitize=thread)
elseif(MM_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1)
    add_link_options(-fsanitize=address,undefined)
endif()
