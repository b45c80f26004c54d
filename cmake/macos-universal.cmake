# Cross-builds for macOS 12.0 and later, universal (arm64 and x86_64), with
# Debian's clang and lld: clang compiles each source for both architectures,
# ld64.lld links each one (and signs the arm64 file ad hoc) and llvm-lipo
# joins them, which clang runs as `lipo`. The macOS C headers and libSystem
# stubs come from the build tree (cmake/macos-sdk), libobs from a stub made
# from src/obs-imports.def.
set(CMAKE_SYSTEM_NAME Darwin)
# Darwin 21 is macOS 12.
set(CMAKE_SYSTEM_VERSION 21.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-apple-macos12.0)
set(CMAKE_CXX_COMPILER_TARGET x86_64-apple-macos12.0)
set(CMAKE_OSX_DEPLOYMENT_TARGET 12.0 CACHE STRING "Minimum macOS")
set(CMAKE_OSX_SYSROOT "" CACHE PATH "No SDK: headers and stubs of our own")

# The LLVM tools beside clang (Debian keeps them unversioned there only).
find_program(TESSALINE_CLANG clang REQUIRED)
get_filename_component(TESSALINE_LLVM_BIN "${TESSALINE_CLANG}" REALPATH)
get_filename_component(TESSALINE_LLVM_BIN "${TESSALINE_LLVM_BIN}" DIRECTORY)
set(CMAKE_AR "${TESSALINE_LLVM_BIN}/llvm-ar")
set(CMAKE_RANLIB "${TESSALINE_LLVM_BIN}/llvm-ranlib")
set(CMAKE_INSTALL_NAME_TOOL "${TESSALINE_LLVM_BIN}/llvm-install-name-tool")
set(CMAKE_STRIP "${TESSALINE_LLVM_BIN}/llvm-strip")
set(TESSALINE_LIPO "${TESSALINE_LLVM_BIN}/llvm-lipo")

# clang runs `lipo` for more than one -arch: a folder holding only that
# name, searched first (-B).
set(TESSALINE_MACOS_TOOLS "${CMAKE_BINARY_DIR}/macos-tools")
file(MAKE_DIRECTORY "${TESSALINE_MACOS_TOOLS}")
file(CREATE_LINK "${TESSALINE_LIPO}" "${TESSALINE_MACOS_TOOLS}/lipo" SYMBOLIC)
# Both architectures are given to clang here, not as CMAKE_OSX_ARCHITECTURES,
# with which CMake would look for an SDK for each with xcrun.
foreach(lang C CXX)
	set(CMAKE_${lang}_FLAGS_INIT
		"-arch arm64 -arch x86_64 -B${TESSALINE_MACOS_TOOLS}")
endforeach()
# ld64.lld, and no system libraries or compiler runtime: the module links
# the libSystem and libobs stubs it is given and nothing else.
foreach(kind SHARED MODULE EXE)
	set(CMAKE_${kind}_LINKER_FLAGS_INIT
		"-arch arm64 -arch x86_64 -fuse-ld=lld -nostdlib")
endforeach()
# Checks compile only: linking needs the stubs, which the build brings.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
