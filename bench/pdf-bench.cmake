# pdf-bench: the PDF writer on a generated 5,000-page report, or on a given
# report text file.
add_executable(pdf-bench ${CMAKE_CURRENT_LIST_DIR}/PdfBench.cpp)
target_link_libraries(pdf-bench PRIVATE hgsd_writers ZLIB::ZLIB)
