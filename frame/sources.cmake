# The tables, the illegal-sampler functions, and the single-pixel reads and
# writes. The tables come first, so that the six tables lie in the library's
# data in table order.
set(MORVEL_FRAME_SOURCES
    frame/tables_interleaved.cpp
    frame/tables_transposed.cpp
    frame/read_2d.cpp
    frame/read_3d.cpp
    frame/read_int.cpp
    frame/read_icoord.cpp
    frame/read_array.cpp
    frame/read_array_int.cpp
    frame/read_array_icoord.cpp
    frame/write.cpp
)
