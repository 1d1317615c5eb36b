# The three-channel fluorometer's receive path: sample frames and the replies
# its commands decode, as blocks arrive from the instrument.
tarvo_add_fuzz(tricolor_frames_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TricolorFramesFuzz.cpp
  LIBS TricolorCore)

# The frame cutter that turns the line's byte stream into frames.
tarvo_add_fuzz(tricolor_cutter_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TricolorCutterFuzz.cpp
  LIBS TricolorCore)
