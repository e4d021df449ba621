# The QR benchmark compiles the encoder in (it is not exported by the
# library) and sets it beside two other encoders, linked here only.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src/qr/qr_data.cpp ${CMAKE_SOURCE_DIR}/src/qr/qr_ecc.cpp
  ${CMAKE_SOURCE_DIR}/src/qr/qr_layout.cpp ${CMAKE_SOURCE_DIR}/src/qr/qr_symbol.cpp)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_link_libraries(${name} PRIVATE PkgConfig::QRENCODE qrcodegencpp)
