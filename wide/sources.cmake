# Subsystem 2: four- and eight-lane reads and writes.
set(MORVEL_WIDE_SOURCES
    wide/write4.cpp
    wide/read4_2d.cpp
    wide/read8_2d.cpp
    wide/read4_3d.cpp
)
