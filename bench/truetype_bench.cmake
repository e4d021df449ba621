# The references of the TrueType benchmark draw with FreeType directly (and
# shape with HarfBuzz), the face found through fontconfig.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig harfbuzz)
target_link_libraries(${name} PRIVATE PkgConfig::BENCH_FONTS)
