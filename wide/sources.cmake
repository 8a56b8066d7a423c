# The multi-pixel functions: four-lane 2D and 3D reads, eight-lane 2D
# reads, four- and eight-lane writes, in both layouts.
set(MORVEL_WIDE_SOURCES
    wide/write4.cpp
    wide/read4_2d.cpp
    wide/read8_2d.cpp
    wide/read4_3d.cpp
)
