# Subsystem 2: four- and eight-lane reads and writes.
set(MORVEL_WIDE_SOURCES
)
