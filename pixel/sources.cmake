# The single-pixel functions: reads of 1D, 2D and 3D images and image
# arrays (float, int32 and uint32 results; float and integer coordinates),
# the single-pixel writes and the pixel converter.
set(MORVEL_PIXEL_SOURCES
    pixel/read_2d.cpp
    pixel/read_3d.cpp
    pixel/read_int.cpp
    pixel/read_icoord.cpp
    pixel/read_array.cpp
    pixel/read_array_int.cpp
    pixel/read_array_icoord.cpp
    pixel/write.cpp
)
