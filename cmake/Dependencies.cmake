# Every outside library comes from Debian's packages (scripts/install-deps).
find_package(PkgConfig REQUIRED)
pkg_check_modules(OMNIORB REQUIRED IMPORTED_TARGET
  omniORB4 omniDynamic4 omniCOS4 omniCOSDynamic4 omnithread4 omniConnectionMgmt4)
find_package(Boost 1.74 REQUIRED COMPONENTS
  thread date_time filesystem system serialization iostreams program_options)
find_package(Threads REQUIRED)
# libcrypto (libssl-dev): MD5 of the settings side files and of the board link, AES-GCM.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

find_program(OMNIIDL_EXECUTABLE omniidl REQUIRED)
find_program(OMNINAMES_EXECUTABLE omniNames REQUIRED PATHS /usr/bin /usr/sbin)
set(OMNIORB_IDL_DIR /usr/share/idl/omniORB CACHE PATH "The ORB's standard IDL files")
