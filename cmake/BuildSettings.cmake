# The settings that every target of the project shares.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

# Includes name their folder, as in "engine/history/FileNode.h".
include_directories(${PROJECT_SOURCE_DIR})

add_compile_definitions(QT_DISABLE_DEPRECATED_BEFORE=0x060400)
add_compile_options(-Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual)

if(PELLIMOR_STRICT)
    add_compile_options(-Werror)
endif()

if(PELLIMOR_SANITIZE STREQUAL "thread")
    # Optimised a little, as the tests under ThreadSanitizer would otherwise take too long. There
    # GCC takes some values of std::optional for uninitialised, which they are not, and a length
    # that it cannot bound for one that may be negative.
    add_compile_options(-fsanitize=thread -O1 -fno-omit-frame-pointer -g1
                        -Wno-maybe-uninitialized -Wno-stringop-overflow)
    add_link_options(-fsanitize=thread)
elseif(PELLIMOR_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=address,undefined)
endif()
