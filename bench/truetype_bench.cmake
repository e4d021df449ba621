# The reference of the TrueType benchmark draws with FreeType directly, the
# face found through fontconfig.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
target_link_libraries(${name} PRIVATE PkgConfig::BENCH_FONTS)
