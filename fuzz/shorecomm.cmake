# Shore communications: the framing of the shore's answers, in chunks the input
# chooses, and the secure channel's envelope and key-message parsers.
tarvo_add_fuzz(shore_framing_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ShoreFramingFuzz.cpp
  LIBS ShorecommCore Cipherkit)

# The shore-link controller's routing of board messages and its reading of
# the shore's commands.
tarvo_add_fuzz(shore_routing_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ShoreRoutingFuzz.cpp
  LIBS ShorecommCore)
